#pragma once
// One audio output of the engine: a mixer whose "AudioOut thread" pulls 800 frames from each client
// every 16.67 ms into a mix of up to 16 channels of doubles and writes it, routed, scaled, muted or
// replaced by a 432 Hz test tone per output channel, into each of up to 32 attached devices.
// Slot 0 holds the device the output made and owns; later slots belong to whoever attached them.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/afx/zeLevelMeter.h"
#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"

class zeAudioClient;
class zeAudioOutDevice;
class zeFont;
class zeThread;

class zeAudioOutHandler {
 public:
  virtual ~zeAudioOutHandler() = default;
};

class zeAudioOut : public zeAudioOutHandler {
 public:
  static constexpr int kMaxDevices = 32;
  static constexpr int kMaxOutputChannels = 64;
  static constexpr int kMaxMixChannels = 16;
  static constexpr int kPassFrames = 800;
  static constexpr int64_t kPassNs = 16'666'666;
  static constexpr double kToneIncrement = 0.05654866776461628;

  enum State : int32_t { kIdle = 0, kStarted = 1, kStopping = 2 };

  zeAudioOut();
  ~zeAudioOut() override;
  zeAudioOut(const zeAudioOut&) = delete;
  zeAudioOut& operator=(const zeAudioOut&) = delete;

  virtual int Init(const char* deviceId, int sampleRate, int channels);
  virtual void Start();
  virtual void Shutdown();
  virtual void Stop();

  // Started without the AudioOut thread: passes run only through RunPass (tests, headless tools).
  void StartWithoutThread();
  // One pass of the AudioOut thread; false when the device lock was busy and nothing was mixed.
  bool RunPass();
  // When the pass now running was due (GetTime's clock): the clients' clock anchor.
  double PassTime() const { return elapsed_.load(); }

  void SetDevice(const char* deviceId);
  int AddDevice(zeAudioOutDevice* device);
  void RemoveDevice(zeAudioOutDevice* device);
  bool HasDevice(zeAudioOutDevice* device);
  zeAudioClient* CreateClient(double duration, const char* name);
  void RemoveClient(zeAudioClient* client);
  double GetTime();
  void GetPeakLevels(double* out);
  void GetRMSLevels(double* out);
  static int FindAudioDevices(_audioDeviceInfo* records, int max);
  void MixToDevice(int slot, void* buffer, int channels, zeAudioOutputFormat format, int frames);
  // The lines of the statistics overlay, in drawing order, each with its indent in line heights.
  std::vector<std::pair<int, std::string>> StatsLines();
  // Draws those lines at (*x, *y) and moves *y below them and one blank line. Built with the
  // graphics layer (object/), which this folder may not use.
  void DrawStats(int* x, int* y, zeFont** font);

  // Commands toward the devices.
  void SetScale(int slot, double scale);
  void AdjustScale(int slot, double factor);
  void EnableTones(int slot, int physical, int count, const int* channels, int enable);
  void SetToneState(int slot, int physical, int count, const int* states);
  void EnableMute(int slot, int physical, int count, const int* channels, int enable);
  void SetMuteState(int slot, int physical, int count, const int* states);
  void SetV2PMapping(int slot, int channelCount, const _audioChannelRouting* routing);
  void SetDelay(int slot, double seconds);
  void MuteAll(int flag);
  bool HasSDIorNDIOutput(int* slot);

  int GetState() const { return state_.load(); }
  int GetChannelCount() const { return channelCount_; }
  int GetSampleRate() const { return sampleRate_; }
  int GetDeviceCount() const { return deviceCount_.load(); }
  zeAudioOutDevice* GetDevice(int slot);
  const std::string& GetDeviceName() const { return deviceName_; }
  int GetClientCount();
  // Passes the thread (or RunPass) has completed.
  int64_t GetPassCount() const { return passCount_.load(); }
  bool IsThreadRunning() const { return threadRunning_.load(); }
  double GetDelay(int slot) const { return slot >= 0 && slot < kMaxDevices ? delay_[slot] : 0.0; }
  double GetScale(int slot, int mixChannel) const { return scale_[slot][mixChannel]; }
  bool GetOutputTone(int slot, int channel) const { return outputTone_[slot][channel] != 0; }
  bool GetOutputMute(int slot, int channel) const { return outputMute_[slot][channel] != 0; }
  bool GetChannelTone(int channel) const { return channelTone_[channel].load() != 0; }
  bool GetChannelMute(int channel) const { return channelMute_[channel].load() != 0; }
  // The mix channels feeding an output channel of a slot, in order.
  std::vector<int> GetMap(int slot, int outputChannel) const;
  const double* GetMixBuffer() const { return mixBuffer_.data(); }

 private:
  struct DeviceRequest;
  void ThreadProc();
  bool RunPassDue(double due);
  void MixPass();
  void ApplyPendingRequests();
  void ApplyRequest(DeviceRequest& request);
  void ResetSlotSettings(int slot);
  void MoveSlotSettings(int from, int to);
  int WaitForRequest(const std::shared_ptr<DeviceRequest>& request);
  template <typename Command>
  void ForAddressedSlots(int slot, Command&& command);
  void SetFlagsFromList(uint8_t* flags, int size, int count, const int* channels, int enable);
  void SetFlagsFromStates(uint8_t* flags, int size, int count, const int* states);
  void SetChannelFlagsFromList(std::atomic<uint8_t>* flags, int count, const int* channels, int enable);
  void SetChannelFlagsFromStates(std::atomic<uint8_t>* flags, int count, const int* states);
  int AddressedChannels(int slot, int physical);
  void StopThread();
  void SettleClients();

  std::atomic<int32_t> state_{kIdle};
  zeCriticalSection clientLock_;
  std::string deviceName_ = "default";
  int32_t sampleRate_ = 48000;
  int32_t channelCount_ = 2;
  std::atomic<int32_t> running_{0};
  std::vector<zeAudioClient*> clients_;
  std::unique_ptr<zeThread> thread_;
  zeCriticalSection runLock_;
  zeCountingEvent started_;
  std::atomic<double> startTime_;
  std::atomic<double> elapsed_{0.0};
  double tonePhase_[kMaxDevices] = {};
  uint8_t outputMute_[kMaxDevices][kMaxOutputChannels] = {};
  uint8_t outputTone_[kMaxDevices][kMaxOutputChannels] = {};
  std::atomic<uint8_t> channelMute_[kMaxMixChannels] = {};
  std::atomic<uint8_t> channelTone_[kMaxMixChannels] = {};
  int32_t mapCount_[kMaxDevices][kMaxOutputChannels];
  int32_t map_[kMaxDevices][kMaxOutputChannels][kMaxMixChannels];
  zeLevelMeter<kMaxMixChannels> meter_;
  double scale_[kMaxDevices][kMaxMixChannels];
  std::vector<double> mixBuffer_;
  double delay_[kMaxDevices] = {};
  zeAudioOutDevice* devices_[kMaxDevices] = {};
  std::unique_ptr<zeAudioOutDevice> ownedDevice_;
  // Device list changes wait here for the thread, each with its own completion.
  std::vector<std::shared_ptr<DeviceRequest>> pending_;
  int32_t pendingAdds_ = 0;
  std::atomic<int32_t> deviceCount_{0};
  zeCriticalSection deviceLock_;
  zeCriticalSection pendingLock_;
  // The thread sleeps on these between passes; Stop wakes it.
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::mutex requestMutex_;
  std::condition_variable requestDone_;
  std::atomic<bool> threadRunning_{false};
  std::atomic<int64_t> passCount_{0};
};
