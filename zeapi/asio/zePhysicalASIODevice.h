#pragma once
// The engine's single owner of one installed ASIO driver (the platform's virtual drivers here). A
// table of 16 entries, one per listed driver; each binds up to 8 logical outputs and 8 logical
// inputs, starts the driver with the first binding and runs one audio thread per started driver:
// it sums the running outputs into a block and queues it; it takes the input blocks from a second
// queue and hands them to every running input. The queues carry interleaved floats; the driver's
// callback moves whole blocks between the queues and the driver's halves, converting to and from the
// driver's sample type as it (de)interleaves (one pass each way). The thread restarts the driver
// when asked and ends when the last logical device goes.
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "platform/audio/AsioDriver.h"
#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/asio/zeASIOFormat.h"
#include "zeapi/base/zeCriticalSection.h"

class zeAudioOutDeviceASIO;
class zeAudioInDeviceASIO;
class zeBufferQueue;
class zeThread;

namespace ASIO {
// Told when a driver has started, with the input record that now holds the driver's channels.
class IASIOInputFinder {
 public:
  virtual void DeviceStarted(const _audioDeviceInfo& record) = 0;
  virtual ~IASIOInputFinder() = default;
};
}  // namespace ASIO

class zePhysicalASIODevice {
 public:
  static constexpr int kMaxDevices = 16;
  static constexpr int kMaxLogical = 8;
  static constexpr int kMaxChannels = 64;
  static constexpr int kBufferRecords = 128;
  static constexpr int kSampleRate = 48000;

  zePhysicalASIODevice() = default;
  ~zePhysicalASIODevice();
  zePhysicalASIODevice(const zePhysicalASIODevice&) = delete;
  zePhysicalASIODevice& operator=(const zePhysicalASIODevice&) = delete;

  // Both run the registry scan once per process and return the number of listed drivers; with
  // records and max above 0 they copy the first min(max, count) records.
  static int GetOutputDevices(_audioDeviceInfo* out, int max);
  static int GetInputDevices(_audioDeviceInfo* out, int max);
  static bool IsASIODeviceID(const char* id);
  static void SetInputFinder(ASIO::IASIOInputFinder* finder);

  static bool InitializeOutputDevice(zeAudioOutDeviceASIO* device, int deviceIndex);
  static void StartOutputDevice(zeAudioOutDeviceASIO* device, int deviceIndex);
  static void StopOutputDevice(zeAudioOutDeviceASIO* device, int deviceIndex);
  static void ShutdownOutputDevice(zeAudioOutDeviceASIO* device, int deviceIndex);
  static bool InitializeInputDevice(zeAudioInDeviceASIO* device, const std::string& id, int* deviceIndex);
  static void StartInputDevice(zeAudioInDeviceASIO* device, int deviceIndex);
  static void StopInputDevice(zeAudioInDeviceASIO* device, int deviceIndex);
  static void ShutdownInputDevice(zeAudioInDeviceASIO* device, int deviceIndex);
  static void DestroyPhysicalDevice(zePhysicalASIODevice* device);

  // Tests: the table entry (null outside 0 to 15), and a fresh scan at the next listing (every
  // entry must be unbound).
  static zePhysicalASIODevice* Entry(int deviceIndex);
  static void RescanForTests();

  bool HasDriver() const { return driver_.load() != nullptr; }
  bool HasThread() const { return audioThread_ != nullptr; }
  bool IsRunning() const { return running_.load(); }
  bool ResetRequested() const { return resetRequested_.load(); }
  int GetBufferFrames() const { return bufferFrames_; }
  int GetQueueDepth() const { return depth_; }
  uint8_t GetOutputRunning() const { return outputRunning_; }
  uint8_t GetInputRunning() const { return inputRunning_; }
  const _audioDeviceInfo& GetOutputInfo() const { return outputInfo_; }
  const _audioDeviceInfo& GetInputInfo() const { return inputInfo_; }

  // The driver callbacks of this entry.
  void OnBufferSwitch(long index);
  void OnSampleRateDidChange(double rate);
  long OnASIOMessage(long selector, long value);

 private:
  template <int K>
  friend struct zeASIOCallbackSet;

  static void ScanRegistry();
  static int CopyRecords(_audioDeviceInfo* out, int max, bool inputs);
  bool StartAudioThread();
  bool CreatePhysicalDevice();
  void StopAudioThreadIfUnused();
  static void AudioThreadProc(void* argument);
  void AwaitSilentSwitch();
  void MixOutput();
  void DeliverInput();
  const char* Name() const { return outputInfo_.name; }
  int Index() const;

  zeCriticalSection lock_;
  zeAudioOutDeviceASIO* outputDevices_[kMaxLogical] = {};
  zeAudioInDeviceASIO* inputDevices_[kMaxLogical] = {};
  tavplatform::audio::asio::BufferInfo bufferInfos_[kBufferRecords] = {};
  std::unique_ptr<zeBufferQueue> outputQueue_;
  std::unique_ptr<uint8_t[]> outputBlocks_;
  std::unique_ptr<float[]> mixScratch_;
  std::unique_ptr<zeBufferQueue> inputQueue_;
  std::unique_ptr<uint8_t[]> inputBlocks_;
  std::unique_ptr<zeThread> audioThread_;
  std::promise<bool> startResult_;
  std::atomic<bool> running_{false};
  std::atomic<bool> resetRequested_{false};
  // Buffers the callbacks played silent because a reset was pending.
  std::atomic<int64_t> silentSwitches_{0};
  int32_t bufferFrames_ = 0;
  _audioDeviceInfo outputInfo_;
  _audioDeviceInfo inputInfo_;
  float sampleScale_ = 1.0f;
  uint32_t sampleShift_ = 0;
  bool littleEndian_ = false;
  std::atomic<tavplatform::audio::asio::IASIO*> driver_{nullptr};
  uint8_t outputRunning_ = 0;
  uint8_t inputRunning_ = 0;
  // What the callbacks read besides the above, fixed while the driver runs.
  int32_t depth_ = 0;
  int32_t outputs_ = 0;
  int32_t inputs_ = 0;
  int32_t sampleBytes_ = 0;
  zeASIOFormat format_;
};
