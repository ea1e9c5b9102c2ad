#pragma once
// The audio side of everything that sounds: the levels and multipliers that decide how loud it
// plays, and the mixer input (client) it owns on an output. For live inputs it takes the converted
// sample blocks, queues them for the mixer, measures the real incoming rate and tells the input's
// resampler to stretch or shrink so the queue neither runs dry nor overflows.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeValueTransition.h"
#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"
#include "zeapi/public/zeExport.h"

class zeAudioClient;
class zeAudioClientFeed;
class zeAudioOut;
class zeBufferQueue;

class zeAudioObj : public zeGfxGarbageCollectable {
 public:
  zeAudioObj();
  ~zeAudioObj() override;
  zeAudioObj(const zeAudioObj&) = delete;
  zeAudioObj& operator=(const zeAudioObj&) = delete;

  void SetIsInGarbageCollection() override {}
  void ReleaseGfxResources() override {}
  void ReleaseResources() override {}
  bool IsReadyForRelease() override { return true; }

  virtual double CalculateAudioLevel(double time);
  virtual int GetAudioChannelCount() { return channelCount_; }
  virtual void Render(double, long) {}
  virtual void Flatten(double, float, long) {}
  virtual void PreRender(double, long) {}
  virtual void RenderSetup(double time, long frame);

  void SetMasterAudioLevel(double level);
  void SetAudioLevel(double level);
  // The level, multiplier, auto-on and name accessors, exported.
  ZE_EXPORT double GetAudioLevel() const;
  ZE_EXPORT zeValueTransition& InputModeTransition();
  ZE_EXPORT void SetVideoTransitionAudioMultiplier(double value);
  ZE_EXPORT double GetVideoTransitionAudioMultiplier() const;
  ZE_EXPORT void SetAutoOffAudioMultiplier(double value);
  ZE_EXPORT double GetAutoOffAudioMultiplier() const;
  ZE_EXPORT void SetAutoOnAudioMultiplier(double value);
  ZE_EXPORT double GetAutoOnAudioMultiplier() const;
  ZE_EXPORT void SetIsConsideredForegroundForAudioInput(bool value);
  ZE_EXPORT bool IsConsideredForegroundForAudioInput() const;
  ZE_EXPORT bool EnableDrivingAutoOn(bool value);
  ZE_EXPORT bool DrivesAutoOn() const;
  ZE_EXPORT zeResampleState GetQueueResampleState() const;
  ZE_EXPORT void SetEnableStatusCallback(bool value);
  ZE_EXPORT bool GetStatusCallbackEnabled() const;
  ZE_EXPORT const std::string& GetName() const;
  ZE_EXPORT void SetName(const std::string& name);
  ZE_EXPORT double GetCurSampleRate() const;

  void UpdateAudioLevel(double time);
  double GetFinalAudioLevel() const;
  void SetChannelInfo(const _audioChannelInfo* info);
  void SetChannelInfo(const _audioChannelInfo* info, int count);
  bool IsChannelInfoEqualTo(const _audioChannelInfo* info);
  // Objects whose mixer input is not the one this class owns (players) copy the routing from here;
  // the serial changes with every SetChannelInfo.
  uint64_t ChannelInfoSerial() const { return channelInfoSerial_.load(); }
  std::vector<_audioChannelInfo> CopyChannelInfo() const;
  void GetPeakLevels(double* out);
  void GetRMSLevels(double* out);
  void ProcessAudioData(const double* samples, int frames, int channels);
  // The same in two steps, for a producer that writes its block straight into the queue's packet
  // (one copy less): Begin does all but the copy and, when the block is not dropped, holds a packet
  // and gives its memory for frames x channels doubles; Commit queues the held packet.
  bool BeginAudioData(int frames, int channels, double** memory);
  void CommitAudioData();
  // Interleaved float blocks (external renderers): counted, widened to doubles, then as above.
  void ProcessAudioData(const float* samples, int frames, int channels);
  std::atomic<int64_t> audioBlocksReceived{0};
  std::atomic<int64_t> audioSamplesReceived{0};
  void RemoveFromInputDevice();
  // Wires the object straight to an audio input device: a client on `out` that the device feeds
  // through the queue it makes for it, started at once. False (nothing changes) without a device or
  // an output, or when the object has a client already.
  bool CreateFromDevice(zeAudioClientFeed* device, zeAudioOut* out);
  const std::string& GetSourceId() const { return sourceId_; }

  // The output the client is made on; set before the first block arrives.
  void SetAudioOut(zeAudioOut* out) { out_ = out; }
  zeAudioOut* GetAudioOut() const { return out_; }
  void SetAttached(bool attached) { attached_.exchange(attached); }
  bool IsAttached() const { return attached_.load(); }
  void SetChannelCount(int channels) { channelCount_ = channels; }
  zeAudioClient* GetClient() const { return client_.get(); }
  zeBufferQueue* GetQueue() const { return queue_.get(); }
  bool IsPriming() const { return priming_; }
  struct Thresholds {
    int expand, contract, maximum, endOfExpand, endOfContract;
  };
  Thresholds GetThresholds() const { return {expand_, contract_, maximum_, endOfExpand_, endOfContract_}; }

 protected:
  void ReleaseAudioData();
  bool CanChangeResampleState();

 private:
  int CalcQueueAverage(int count);
  void HandLevelToClient(double time);
  // The channel descriptions, or the default routing without any, to the new client.
  void HandChannelsToClient();
  void ChangeState(zeResampleState state, const char* message, int average);
  static void SetClampedLevel(std::atomic<double>& stored, double level, const char* tooLow,
                              const char* tooHigh);

  std::atomic<double> masterLevel_{1.0};
  std::atomic<double> audioLevel_{1.0};
  std::atomic<double> finalLevel_{0.0};
  zeValueTransition inputMode_{1.0};
  std::atomic<double> videoMultiplier_{1.0};
  std::atomic<double> autoOffMultiplier_{1.0};
  std::atomic<double> autoOnMultiplier_{1.0};
  bool foreground_ = false;
  std::atomic<bool> drivesAutoOn_{false};
  std::string sourceId_;
  std::unique_ptr<zeAudioClient> client_;
  zeAudioOut* out_ = nullptr;
  std::atomic<bool> attached_{false};
  int channelCount_ = 0;
  std::unique_ptr<zeBufferQueue> queue_;
  std::vector<SAMPLE_HEADER> packets_;
  float blockDuration_ = 0.0f;
  int reserve_ = 0;
  int expand_ = 0;
  int contract_ = 0;
  int maximum_ = 0;
  int endOfExpand_ = 0;
  int endOfContract_ = 0;
  std::atomic<zeResampleState> resampleState_{RESAMPLE_STATE_IDLE};
  double lastStateChange_ = 0.0;
  bool priming_ = false;
  int primingCountdown_ = 6000;
  bool statusCallback_ = false;
  std::vector<_audioChannelInfo> channelInfo_;
  int channelInfoCount_ = 0;
  mutable std::mutex channelInfoLock_;
  std::atomic<uint64_t> channelInfoSerial_{0};
  double startTime_ = -1.0;
  int64_t samplesReceived_ = 0;
  std::atomic<double> currentRate_{0.0};
  int history_[6] = {};
  bool restartAverage_ = true;
  int historySum_ = 0;
  std::string name_;
  std::vector<double> widened_;
};
