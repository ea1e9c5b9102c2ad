#pragma once
// An audio client without a mixer: its clock stands where its owner sets it, and its owner takes
// the samples out of its sources. Tools that decode as fast as they can and tests that pace a
// player frame by frame drive players through it.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "zeapi/player/zePlayerAudio.h"

class zeBufferQueue;

class zeManualAudioClient final : public zePlayerAudioClient {
 public:
  bool AddSource(int index, zeBufferQueue* queue, int channels) override;
  void Start() override { running = true; ++starts; }
  void Stop() override { running = false; ++stops; }
  void SetRate(double value) override { rate = value; }
  void SetTime(double seconds) override { clock = seconds; ++timeSets; }
  void SetStartTime(double seconds) override { startTime = seconds; }
  void SetEndTime(double seconds) override { endTime = seconds; }
  void GetClock(double* time, double* second) override {
    *time = clock.load();
    *second = 0.0;
  }
  bool IsOutputRunning() override { return outputRunning.load(); }
  void ResetSourcePositions() override { ++sourceResets; }
  void SetLooping(int value) override { looping = value; }
  void GetPeakLevels(double* levels) override;
  void GetRMSLevels(double* levels) override;

  // Takes every sample buffer waiting in source `index` and hands each (samples, bytes, time) to
  // the function; returns how many were taken.
  int Drain(int index, const std::function<void(const double*, int, double)>& take);
  int SourceChannels(int index);

  std::atomic<double> clock{0.0};
  std::atomic<bool> outputRunning{true};
  std::atomic<bool> running{false};
  std::atomic<double> rate{1.0};
  std::atomic<double> startTime{0.0}, endTime{0.0};
  std::atomic<int> looping{0}, starts{0}, stops{0}, timeSets{0}, sourceResets{0};

 private:
  std::mutex lock;
  std::vector<std::pair<zeBufferQueue*, int>> sources;
};

namespace ze {
// Installs a factory of manual clients for as long as the object lives; `last` names the most
// recently made one (owned by its player).
class ScopedManualAudioClients {
 public:
  ScopedManualAudioClients();
  ~ScopedManualAudioClients();
  ScopedManualAudioClients(const ScopedManualAudioClients&) = delete;
  ScopedManualAudioClients& operator=(const ScopedManualAudioClients&) = delete;

  std::atomic<zeManualAudioClient*> last{nullptr};
  std::atomic<int> made{0};
  std::atomic<bool> outputRunning{true};

 private:
  zePlayerAudioClientFactory previous;
};
}  // namespace ze
