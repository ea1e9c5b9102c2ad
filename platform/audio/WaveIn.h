#pragma once
// Wave input on the virtual capture endpoints: 16-bit PCM at 48000 Hz. Callers queue headers and
// start; a thread on the platform clock fills each queued header with the device's source (a WAV
// file, else silence) once its frames / 48000 s have passed, and hands it back through the done
// callback, as the system's driver does. Reset returns the queued headers unfilled.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/WavSource.h"

namespace tavplatform::audio {

struct WaveInHeader {
  uint8_t* data = nullptr;
  uint32_t bytes = 0;
  uint32_t recorded = 0;
  bool done = false;
  bool queued = false;
};

class WaveIn {
 public:
  static constexpr int kSampleRate = 48000;
  using DoneCallback = std::function<void(WaveInHeader*)>;

  // Null when the device does not exist or the format is not 16-bit 48000 Hz.
  static std::unique_ptr<WaveIn> Open(int deviceIndex, int channels, int sampleRate, int bitsPerSample,
                                      DoneCallback done);
  ~WaveIn();
  WaveIn(const WaveIn&) = delete;
  WaveIn& operator=(const WaveIn&) = delete;

  bool AddBuffer(WaveInHeader* header);
  void Start();
  // Every queued header comes back through the callback, done and empty; capture pauses.
  void Reset();
  void Close();

  int Channels() const { return channels_; }
  const std::string& SourcePath() const { return sourcePath_; }

 private:
  WaveIn(int channels, const std::string& sourcePath, DoneCallback done);
  void Run();
  void Fill(WaveInHeader* header);

  const int channels_;
  const std::string sourcePath_;
  WavSource source_;
  DoneCallback done_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WaveInHeader*> queue_;
  bool started_ = false;
  bool closing_ = false;
  uint64_t resets_ = 0;
  std::thread thread_;
};

}  // namespace tavplatform::audio
