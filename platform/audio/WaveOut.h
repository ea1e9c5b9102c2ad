#pragma once
// Wave output on the virtual endpoints: 16-bit PCM at 48000 Hz. Callers queue headers; a thread on
// the platform clock plays them in order, each for its frames / 48000 s, and hands each back through
// the done callback (on that thread, as the system's callback thread would). A header that is not
// there when the previous one ends is an underrun. What is played goes to the sink named by
// TAV_AUDIO_SINK: "null" (the default) or "wav:<folder>", one WAV file per opened device.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WavSink.h"

namespace tavplatform::audio {

struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bytes = 0;
  void* user = nullptr;
  bool queued = false;
};

// One played header: when it began on the platform clock and its frames.
struct PlayedBlock {
  int64_t startNs = 0;
  int32_t frames = 0;
};

class WaveOut {
 public:
  static constexpr int kSampleRate = 48000;
  using DoneCallback = std::function<void(WaveHeader*)>;

  // deviceIndex -1 is the wave mapper. Null when the device does not exist, the format is not
  // 16-bit 48000 Hz, or a failure was armed.
  static std::unique_ptr<WaveOut> Open(int deviceIndex, int channels, int sampleRate, int bitsPerSample,
                                       DoneCallback done);
  ~WaveOut();
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  bool Write(WaveHeader* header);
  // Every queued header comes back through the callback, unplayed.
  void Reset();
  // Resets, ends the thread and closes the sink.
  void Close();

  int Channels() const { return channels_; }
  int64_t Underruns();
  int64_t FramesPlayed();
  size_t QueuedCount();
  std::vector<PlayedBlock> Played();
  // The WAV file being written, or empty with the null sink.
  const std::string& SinkPath() const { return sink_.Path(); }

 private:
  WaveOut(int channels, DoneCallback done);
  void Run();

  const int channels_;
  DoneCallback done_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WaveHeader*> queue_;
  bool closing_ = false;
  bool resetting_ = false;
  bool everPlayed_ = false;
  int64_t playedUntilNs_ = 0;
  int64_t emptyWriteNs_ = 0;
  int64_t underruns_ = 0;
  int64_t framesPlayed_ = 0;
  std::vector<PlayedBlock> played_;
  WavSink sink_;
  std::thread thread_;
};

}  // namespace tavplatform::audio
