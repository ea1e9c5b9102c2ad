#pragma once
// An audio file on a layer: its sound goes to an audio output through one mixer input, its picture
// is a visualisation of that sound (32 spectrum bars, or the waveform of the next two seconds, or
// nothing) drawn into the player's own render texture. A demuxer and a decoder thread read and
// decode ahead (at most four seconds ahead of what plays) into one sample queue per audio stream.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/player/zeBasePlayer.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
class zeAudioOut;
class zePrimitive;
class zeRenderTexture;
class zeShader;
class zeSpectrumAnalyzer;
class zeTexture;

class zeAudioPlayer : public zeBasePlayer {
 public:
  static constexpr int kObjectKind = 3;
  static constexpr int kMaxStreams = 16;
  static constexpr int kMaxChannels = 16;
  static constexpr int kBlocks = 16;
  static constexpr int kBands = 32;
  static constexpr int kPacketSlots = 60;
  static constexpr int kSampleSlots = 2048;

  zeAudioPlayer(zeGfxDevice* device, zeAudioOut* output);
  ~zeAudioPlayer() override;

  void Render(double time, long frame) override;
  void PreRender(double time, long frame) override;
  bool HasAudio() override { return true; }
  void RenderForTargets(double time, long frame, bool clear, bool passOnly, zeTexObjDrawer& drawer) override;
  double GetDuration() override { return mediaDuration.load(); }
  double GetPlaybackDuration() const override;
  int SetInOut(double in, double out) override;
  void ReleaseGfxResources() override;

  int Open(const std::string& path) override;
  int Play() override;
  int Pause() override;
  int Stop() override;
  int Seek(double seconds, bool exact) override;
  int BeginScrub(double seconds) override;
  int EndScrub(double seconds) override;
  int IsPlaying() override;
  float GetPlayRate() override { return static_cast<float>(playRate.load()); }
  void SetPlayRate(float rate) override;
  // `again`: even to where the player stands, so that the decoding starts again from there.
  int SeekTo(double seconds, bool again);
  void SeekToTime(double seconds) override;
  int IsPlayingNoLock() override { return demuxState == 1 ? 1 : 0; }
  void UpdatePlayback() override;

  const std::string& DisplayName() const { return displayName; }
  const std::string& Artist() const { return artist; }
  int StreamCount() const { return streamCount; }
  int PreviewWidth() const { return previewWidth; }
  int PreviewHeight() const { return previewHeight; }
  double SamplesPerPoint() const { return samplesPerPoint; }
  float Window() const { return window; }

  // The visualisation (called by the player itself; public for tests and tools).
  void SetupVisualization(int width, int height, float seconds);
  void CaptureWaveform(int channelOffset, int stream, const SAMPLE_HEADER* block);
  int FindWaveformBlock(double time) const;
  void DrawVisualization();
  // One waveform vertex: x, y, z, w.
  const float* WaveformRow(int block, int channel) const {
    return channel >= 0 && channel < waveChannels ? waveVertices.data() + WaveRowStart(block, channel) * 4
                                                  : nullptr;
  }
  double BlockStart(int block) const {
    std::lock_guard<zeCriticalSection> guard(waveLock);
    return blockStart[block];
  }
  bool BlockReady(int block) const { return blockReady[block] != 0; }
  int CurrentBlock() const { return currentBlock.load(); }
  int WriteIndex(int channel) const {
    std::lock_guard<zeCriticalSection> guard(waveLock);
    return writeIndex[channel];
  }
  // The current time of the mixer input (0 without one).
  double ClientTime();
  zeSpectrumAnalyzer* Analyzer() const { return analyzer; }
  double LastDecodedTime() const { return lastDecodedTime.load(); }
  // Whether decoded sound is waiting in every stream's queue (or the file has ended).
  bool HasDecodedAudio();

 protected:
  void StopForExit() override;

 private:
  void DemuxerThread();
  void DecoderThread();
  // Asks both threads to end (later state changes are ignored) and waits, bounded; true once both did.
  bool StopThreads();
  void Reposition(double target, bool quiet);
  bool RebuildResampler(int stream);
  // The end of the data: an empty packet in each stream's queue, so that its decoder drains.
  void QueueEnds();
  // Takes back the buffers of the stream's records read since the last call; gives the record about
  // to be written the one read last when it has none.
  void TakeReadBuffer(int stream, SAMPLE_HEADER* record);
  void SetStates(int state);
  bool WaitStates(int a, int b);
  int ReadState(bool demuxer);
  void CloseDecoders();
  void FreeStreams();
  void ReleaseVisualization();
  // Brings the texture up to date with the listed blocks in one upload; false without one.
  bool UploadWaveform(const int* blocks, int count);
  // Row (block, channel) of the waveform ring; null for a channel beyond those set up.
  float* WaveRow(int block, int channel) { return const_cast<float*>(WaveformRow(block, channel)); }
  // The first vertex of a row in the ring (and in its primitive).
  size_t WaveRowStart(int block, int channel) const {
    return (static_cast<size_t>(block) * waveChannels + channel) * (previewWidth + 1);
  }

  std::string path;
  std::string displayName;
  std::string artist = "unknown";
  AVFormatContext* formatContext = nullptr;
  AVCodecContext* decoders[kMaxStreams] = {};
  SwrContext* resamplers[kMaxStreams] = {};
  int resamplerChannels[kMaxStreams] = {};
  int streamChannels[kMaxStreams] = {};
  double timeBases[kMaxStreams] = {};
  std::unique_ptr<zeBufferQueue> sampleQueues[kMaxStreams];
  std::unique_ptr<zeBufferQueue> packetQueues[kMaxStreams];
  std::vector<SAMPLE_HEADER> sampleHeaders[kMaxStreams];
  // Buffers of read records for the next records written (the decoder thread's own), and per stream
  // the first slot whose buffer has not been taken back since it was read.
  std::vector<SAMPLE_HEADER> spareBuffers[kMaxStreams];
  int reclaimFrom[kMaxStreams] = {};
  struct PacketSlot {
    AVPacket* packet = nullptr;
    int inUse = 0;
  };
  std::vector<PacketSlot> packetSlots;
  zeCriticalSection lockA, lockB, seekLock;
  std::atomic<int> destroying{0};
  // Changed under lock A and lock B; atomic because the threads and the transport also look
  // without them.
  std::atomic<int> demuxState{7}, decoderState{7};
  int streamCount = 0;
  int streamIndexes[kMaxStreams] = {};
  std::atomic<int> ready{0};
  bool opened = false;
  std::atomic<double> playRate{1.0};
  double previousRate = 1.0;
  std::atomic<double> requestedIn{0.0}, requestedOut{0.0};
  // The duration every operation uses: the file's, then the out point once one is applied.
  std::atomic<double> mediaDuration{0.0};
  AVPacket* demuxPacket = nullptr;
  bool packetHeld = false;
  AVFrame* decodeFrame = nullptr;
  bool wasPlaying = false;
  std::atomic<double> lastDecodedTime{0.0};
  std::atomic<bool> endOfFile{false};
  // Where each stream's last record ends (media time): the resampler's last samples follow it.
  double decodedEnd[kMaxStreams] = {};
  std::unique_ptr<zeThread> decoderThread, demuxerThread;

  // Visualisation.
  // The rows of all blocks and channels in one store, block by block, so one primitive draws them
  // and a block's rows go up in one piece.
  std::vector<float> waveVertices;
  int waveChannels = 0;
  // The rows' samples as (y + 1) / 2, row by row, in the texture the shader reads: two a texel,
  // a vertex and the one after it.
  std::vector<uint16_t> waveTexels;
  zeTexture* waveTexture = nullptr;
  // The waveform's rectangles (two triangles each, per shown block and channel); the lowest and
  // highest y of each row as last converted.
  static constexpr int kWaveQuadVertices = 2 * kMaxChannels * 6;
  zePrimitive* wavePrimitive = nullptr;
  float waveExtent[kBlocks][kMaxChannels][2] = {};
  zePrimitive* spectrumPrimitive = nullptr;
  zeShader* spectrumShader = nullptr;
  zeShader* graphShader = nullptr;
  zeRenderTexture* internalBuffer = nullptr;
  // Held by the set-up, the capture on the decoder thread and the drawing of the rows.
  mutable zeCriticalSection waveLock;
  int previewWidth = 0, previewHeight = 0;
  int writeIndex[kMaxChannels] = {};
  double blockStart[kBlocks] = {};
  int blockReady[kBlocks] = {};
  std::atomic<int> currentBlock{0};
  // Points written into each block, and what the primitive last took up of each.
  std::atomic<int> blockWrites[kBlocks] = {};
  int uploadedWrites[kBlocks] = {};
  std::atomic<float> window{2.0f};
  double samplesPerPoint = 0.0;
  int pointCounter = 0;
  double lastEndTime = 0.0;
  double latest[kMaxChannels] = {};
  float spectrumConstants[kBands][4] = {};
  zeSpectrumAnalyzer* analyzer = nullptr;
  zeAudioOut* output = nullptr;
};
