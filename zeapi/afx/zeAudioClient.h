#pragma once
// One mixer input of an audio output. Producers register queues of SAMPLE_HEADER packets as its
// sources; every pass of the output pulls the pass's frames from each source through a per-channel
// gain and routing map into the mix, ramps level changes and fades, meters every channel and keeps
// the playback position that players read back as their clock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/afx/zeLevelMeter.h"
#include "zeapi/base/zeCriticalSection.h"

class zeAudioClientFeed;
class zeAudioOut;
class zeBufferQueue;
class zeSpectrumAnalyzer;

enum zeAudioClientState : int32_t {
  kClientStopped = 0,
  kClientStarting = 1,
  kClientRunning = 2,
  kClientStopping = 3,
  kClientRestarting = 4,
};

class zeAudioClient {
 public:
  static constexpr int kMaxSources = 16;
  static constexpr int kMaxChannels = 64;
  static constexpr int kMixChannels = 16;
  // Frames a source's leftover holds before it grows.
  static constexpr int kLeftoverFrames = 4096;

  explicit zeAudioClient(zeAudioOut* out);
  ~zeAudioClient();
  zeAudioClient(const zeAudioClient&) = delete;
  zeAudioClient& operator=(const zeAudioClient&) = delete;

  void Init(double loopEnd, double outTime, const char* name);
  // False (and nothing changes) for an index past 15, no channels, or more than 64 channels in all.
  bool AddSource(int index, zeBufferQueue* queue, int channels);
  void Start();
  void Stop();
  // The stop request alone, without waiting for the passes that carry it out.
  void RequestStop();
  void Process(double* mix, int frames);
  void ResetChannelMap();
  void SetChannelInfo(const _audioChannelInfo* records, int count);
  bool IsChannelInfoEqualTo(const _audioChannelInfo* records, int count);
  double SetLevel(double level);
  double GetLevel() const { return level_.load(); }
  void SetRate(double rate);
  void SetPosition(double seconds);
  void SyncTimeBase();
  double GetCurrentTime();
  void SetLoopEnabled(int enabled);
  void SetLoopEnd(double seconds);
  void SetLoopStart(double seconds);
  void SetTimeSource(int source);
  void GetPeakLevels(double* out);
  void GetRMSLevels(double* out);
  void GetClipFlags(char* out);
  zeSpectrumAnalyzer* EnableSpectrum(bool on);
  void SetChannelCount(int channels);
  void FlushLeftovers();
  void ResetQueues();
  // A client of an audio input device goes back to it, which deletes it: the caller lets go of it.
  // Any other client stays with its owner.
  void Release();
  bool HasOutputDevices();

  // What the output's thread does once it has ended: a stopping client becomes stopped, since no
  // pass will come to fade it out.
  void Settle();
  void ClearOutput() { out_.store(nullptr); }
  zeAudioOut* GetOutput() const { return out_.load(); }

  int GetCurrentState() const { return currentState_.load(); }
  int GetRequestedState() const { return requestedState_.load(); }
  int GetUnderrunCount() const { return underrunCount_.load(); }
  int GetSourceCount() const { return sourceCount_; }
  int GetTotalChannels() const { return totalChannels_; }
  zeBufferQueue* GetSource(int index) const {
    return index >= 0 && index < kMaxSources ? sources_[index] : nullptr;
  }
  const std::string& GetName() const { return name_; }
  double GetPosition() const { return position_; }
  zeSpectrumAnalyzer* GetAnalyzer() const { return analyzer_.get(); }
  int GetLeftoverFrames(int source) const { return leftoverFrames_[source]; }

  std::atomic<double> m_IncomingRate{480000.0};
  std::atomic<int32_t> m_ResampleState{0};
  // Set by the audio input device that feeds this client.
  zeAudioClientFeed* m_InputDevice = nullptr;

 private:
  struct Fade {
    double gain;
    double step;
  };
  void MixStep(double* mix, const double* input, int frames, int firstChannel, int channels, Fade& fade);
  void Advance(int frames);
  void UpdateSnapshots();
  double OutTime();
  double PassTime();
  void StoreLeftover(int source, const double* samples, int frames, int channels);
  void WaitForStop();

  zeCriticalSection bufferLock_;
  std::vector<double> leftover_[kMaxSources];
  int32_t readPos_[kMaxSources] = {};
  int32_t leftoverFrames_[kMaxSources] = {};
  std::atomic<zeAudioOut*> out_;
  zeCriticalSection stateLock_;
  double sampleRate_ = 48000.0;
  int32_t stride_ = 16;
  std::unique_ptr<zeSpectrumAnalyzer> analyzer_;
  int32_t timeSource_ = 0;
  double position_ = 0.0;
  double positionSnapshot_ = 0.0;
  zeCriticalSection timeLock_;
  double outTimeSnapshot_ = 0.0;
  // The time last read while running (for the clock's hold), valid until a stop or a new position.
  static constexpr double kLargestHold = 0.1;
  double held_ = 0.0;
  bool heldValid_ = false;
  double secondsPerSample_ = 1.0 / 48000.0;
  double rate_ = 1.0;
  zeBufferQueue* sources_[kMaxSources] = {};
  int32_t totalChannels_ = 0;
  int32_t sourceChannels_[kMaxSources] = {};
  int32_t sourceCount_ = 0;
  double loopEnd_ = 0.0;
  double loopStart_ = 0.0;
  int32_t loopEnabled_ = 0;
  zeLevelMeter<kMaxChannels> meter_;
  double gain_[kMaxChannels] = {};
  int32_t mapCount_[kMaxChannels] = {};
  int32_t map_[kMaxChannels][kMixChannels] = {};
  std::atomic<int32_t> underrunCount_{0};
  std::string name_;
  std::atomic<double> level_{0.0};
  std::atomic<double> previousLevel_{-1.0};
  std::atomic<int32_t> currentState_{kClientStopped};
  std::atomic<int32_t> requestedState_{kClientStopped};
};
