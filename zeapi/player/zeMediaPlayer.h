#pragma once
// A media file played as a texture object. FFmpeg demuxes through the player's own file stream;
// worker threads demux ("demuxVideo:"), decode video ("decodeVideo:", one per decoder set) and audio
// ("decodeAudio:"), exchanging packets, frames and 48 kHz samples through zeBufferQueues. Software
// decoders write straight into the player's frame buffers (the plane textures' CPU memory); the
// frame to show is picked each rendered frame against the audio client's clock. Stills (JPEG, PNG,
// TGA, HEIC) are decoded by the engine's own decoders instead.
//
// Worker states: 0 hold, 1 play, 3 stop, 4 seek request, 5 park request, 6 parked, 7 cue, 99 quit
// request, 100 ended. They change together through SetState.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/gfx/device/uploadProps.h"
#include "zeapi/player/zeBasePlayer.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;
class zeFile;
class zeHEIC;
class zeICCProfileInfo;
class zeInputShader;
class zeRenderTexture;
class zeJPG;
class zeTexture;
namespace ze::media {
class FrameSource;
}

// One frame buffer: a texture per plane whose CPU memory the decoder writes.
struct videoBufDesc {
  static constexpr int32_t kTag = 0x12345678;
  int32_t descTag = kTag;
  int32_t planes = 0;
  zeTexture* planeTextures[5] = {};
  AVBufferRef* bufferRef = nullptr;
  int64_t hwKey = 0;
  int32_t deviceSpecificBufferRefCount = 0;
  int32_t useCount = 0;
  int32_t holdCount = 0;
  int32_t group = 0;
  double lastUsed = 0.0;
  // Made by the frame allocator (groups 0 and 1), not an RGBA buffer.
  bool fastPath = true;
  // Still referenced when the player freed its buffers (workers that did not stop).
  bool orphaned = false;
};

struct videoBufferGroup {
  int32_t count = 0;
  int32_t freeCount = 0;
  std::vector<videoBufDesc*> buffers;
};

// A slot of a packet queue.
struct mediaPacketEntry {
  AVPacket* packet = nullptr;
  int32_t hasPacket = 0;
  int32_t flag = 0;  // 1 flush after, 2 flush before, 3 drain after
  int32_t afterEnd = 0;
};

// A slot of a frame queue.
struct videoFrameSlot {
  videoBufDesc* buffer = nullptr;
  int32_t width = 0, height = 0;
  double time = 0.0;
};

// A slot of a sample queue: interleaved doubles at 48 kHz (the mixer's packet layout).
struct mediaSampleBuffer {
  double* lpData = nullptr;
  int32_t dwBytes = 0;
  int32_t dwCapacity = 0;
  double time = 0.0;
};

struct videoDecoderProcess {
  int32_t state = 0;
  const AVCodec* decoder = nullptr;
  std::string codecName = "unknown";
  AVCodecContext* codecContext = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<mediaPacketEntry> packetEntries;
  // The demuxer marks the next packet with it; a pause clears it from the caller's thread.
  std::atomic<int32_t> pendingVideoPacketFlag{0};
  AVFrame* frame = nullptr;
  std::vector<videoFrameSlot> frameSlots;
  // The slot the decoder writes an RGBA picture into (under the player's bufferLock), else null.
  const videoFrameSlot* writingSlot = nullptr;
  std::unique_ptr<zeBufferQueue> frameQueue;
  std::unique_ptr<zeBufferQueue> packetQueue;
  std::unique_ptr<zeThread> thread;
  zeCountingEvent parkEvent;
  zeCountingEvent endEvent;
  std::atomic<int64_t> hwDecodeClaim{0};  // claimed by the decode thread, checked by readiness
  // The decoder gave its last frame of the data (the demuxer found the end, and no loop takes it
  // back): the set's queue holds all that is left. A packet of data or a seek clears it.
  std::atomic<bool> dataDrained{false};
};

struct audioDecoderProcess {
  static constexpr int kMaxStreams = 20;
  int32_t state = 0;
  AVCodecContext* codecContexts[kMaxStreams] = {};
  SwrContext* resamplers[kMaxStreams] = {};
  int32_t outputChannels[kMaxStreams] = {};
  int32_t resamplerInputChannels[kMaxStreams] = {};
  float resamplerRates[kMaxStreams] = {};  // the play rate each resampler was made for
  double nextSampleTime[kMaxStreams] = {};
  std::unique_ptr<zeBufferQueue> sampleQueues[kMaxStreams];
  std::unique_ptr<zeBufferQueue> packetQueues[kMaxStreams];
  std::vector<mediaSampleBuffer> sampleBuffers[kMaxStreams];
  std::unique_ptr<zeThread> thread;
  std::atomic<int32_t> pendingAudioPacketFlag{0};
  std::vector<mediaPacketEntry> packetEntries;
  AVFrame* frame = nullptr;
  zeCountingEvent parkEvent;
};

class zeMediaPlayer : public zeBasePlayer {
 public:
  static constexpr int kMaxAudioStreams = audioDecoderProcess::kMaxStreams;
  static constexpr int kIOBufferBytes = 33792;
  static constexpr int kIOReadBytes = 32768;

  explicit zeMediaPlayer(zeGfxDevice* device);
  ~zeMediaPlayer() override;

  // Player operations.
  int Open(const std::string& path) override;
  int Play() override;
  int Pause() override;
  int Stop() override;
  // 0 where the player went to the time asked; -1 where it lies outside the file, before its start or
  // more than a frame past its end (the nearest frame is shown), or the seek found no frame there (the
  // workers did not stop, its wait ran out, the video data ends before it).
  int Seek(double seconds, bool exact) override;
  // An exact seek even to where the player stands: the decoding starts again from there.
  int SeekAgain(double seconds);
  int SetPlaybackBehavior(const _playbackBehaviorProps* record) override;
  int SetEndBehavior(const _endBehaviorProps* record) override;
  int IsPlaying() override { return DemuxState() == 1; }
  int IsPlayingNoLock() override { return DemuxState() == 1; }
  float GetFrameRate() override { return static_cast<float>(frameRate); }
  bool WaitUntilReady() override;
  float GetPlayRate() override { return appliedPlayRate; }
  void SetPlayRate(float rate) override;
  // The rate asked for; playback takes it up on its audio clock.
  float GetRequestedPlayRate() const { return playRate.load(); }
  int SetClockOffset(double seconds) override {
    clockOffset = seconds;
    return 0;
  }
  double GetClockOffset() override { return clockOffset; }
  int BeginScrub(double seconds) override;
  int EndScrub(double seconds) override;
  int SeekToFrame(int64_t index) override;
  int StepByCount(int count) override;
  int StepForward() override;
  int StepBackward() override;
  void SeekToTime(double seconds) override;
  void UpdatePlayback() override;

  // Texture-object operations.
  int Create(int x, int y, int width, int height, float rotation, zeTexScaleMode mode) override;
  void RenderSetup(double time, long frame) override;
  void PreRender(double time, long pass) override;
  bool HasAudio() override { return audioStreamCount > 0; }
  bool HasAlpha() const override { return uploadFormat.hasAlpha; }
  bool UseMask() const override { return true; }
  bool IsDynamic() const override { return stillImageKind == 0; }
  double GetPlaybackDuration() const override;
  int SetInOut(double in, double out) override;
  // The points as SetInOut takes them, without making the sound again (the demuxer's own at its start).
  int ApplyInOut(double in, double out);
  // Under aheadLock: sound from `begin` to `end` queued for the client.
  void NoteSoundQueued(int stream, double begin, double end);
  // The display has looped: the client has played the sound of one turn queued ahead.
  void SoundTurnPlayed();
  int GetAudioChannelCount() override { return audioChannelCount; }
  int Width() override { return videoWidth; }
  int Height() override { return videoHeight; }

  void Render(double time, long pass) override;
  void RenderForTargets(double time, long pass, bool clear, bool passOnly, zeTexObjDrawer& drawer) override;
  void SetSrcRect(const zeRect<float>* rect) override;
  void ChangeNativeRotation(int rotation) override;
  // Seeks to the snapshot's time first: one outside the file takes 0.6 of the duration, at most 5 s.
  void PrepareSnapshot(const SnapshotConfiguration& config, SnapshotState state) override;
  void ShowStats(int& x, int& y, const std::shared_ptr<zeFont>& font) override;
  void ReleaseGfxResources() override;
  bool NeedsGfxResourcesReleased() override;
  bool IsReadyForRelease() override;

  void SetAlphaType(int type);
  int GetAlphaType() const { return alphaType; }
  int GetMediaKind() const;
  void SetInitialRotation(int degrees);
  // After Open: a still stands as its EXIF orientation says, turned further by `nativeDegrees` (the
  // element's native rotation); nothing for other media.
  void OrientStill(int nativeDegrees);
  void SetHardwareDecodeRequested(bool on) { hwDecodeRequested = on; }
  int GetRotation() const { return rotation; }
  bool IsStillImage() const { return stillImageKind != 0; }
  // A huge picture (ze::IsHugeCanvas): its frames are not queued ahead in numbers, nor decoded on
  // several threads at once (each would hold canvases of its own).
  bool HugeCanvas() const;
  // Whether the shown frame of a huge canvas gives its buffer back to the decoder once converted, so
  // that one RGBA buffer serves (a second pass of a frame or a crossfade's other set needs it still).
  bool GivesShownBufferBack() const;
  // Whether the shown frame has given its buffer back (its picture is in the converter's target only).
  bool ShownBufferGivenBack();
  // Why the last Open refused the file, as its log line says; empty when it opened or failed otherwise.
  const std::string& OpenRefusal() const { return openRefusal; }
  // The in and out points a slide element asked for (the applied ones are clamped to the file).
  void SetPersistentRange(double in, double out) { persistentIn = in, persistentOut = out; }
  double GetPersistentIn() const { return persistentIn; }
  double GetPersistentOut() const { return persistentOut; }

  // Scrubbing: a transport operation does nothing while a scrub holds references.
  bool ScrubIsLive();
  void ScrubThread();
  // A changed rotation or alpha type: the shown frame is converted (or decoded) again.
  void RefreshFrame();

  // Workers.
  void StartWorkers();
  void StartVideoDecodeThreads();
  void StartAudioDecodeThreads();
  void StartDemuxThread();
  // Asks every worker to end and waits (bounded) for each; the number still running. Again after
  // they have ended: 0 at once.
  int StopWorkers();
  // Waits, without a bound, for workers StopWorkers left running.
  void JoinWorkers();
  // True when every worker thread there is has returned.
  bool WorkersEnded() const;
  int StopScrubThread();
  int StopMixThread();
  int WaitVideoDecodeThreads();
  int WaitAudioDecodeThreads();
  int WaitDemuxThread();
  void SetState(int value);
  int DemuxState();

  // Opening.
  int OpenFile(const std::string& path);
  int ReadStreamInfo();
  static int ReadPacketCallback(void* player, uint8_t* buffer, int size);
  static int64_t SeekCallback(void* player, int64_t offset, int whence);
  void ReadExifOrientation();
  bool IsFullFrameCrop();
  void ResetStill();
  // Logs why the file does not open and keeps the reason; -1.
  int Refuse(const std::string& reason);
  // Refuses a canvas larger than the device's largest texture; false when it fits.
  bool RefuseCanvas(int width, int height);
  void UpdateOutputSize();
  // The converted picture's size (the video's, turned, before the decoder has opened).
  void OutputSize(int* width, int* height);
  void CloseFile();

  // Codec opening.
  bool OpenVideoCodec(int set);
  bool OpenCodecDirectX(int set);
  void CreateHardwareDecodeDevice() {}
  void ReleaseHardwareDecodeDevice() {}

  // Frame buffers.
  static int GetDecoderBufferSet0(AVCodecContext* context, AVFrame* frame, int flags);
  static int GetDecoderBufferSet1(AVCodecContext* context, AVFrame* frame, int flags);
  int GetDecoderBuffer(AVCodecContext* context, AVFrame* frame, int flags, int set);
  // FFmpeg's own buffers for a picture the player's are not made for (unpooled for a huge canvas).
  int FFmpegBuffer(AVCodecContext* context, AVFrame* frame, int flags) const;
  bool ChooseUploadFormat(const AVFrame* frame);
  videoBufDesc* TakeDecoderBuffer(AVCodecContext* context, AVFrame* frame, int set);
  int AddDecoderBuffer(AVCodecContext* context, AVFrame* frame, int set);
  videoBufDesc* CreateDecoderBufferTextures(const AVFrame* frame, int set, const int* lineSizes,
                                            int alignedHeight);
  static void BufferReleaseCallback(void* player, uint8_t* data);
  videoBufDesc* AcquireFrameBuffer();
  int AddRGBABuffer();
  // How many free buffers a group keeps before it hands out the oldest: none of a huge canvas.
  int SpareBuffers() const;
  // Of a huge canvas: the RGBA buffer to decode into, the buffer of another of the set's slots whose
  // frame is gone by, or a free or new one while fewer are made than the display keeps; else it
  // waits for the display to let one go. False when a stop, seek, park or flush ended the wait (the frame is
  // dropped); `out` null when no buffer could be made.
  bool TakeIdleSlotBuffer(int set, const videoFrameSlot* slot, videoBufDesc** out);
  void ReleaseFrameUse(videoBufDesc* buffer);
  void ReleaseFrameHold(videoBufDesc* buffer);
  void ReleaseSetHolds(int set);
  void ReleaseAllSetHolds();
  void ReleaseHWBuffer(videoBufDesc*) {}
  void ReleaseAllHWBuffers() {}
  void FreeBufferGroups();

  // Threads.
  int DemuxThread();
  void VideoDecodeThread(int set);
  // The set's decoder: its frame source where it has one, else FFmpeg's (send, receive, flush).
  int SendToDecoder(int set, const AVPacket* packet);
  int ReceiveFromDecoder(int set, AVFrame* frame);
  void FlushDecoder(int set);
  void AudioDecodeThread(int set);
  int AudioMixThread();
  void SeekDemuxer(double seconds);
  // In a crossfade loop, whether the demuxer at a pass's end waits before it reads the next pass into
  // the other set: the display has not looped into this pass yet, still blends out of that set, or
  // that set's flush is still to be taken.
  bool NextPassHeldByDisplay();
  // The demuxer asks for the other set's flush once the display has blended out of it.
  void FlushBlendedSet();
  // The demuxer has read a pass's tail (its own flag, and loopPhase 1 unless the display blends).
  void MarkTailRead();
  // `length`: the frame's own display time in seconds (0 when the stream has no such times).
  bool IsFrameOutsideWindow(double t, double length, mediaPacketEntry* entry, int set);
  bool ParkWorkers();
  // 0 progressive (or fields not worth separating at the output's rate), else 1 + the field order.
  int DeinterlaceModeFor(int fieldOrder) const;
  // 0 when a frame came; -1 when none could (the data ends before the target) or the waits ran out.
  int RequestSeek(bool exact);
  // The video decoder of set 0 drained the data: a seek waiting for a frame ends without one.
  void EndSeekAtDataEnd();
  // The decode failed at the frame shown over media times [start, end) (earlier failures stand).
  void NoteDecodeFailure(double start, double end);
  bool SeekFoundEnd();
  void FlushAudioPacketQueues();
  void ResetQueues();
  SwrContext* CreateResampler(int set, int stream);
  // Where the audio decode stops queueing samples: beyond the out point a loop takes over, while a
  // plain pass to the stream's end plays the sound to its end.
  double AudioWindowEnd();
  void FinishAudioStream(int set, int stream);
  // The demuxer found the end of the data in a plain pass: each audio stream not yet told gets an
  // empty entry (its decoder drains); `told` per stream, cleared by a seek.
  void QueueAudioEnds(bool* told, bool wait);
  // Sound read past a full sound queue, in file order per stream and set, with the set and marks it was read
  // for: the demux thread's own. The picture may wait for data the file stores after seconds of sound
  // (its last frames leave the decoder only at the end of the data; a muxer wrote the encoder's
  // delayed frames late), which a seek holds with its sound stopped: the demuxer reads on, keeping that
  // sound here, while the video decoder has no packet left to decode (ReadsPastFullSound).
  struct heldSoundPacket {
    AVPacket* packet = nullptr;
    int set = 0;
    int32_t flag = 0;
    int32_t afterEnd = 0;
  };
  std::deque<heldSoundPacket> heldSound[kMaxAudioStreams];
  int64_t heldSoundBytes = 0;
  // What the held sound may take: past it the demuxer waits for the sound queues as before.
  static constexpr int64_t kMaxHeldSoundBytes = int64_t{64} << 20;
  // Whether sound of the stream is held for the set.
  bool SoundHeldFor(int stream, int set) const;
  // Moves held sound into its queues while they have room.
  void PassHeldSound();
  // Lets go of the held sound read for `set` (-1: every set's).
  void DropHeldSound(int set);
  // Whether the demuxer reads on although a sound queue is full.
  bool ReadsPastFullSound(zeBufferQueue* videoQueue);
  // Queues the sound packet just read, or holds it behind what is held of its stream.
  void QueueSoundPacket(int stream);

  // Frame selection.
  int UpdateShownFrame(bool secondPass);
  int SelectFrame(videoFrameSlot** out);
  int TakeOldSetFrame(videoFrameSlot** out);
  videoFrameSlot* PickBlendSourceFrame(bool secondPass);
  double GetClock();

  // Conversion of the shown frame (render thread).
  // Draws `frame` into the converter's texture `target` (the set's own when -1); a `mix` from 0 to 1
  // mixes it by that much into what the texture holds (the crossfade's new pass over its old one).
  bool ConvertBuf(int set, videoFrameSlot* frame, long pass, int target = -1, float mix = -1.0f);
  // The input shader and the converter made (again after a conversion parameter changed) with at
  // least `textures` targets; false when there is none to draw into.
  bool PrepareConverter(int textures);
  // A crossfade loop's render while it blends: each pass's picture drawn once, when it changes.
  void RenderBlend(long pass);
  void DeleteConversion();
  void TakeMaskTexture();
  zeRenderTexture* Converter() { return converter; }
  zeTexture* OutputTexture() { return baseTexture; }

  // Read-outs for tools and tests.
  const uploadProps& GetUploadFormat() const { return uploadFormat; }
  videoFrameSlot* ShownFrame() { return shownFrame; }
  zeCriticalSection& ShownFrameLock() { return shownFrameLock; }
  const videoBufferGroup& BufferGroup(int index) const { return bufferGroups[index]; }
  std::recursive_mutex& BufferLock() { return bufferLock; }
  zeBufferQueue* SampleQueue(int set, int stream) { return audioSets[set].sampleQueues[stream].get(); }
  zeBufferQueue* MixQueue(int stream) { return mixQueues[stream].get(); }
  zeBufferQueue* FrameQueue(int set) { return videoSets[set].frameQueue.get(); }
  zeBufferQueue* VideoPacketQueue(int set) { return videoSets[set].packetQueue.get(); }
  int GetAudioPacketDepth() const { return audioPacketDepth; }
  zePlayerAudioClient* GetAudioClient() { return audioClient.get(); }
  double GetPosition() const { return position.load(); }
  int GetDropCount() const { return dropCount; }
  bool DecodeFailed() const { return decodeFailed; }
  // Whether the frame due at media time `time` failed to decode (every frame, where the decoder did not
  // open), and if so where that frame starts; a packet without a time stamp is taken to follow the
  // last frame decoded (from its end). The frame due is the one an exact seek and the clock take there,
  // to kFrameTimeSlack.
  bool FrameFailedAt(double time, double* start = nullptr) const;
  // The shown set's decoder has handed out every frame of the data: no frame comes beyond those queued.
  bool VideoDataEnded() const { return videoSets[currentSet.load()].dataDrained.load(); }
  // The set's decode thread has ended (its decoder did not open, a frame could not be handed on, the player
  // stops): no frame comes. A frame that failed to decode ends nothing: the decoder goes on to the next.
  bool VideoStateEnded(int set) {
    std::lock_guard<zeCriticalSection> guard(stateLock);
    return videoSets[set].state == 100;
  }

  // The process-wide lock around demuxer opening, stream information, codec opening and closing.
  static zeCriticalSection& CodecOpenLock();
  // Most holders seen inside CodecOpenLock at once (diagnostics; 1 when it serialises).
  static int CodecOpenMaxInside();
  // A decoder thread count other than the players' own (one a core, at most four; 0 goes back to it),
  // for measurements.
  static void SetDecoderThreadCountOverride(int threads);

  // The record (in the player's order; groups for reading only).
  std::unique_ptr<zeFile> fileStream;
  std::filesystem::path filePath;
  std::string utf8Path;
  // The timecode text of the file, when it has one.
  std::string timecode;
  uint8_t* ioBuffer = nullptr;
  AVIOContext* ioContext = nullptr;
  AVFormatContext* formatContext = nullptr;
  double containerDuration = 0.0;
  double startTime = 0.0;
  int videoStreamIndex = -1;
  int audioStreamIndexes[kMaxAudioStreams] = {};
  int audioStreamCount = 0;
  videoDecoderProcess videoSets[2];
  audioDecoderProcess audioSets[2];
  videoBufferGroup bufferGroups[4];
  std::recursive_mutex bufferLock;
  // Asked for by the demuxer (a crossfade loop's turn to the other set), cleared bit by bit by that
  // set's decode threads.
  std::atomic<int> flushRequest[2] = {};
  // The demuxer has asked for the other set's flush before it reads the next pass into it (its own).
  bool otherSetFlushAsked = false;
  int demuxState = 0;
  std::unique_ptr<zeThread> demuxThread;
  zeCriticalSection stateLock;
  zeCountingEvent stateEvent;
  zeCriticalSection frameUpdateLock;
  int demuxSet = 0;
  std::atomic<int> currentSet{0};
  // The set a seek refills (the one shown then), written by the demuxer as it seeks: its decoder
  // passes over the frames before an exact seek's target, whichever set the loop stands in.
  std::atomic<int> seekSet{0};
  int mixSource[kMaxAudioStreams] = {};
  int mixPhase[kMaxAudioStreams] = {};
  // What has been queued for the client (by the mix thread in a crossfade loop, else by the audio
  // decoder), written with the points it was cut or kept by, both under aheadLock: the end of the
  // newest sound, and the loop points it turned at that the display has not yet looped through (the
  // client has their sound still to play). Points moved while the sound is ahead of them have it made
  // again (SetInOut).
  std::mutex aheadLock;
  // The demuxer has read this pass's tail: the next round turns to the next pass (in a crossfade loop,
  // into the other set once the display lets it, NextPassHeldByDisplay). Its own, not loopPhase, which
  // the display sets to 3 while it blends a loop point and to 0 when the blend ends. Written by the
  // demuxer alone; SetInOut reads it (an out point moved later than that tail has no frames there).
  // The tail is found, and a next pass turned to from an in point, under aheadLock.
  std::atomic<bool> tailRead{false};
  double soundReach[kMaxAudioStreams] = {};
  int soundTurnsAhead[kMaxAudioStreams] = {};
  zeCountingEvent demuxParkEvent;
  uploadProps uploadFormat;
  int bytesPerSample = 1;
  double clockOffset = 0.0;
  bool demuxerOpened = false;
  double frameDuration = 0.033;
  double frameDurationSlack = 0.033;
  int dropCount = 0, repeatCount = 0;
  // Written by the transport, read by the audio decode thread.
  std::atomic<float> playRate{1.0f}, appliedPlayRate{1.0f};
  std::atomic<double> playFrom{0.0}, playTo{0.0};
  double persistentIn = 0.0, persistentOut = 0.0;
  std::atomic<int> frameDirty{0};
  bool forceSeek = false;
  // Set by the video decode thread once its decoder is open; read by frame selection.
  std::atomic<int> deinterlaceMode{0};
  double frameRate = 30.0;
  zeCriticalSection scrubFlagsLock;
  int scrubFlags = 0;
  double scrubTarget = 0.0;
  zeCriticalSection frameSelectLock;
  bool seekFramePending = false;
  double lastVideoPacketTime = 0.0;
  // The video stream is a sound file's cover: one picture, handed out again after every seek, read
  // as lasting from where the demuxer last sought (`attachedFrom`) to the end of the run.
  bool attachedPicture = false;
  double attachedFrom = 0.0;
  // The demuxer to `x` (media time) by the file's default stream, which hands out the cover again.
  void SeekToAttachedPicture(double x);
  // Stamps the cover's packet just read with its time and its length.
  void StampAttachedPicture();
  zeCriticalSection transportLock;
  std::atomic<bool> demuxStarted{false};  // read by other threads waiting for the demuxer
  // The rounds the demuxer stood waiting for a queue's room while a seek waited for its frame.
  std::atomic<int> seekStandingRounds{0};
  std::unique_ptr<zeThread> mixThread;
  std::unique_ptr<zeBufferQueue> mixQueues[kMaxAudioStreams];
  std::vector<mediaSampleBuffer> mixSamples[kMaxAudioStreams];
  int audioPacketDepth = 0;
  bool frameDoubling = false;
  std::atomic<bool> singleFrame{false};
  int stillImageKind = 0;
  std::atomic<int> loopPhase{0};
  // Changed under inOutLock, read by the workers on every packet.
  std::atomic<bool> crossfadeLoop{false};
  std::atomic<float> crossfadeDuration{0.0f};
  int blendFrameCounter = 0;
  zeCriticalSection shownFrameLock;
  videoFrameSlot* shownFrame = nullptr;
  // The shown frame of a huge canvas let go of its buffer once converted (under shownFrameLock).
  bool shownHoldReleased = false;
  videoFrameSlot* blendSourceFrame = nullptr;
  videoFrameSlot shownFrameData, blendSourceData;
  double lastFrameTime = -10.0, lastClock = -10.0;
  int rotation = 0;
  bool exifMirrored = false;  // a mirrored EXIF orientation: the turned picture is mirrored left to right
  AVPacket* demuxPacket = nullptr;
  bool packetPending = false;
  bool playerResourcesLive = true;
  std::atomic<uint8_t> frameReady[2] = {};
  // Set by the transport, drawn by the render thread.
  std::atomic<float> fadeLevel{1.0f};
  double imageLoadTime = 0.0;
  std::string openRefusal;
  std::unique_ptr<zeJPG> jpegDecoder;
  std::unique_ptr<zeHEIC> heicDecoder;
  std::unique_ptr<zeICCProfileInfo> iccProfile;
  bool uploadFormatChosen = false;
  std::atomic<bool> decodeFailed{false};
  // The frames that failed to decode, [start, end) each in media time, in order, those that touch
  // joined (a pass of a loop fails at the same frames again); at most kMaxFailedFrames, the last
  // stretched over any later ones.
  static constexpr size_t kMaxFailedFrames = 256;
  // A frame of its own length starts and ends at sums of time-base steps, which miss the decimal times
  // they stand for by a few ulps (frame 3 of 0.1 s at 1/100000 starts at 0.30000000000000004): a frame
  // starting up to this much after a time is the one due there, and one ending up to this much after it
  // is over.
  static constexpr double kFrameTimeSlack = 1e-6;
  mutable std::mutex failedFramesLock;
  std::vector<std::pair<double, double>> failedFrames;
  bool hwDecodeRequested = true;
  bool fastPath = false;
  bool hwDecodeActive = false;
  std::atomic<int> mixState{7};
  // The mix thread stands outside the queues (a seek's 4 seen).
  std::atomic<bool> mixIdle{false};
  int demuxerOpen = 0;
  bool seekInProgress = false;
  // Set (under seekLock) when the decoder drained the file's end without a frame for the seek.
  bool seekFoundEnd = false;
  zeCriticalSection seekLock;
  zeCountingEvent seekDoneEvent;
  // How long an exact seek waits for its frame before it settles for the nearest one.
  int seekWaitMs = 2500;
  // The first of a stop's four growing waits for each worker (T, 2T, 4T, 8T).
  int stopWaitMs = 20000;
  bool loopJumped = false;
  std::unique_ptr<zeThread> scrubThread;
  std::atomic<int> scrubCount{0};
  std::atomic<uint8_t> scrubActive{1}, scrubStop{0};
  zeCriticalSection scrubLock;
  double lastShownTime = 0.0;
  std::mutex hwDecodeDeviceLock;

  // Texture-object fields opening fills.
  int videoWidth = 0, videoHeight = 0;
  int outputWidth = 0, outputHeight = 0;
  int sizeIndex = 0;
  int scaledVideoWidth = 0, scaledVideoHeight = 0;
  float stillScale = 1.0f;
  bool durationExact = true;
  // Silent animations whose frames carry display times of their own (GIF, APNG): a seek shows the
  // frame whose interval [start, start + its time) holds the target, not the nearest one of a grid
  // the average rate draws; a frame is due at its start; the run's out point is the stream's end,
  // reached on the clock once the last frame's time has run out, and a loop takes the clock back.
  bool ownFrameTimes = false;
  // How many times an animation (APNG, animated WebP) says it plays: 0 for ever; -1 for other media.
  // The engine's playback behaviour decides the player's loops.
  int fileLoopCount = -1;
  // Per decoder set: what decodes packets FFmpeg cannot (the frames of an animated WebP), else null.
  std::unique_ptr<ze::media::FrameSource> frameSources[2];
  zeTexture* stillSource = nullptr;
  int audioChannelCount = 0;
  bool ownTexture = true;
  int createdWidth = 0, createdHeight = 0;
  // Frame selection binds a new picture's planes on the device (uploads them); tools that read the
  // planes on the CPU can leave it off.
  bool handToGPU = true;
  // Per set and stream: the layout the stream's resampler converts to (chosen at its first creation).
  AVChannelLayout outputLayouts[2][kMaxAudioStreams] = {};
  // Set while workers StopWorkers asked to end still run.
  bool workersLeftRunning = false;
  // What the frame allocator's buffers were made for; other pictures take FFmpeg's buffers.
  int fastFormat = -1;
  int fastWidth = 0, fastHeight = 0;
  int planeAlignment = 64;
  zeInputShader* inputShader = nullptr;
  zeRenderTexture* converter = nullptr;
  // The converter's texture that holds a crossfade loop's blend, beside the two sets' own.
  static constexpr int kBlendTexture = 2;
  // Render thread: a loop point's blend has begun; the blend texture holds its blend at
  // drawnBlendFactor, drawn again only when a picture or the factor changes.
  bool blendBegun = false, blendDrawn = false;
  float drawnBlendFactor = 0.0f;
  // The end behaviour's end colour (RGBA) the fade goes to.
  float endColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float lastBlendFactor = 0.0f;
  int alphaType = 0;
  int endEvents = 0;
  static constexpr int kScrubJoinMs = 20000;
  // How far inside the stream's end a seek of frames with their own lengths stays: within the last
  // frame (GIF delays count in hundredths of a second).
  static constexpr double kLastFrameMargin = 0.001;
  int conversionCount = 0;
  // Run on the render thread once a frame is drawn into the converter, before a huge canvas's shown
  // frame gives its buffer back: what a slow device's conversion takes (tools and tests slow it here).
  std::function<void()> afterConvertDraw;
  // Run on a decode thread once the decoder hands out a frame: what a slow machine's decode takes
  // (tools and tests slow it here).
  std::function<void()> afterFrameDecoded;
  // Run on the demux thread in a crossfade loop once it has read a pass's tail, before it turns to the
  // other set for the next pass: how late a loaded machine's demuxer comes there (tests hold it back).
  // Set before Open.
  std::function<void()> beforeNextPass;
  // Where the demux thread's end-of-file marks stand per audio stream, then the video stream.
  int afterEndMarks[kMaxAudioStreams + 1] = {};

 protected:
  // Ends the workers, then closes the decoders and scalers with their own threads.
  void StopForExit() override;
  void CloseDecoders();
  int SetsInUse() const { return crossfadeLoop ? 2 : 1; }
  // Whether the frame starting at `time` is not yet due at clock `clock`: a frame of a grid is due once
  // it is the nearest one, a frame of its own length at its start (to `slack`).
  bool FrameAhead(double time, double clock, double slack) const {
    return ownFrameTimes ? time > clock + slack : time - clock >= frameDuration / 2.0;
  }
  // One frame has no pass to loop, blend or fade: whatever a cue set, before the open or after.
  void PlayOneFrameOnce();
  void FreeQueuesAndEntries();
  void ReleaseShownFrame();
  // Empties a set's frame queue (a seek, a flush): the frames it held are not shown.
  void DropQueuedFrames(int set);
  void QueuePacket(zeBufferQueue* queue, std::atomic<int32_t>* pendingFlag, int* afterEnd);
  void DrainVideoEntries(int set);
  void DrainAudioEntries(int set, int stream);
  bool HandFrameToSlot(int set, AVFrame* frame, double t, mediaPacketEntry* entry);
  void HandPlanesToGPU(videoBufDesc* buffer);
  void PushSilence(int set, int stream, int channels);
  bool AcquireSampleBuffer(int set, int stream, mediaSampleBuffer** out);
};

namespace ze::media {
// The mask written into the object (LockBuffer) becomes its mask texture, which takes the buffer.
// The caller holds the object's objectLock.
void TakeMaskBuffer(zeTexObj& object, int sampleMode);
}  // namespace ze::media

// The fill-player variant: one decode serves several media fills, so the per-frame work runs once
// per frame number and only the first transition in starts playback.
class zeMediaFillBasePlayer : public zeMediaPlayer {
 public:
  explicit zeMediaFillBasePlayer(zeGfxDevice* device) : zeMediaPlayer(device) {}
  void RenderSetup(double time, long frame) override;
  void PreRender(double time, long frame) override;
  void OnTransitionIn() override;
  void AddFillUser() { ++fillUserCount; }
  int RemoveFillUser() { return --fillUserCount; }
  int GetFillUserCount() const { return fillUserCount; }
  // A kept player goes only once no fill shows it any more.
  bool IsReadyForRelease() override {
    return fillUserCount.load() <= 0 && zeMediaPlayer::IsReadyForRelease();
  }

  long lastSetupFrame = -1;
  long lastPreRenderFrame = -1;
  std::atomic<int> fillUserCount{0};
  int renderSetupRuns = 0, preRenderRuns = 0;
  bool transitionedIn = false;
};
