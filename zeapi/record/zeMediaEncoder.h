#pragma once
// The media encoder: one video and one AAC encoding of a record output's frames, copied to up to
// 16 destinations (files, FFmpeg DASH and HLS sets, RTMP, the own DASH writer). Set-up runs on the
// caller's thread; video is encoded on the "mediaEncoder" thread, AAC on "mediaEncoderAAC";
// network destinations are written by a "senderProc" thread each. Results are 0 or negative (FFmpeg's codes pass through).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/record/zeBitrateMeter.h"
#include "zeapi/record/zeRecordTypes.h"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
class zeDASHWriter;

struct resiHardcodedValueContainer {
  double frameRate;
  int32_t audioSampleRate;
  int32_t gopSize;
  double segmentDuration;
};
const resiHardcodedValueContainer& resiHardcodedValueForFPS(double frameRate);

// What the constant-rate path does with one captured frame (hardware H.264 and HEVC).
struct zeConstantRateStep {
  int32_t encodeCount;  // 0 skip, 1 once, 2 repeated
  int32_t offset;       // rounded frames the capture lags (+) or leads (-) the output timeline
};
zeConstantRateStep zeConstantRateDecide(double lastFrameTime, double frameTime, double framePeriod);

class zeMediaEncoder {
 public:
  enum State : int32_t { kIdle = 0, kStartRequested = 1, kRunning = 2, kStopRequested = 3, kRestart = 5, kEnding = 99 };
  static constexpr int kSenderQueueSize = 512;
  // On the zeThread scale (below normal).
  static constexpr int kEncoderThreadPriority = 30;
  // Attempts at a frame whose audio would not encode before its video is dropped.
  static constexpr int kMaxAudioRetries = 3;
  // Frames from the queue's head whose audio may be encoded before their video.
  static constexpr int kAudioLead = 2;
  // Frames carry 48 kHz sample frames.
  static constexpr double kAudioSampleRate = 48000.0;

  explicit zeMediaEncoder(void* graphicsDevice = nullptr);
  virtual ~zeMediaEncoder();
  zeMediaEncoder(const zeMediaEncoder&) = delete;
  zeMediaEncoder& operator=(const zeMediaEncoder&) = delete;

  int SetProps(const zeOutputStreamProps& props);
  double ApplyProps(const zeOutputStreamProps& props);
  int Validate(const zeOutputStreamProps& props);
  int EstimateBitrate(int32_t type, int32_t width, int32_t height);
  void GetFrameLayout(zeEncoderFrameLayout* layout);
  const zeOutputStreamProps& Props() const { return *props_; }

  void SetFrameQueue(zeBufferQueue* queue) { frameQueue_ = queue; }
  // Null: frames carry their planes in memory.
  void SetPlaneSource(zeRecordPlaneSource* source) { planeSource_ = source; }
  void StartEncoding();
  void PauseEncoding();
  void RestartEncoding();
  void RequestStop();
  // Ends the encoder thread and waits for it (frames still queued stay unencoded); the destructor
  // does the same. Whoever owns the frame queue calls it before the queue goes.
  void StopEncoding();
  int32_t GetState();

  // Ends the files (MOV and MP4 get their plain index) between two frames; the other destinations go
  // on. `keepQueued`: the frames queued before it are encoded into them first (a stream's stop). Waits
  // (bounded) until they are done; a file that did not end whole reports its stream failed.
  void StopDiskStream(bool keepQueued = false);
  double GetMediaTime() const { return ownLastTime_ - ownFirstTime_; }

  int32_t GetStreamState(int index) const;
  int32_t GetDroppedFrames(int index) const;
  int32_t GetDropEvents(int index) const;
  int32_t GetFramesSent(int index) const;
  double GetVideoBitrate();
  double GetAudioBitrate();

  // Whether the encoder keeps the last frame it took at the queue's head: on the frame grid it stays
  // there, its picture encoded, until the next frame tells how many slots repeat it.
  bool HoldsAFrame() const { return holding_.load(); }
  int32_t GetRepeatedFrames() const { return repeated_.load(); }
  int32_t GetSkippedFrames() const { return skipped_.load(); }
  int32_t GetOffsetFromActual() const { return offsetFromActual_.load(); }
  int32_t GetKeyFrameIssues() const { return keyFrameIssues_.load(); }
  int32_t GetGopSize() const;
  double GetFrameRate() const;
  double GetSegmentDuration() const;
  const char* CodecName() const { return codecName_.load(); }
  bool HasVideoCodec() const { return videoContext_ != nullptr; }
  // The writer of an own-DASH destination (tests read its files).
  zeDASHWriter* Writer(int index) const;

 protected:
  // Seam: hands one audio frame to the AAC codec.
  virtual int SendAudioFrame(AVCodecContext* context, const AVFrame* frame);

 private:
  struct Destination;
  struct SenderSlot;

  void ApplyPresets();
  int InitCodec();
  int OpenEncoder(const char* name);
  int Init();
  int InitAudio();
  int OpenAudioCodec();
  void InitDestination(int index);
  void SetWriterParameterSets(int index);
  // Opens the destination's file or connection (a no-op for muxers that need none).
  int OpenOutput(Destination& destination);
  void CreateSender(int index);

  void ThreadProc();
  int EncodeFrame();
  int EncodeVideo(recordOutputFrame* frame);
  int EncodeAudio(recordOutputFrame* frame);
  // AAC runs on its own thread, working ahead of the video through the frame queue, so the
  // encoder thread spends a frame's time on its video alone.
  void AudioThreadProc();
  void StopAudioThread();
  // Waits until the head frame's audio is encoded: 0, or the code its last attempt failed with.
  int AwaitHeadAudio();
  // Hands the head frame back (`retry`: to be taken again after an audio failure).
  void ReleaseHead(bool retry);
  bool MapPlanes(recordOutputFrame* frame, AVFrame* target);
  void UnmapPlanes(recordOutputFrame* frame);
  void LendPlanes(AVFrame* target);
  // Capture-time types keep the output's frame grid: a frame goes to the slot nearest the time it
  // was made for, and slots no frame came for repeat the picture before them. `FillSlots` encodes
  // the frame into every slot before `end` not yet filled.
  int64_t GridSlot(double time) const;
  void FillSlots(recordOutputFrame* frame, int64_t end);
  // The held frame stays mapped at the queue's head until the next frame's slot is known: its
  // repeats fill the slots between them. 1 while the next frame has not come.
  int RepeatHeldFrame();
  void RepeatHeldFrameUntil(int64_t slot);
  void RepeatHeldFrameToItsEnd();
  void ReleaseHeldFrame();
  // One line per file: how many slots repeated a picture since the last such line.
  void ReportRepeats();
  // Copies one encoded video packet to every destination.
  bool RouteVideoPacket(AVPacket* packet, bool flushing);
  void RouteAudioPacket(AVPacket* packet);
  bool QueueForSender(int index, AVPacket* copy);
  void SenderProc(int index);
  int WriteTo(Destination& destination, AVPacket* copy);
  void FailFile(Destination& destination, int error);
  void FailStop(Destination& destination, const std::string& why);
  void DrainQueuedFrames();
  // The destination's trailer; a MOV or MP4 file then gets its plain index (zeMovIndex.h).
  void WriteTrailer(Destination& destination);
  void WriteTrailer(AVFormatContext* context);
  // Closes what the destination's muxer writes to: its own file, or FFmpeg's output.
  void CloseOutput(Destination& destination);
  // Sends the end of stream and hands every delayed packet to `route`; 0, or the failing call's
  // code with `sendFailed` telling which call it was.
  template <typename Route>
  int DrainCodec(AVCodecContext* context, AVPacket* packet, bool* sendFailed, Route route);
  // Drains the codecs into every destination, writes the files' trailers and reopens the codecs
  // for the destinations that go on. Runs where nothing else encodes.
  void FinishDiskStreams();
  void Close();
  void WakeThreads();

  std::unique_ptr<zeOutputStreamProps> props_;
  void* device_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  double framePeriod_ = 0.0;

  const AVCodec* videoCodec_ = nullptr;
  AVCodecContext* videoContext_ = nullptr;
  AVFrame* videoFrame_ = nullptr;
  AVFrame* mappedFrame_ = nullptr;  // the planes being encoded, owned by the plane source
  // The codec copies a picture within its encode call (libx264, libx265): the mapped planes are
  // lent to it as buffers, which spares FFmpeg a whole-frame copy of a frame without any.
  bool lendPlanes_ = false;
  AVCodecContext* audioContext_ = nullptr;
  AVFrame* audioFrame_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVPacket* audioPacket_ = nullptr;
  AVPacket* videoPacket_ = nullptr;
  // Points at libavcodec's own names: the statistics read it while a reopen sets it.
  std::atomic<const char*> codecName_{"Unknown"};
  int32_t dataRate_ = 0;
  zeEncoderFrameLayout layout_;

  std::unique_ptr<Destination[]> destinations_;
  int32_t destinationCount_ = 0;
  std::atomic<bool> writeDiskEnabled_{true};
  bool diskStopRequested_ = false;  // under stateLock_
  // Under stateLock_: the disk stop wrote the files' ends. The write flag goes down before the trailers
  // are written, so a stop that waited for it alone could return before its files were whole.
  bool diskFinished_ = false;
  bool diskStopKeepsQueued_ = false;  // under stateLock_
  bool threadEnded_ = false;        // under stateLock_
  std::mutex diskLock_;  // a trailer never interleaves with a write to the same muxer

  std::mutex stateLock_;
  std::condition_variable stateChanged_;
  int32_t state_ = kIdle;
  bool startPending_ = false;  // under stateLock_: a start the thread has not begun yet
  std::atomic<bool> encoding_{false};
  std::unique_ptr<zeThread> thread_;
  std::unique_ptr<zeThread> audioThread_;
  std::mutex audioStateLock_;
  std::condition_variable audioStateChanged_;
  int32_t audioDone_ = 0;    // frames from the queue's head whose audio is encoded
  int32_t audioError_ = 0;   // non-zero: the frame after those failed; the audio thread waits
  bool audioWanted_ = false;
  bool audioStop_ = false;
  // The AAC codec, resampler and accumulation buffer: the audio thread, or a reopen between frames.
  std::mutex audioEncodeLock_;
  // Packets of both threads reach the senders' single-producer queues and the own writers in turn.
  std::mutex routeLock_;
  zeBufferQueue* frameQueue_ = nullptr;
  zeRecordPlaneSource* planeSource_ = nullptr;

  double lastFrameTime_ = 0.0;
  int64_t outputCounter_ = 0;
  // The encoder thread's: the next grid slot to fill (a start begins a new grid) and the frame held.
  int64_t nextSlot_ = 0;
  recordOutputFrame* held_ = nullptr;
  std::atomic<bool> holding_{false};
  int32_t repeatsReported_ = 0;
  int64_t audioCounter_ = 0;
  double startWallTime_ = 0.0;
  double ownFirstTime_ = -1.0;
  double ownLastTime_ = -1.0;
  std::unique_ptr<uint8_t[]> audioBuffer_;
  int32_t audioCapacity_ = 768000;
  int32_t audioPending_ = 0;  // sample frames
  double lastKeyFrameTime_ = 0.0;

  std::atomic<int32_t> repeated_{0};
  std::atomic<int32_t> skipped_{0};
  std::atomic<int32_t> offsetFromActual_{0};
  std::atomic<int32_t> keyFrameIssues_{0};
  zeBitrateMeter videoMeter_;
  zeBitrateMeter audioMeter_;
};
