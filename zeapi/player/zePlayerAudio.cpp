#include "zeapi/player/zePlayerAudio.h"

#include <mutex>

#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"

namespace {

// The mixer's client as a player sees it.
class MixerClient final : public zePlayerAudioClient {
 public:
  explicit MixerClient(zeAudioClient* client) : client_(client) {}
  ~MixerClient() override { delete client_; }

  bool AddSource(int index, zeBufferQueue* queue, int channels) override {
    return client_->AddSource(index, queue, channels);
  }
  void Start() override { client_->Start(); }
  void Stop() override { client_->Stop(); }
  void SetRate(double rate) override { client_->SetRate(rate); }
  void SetTime(double seconds) override { client_->SetPosition(seconds); }
  void SetStartTime(double seconds) override { client_->SetLoopStart(seconds); }
  void SetEndTime(double seconds) override { client_->SetLoopEnd(seconds); }
  void GetClock(double* time, double* second) override {
    *time = client_->GetOutput() ? client_->GetCurrentTime() : 0.0;
    *second = 0.0;
  }
  // The output's thread, not this input: a player decodes ahead while its input is still stopped,
  // and samples dropped then would never play.
  bool IsOutputRunning() override {
    zeAudioOut* out = client_->GetOutput();
    return client_->HasOutputDevices() && out && out->IsThreadRunning();
  }
  void ResetSourcePositions() override { client_->FlushLeftovers(); }
  void SetLooping(int value) override { client_->SetLoopEnabled(value); }
  void GetPeakLevels(double* levels) override { client_->GetPeakLevels(levels); }
  void GetRMSLevels(double* levels) override { client_->GetRMSLevels(levels); }
  zeSpectrumAnalyzer* EnableSpectrum(bool on) override { return client_->EnableSpectrum(on); }
  void SetChannelInfo(const _audioChannelInfo* records, int count) override { client_->SetChannelInfo(records, count); }
  void SetLevel(double level) override { client_->SetLevel(level); }

 private:
  zeAudioClient* client_;
};

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

zePlayerAudioClientFactory& Factory() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static zePlayerAudioClientFactory& factory = *new zePlayerAudioClientFactory;
  return factory;
}

}  // namespace

namespace ze {

std::unique_ptr<zePlayerAudioClient> CreatePlayerAudioClient(zeAudioOut* out, int sources, double duration,
                                                             const std::string& name) {
  zePlayerAudioClientFactory factory;
  {
    std::lock_guard<std::mutex> guard(FactoryLock());
    factory = Factory();
  }
  if (factory) return factory(out, sources, duration, name);
  if (!out) return nullptr;
  zeAudioClient* client = out->CreateClient(duration, name.c_str());
  if (!client) return nullptr;
  return std::make_unique<MixerClient>(client);
}

zePlayerAudioClientFactory SetPlayerAudioClientFactory(zePlayerAudioClientFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  std::swap(Factory(), factory);
  return factory;
}

bool HasPlayerAudioClientFactory() {
  std::lock_guard<std::mutex> guard(FactoryLock());
  return static_cast<bool>(Factory());
}

}  // namespace ze
