#pragma once
// Virtual ASIO drivers, written from the engine's call list: the registry's SOFTWARE\ASIO listing
// (subkey, class identifier text, description), the class-identifier parse, creation by class
// identifier, and the driver object. A driver presents input and output channels of any sample type
// (mixed types too) and a preferred buffer size; once started it switches buffers on a thread of its
// own every buffer / 48000 s of the platform clock: before each switch the inputs' half is filled
// from a WAV file (see WavSource), after it the outputs' half goes to the sink (TAV_AUDIO_SINK, a
// 32-bit float WAV file "asio-<n>.wav" per start) and to a record tests read.
// The set comes from TAV_ASIO_DRIVERS (";"-separated drivers of ","-separated key=value fields:
// name, in, out, type, frames, clsid, source) or from tests, which also arm failures at each
// creation step, a leftover reference, and send reset or resync requests and rate changes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WavSink.h"
#include "platform/audio/WavSource.h"

namespace tavplatform::audio::asio {

using ASIOError = int32_t;
inline constexpr ASIOError kASEOk = 0;
inline constexpr ASIOError kASENotPresent = -1000;
inline constexpr ASIOError kASEHWMalfunction = -999;
inline constexpr ASIOError kASEInvalidMode = -997;
inline constexpr ASIOError kASENoClock = -995;
// What creating an unknown class answers (REGDB_E_CLASSNOTREG).
inline constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u);
inline constexpr const char* kDriversVariable = "TAV_ASIO_DRIVERS";

struct ChannelInfo {
  int32_t channel = 0;
  bool isInput = false;
  bool isActive = false;
  int32_t channelGroup = 0;
  int32_t type = 0;
  char name[32] = {};
};

struct BufferInfo {
  bool isInput = false;
  int32_t channelNum = 0;
  void* buffers[2] = {nullptr, nullptr};
};

struct Callbacks {
  void (*bufferSwitch)(long index, bool directProcess);
  void (*sampleRateDidChange)(double rate);
  long (*asioMessage)(long selector, long value, void* message, double* opt);
  void* (*bufferSwitchTimeInfo)(void* params, long index, bool directProcess);
};

class IASIO {
 public:
  virtual bool init(void* systemHandle) = 0;
  virtual ASIOError getChannels(long* inputs, long* outputs) = 0;
  virtual ASIOError getChannelInfo(ChannelInfo* info) = 0;
  virtual ASIOError setSampleRate(double rate) = 0;
  virtual ASIOError getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) = 0;
  virtual ASIOError createBuffers(BufferInfo* infos, long count, long frames, Callbacks* callbacks) = 0;
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError outputReady() = 0;
  virtual unsigned long AddRef() = 0;
  // The references left.
  virtual unsigned long Release() = 0;

 protected:
  virtual ~IASIO() = default;
};

struct Guid {
  uint8_t bytes[16] = {};
  bool operator==(const Guid&) const = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hex digits of either case.
bool ParseClsid(const std::string& text, Guid* out);

// The call a driver fails at when armed.
enum class Step { kNone, kCreate, kInit, kGetChannels, kChannelInfo, kSetSampleRate, kGetBufferSize, kCreateBuffers, kStart };

struct DriverSpec {
  std::string description;
  // The class identifier as the registry holds it; empty: one made from the driver's position.
  std::string clsid;
  // Registry values that are missing.
  bool hasClsid = true;
  bool hasDescription = true;
  int inputs = 2;
  int outputs = 2;
  int32_t sampleType = 18;
  // When set, the last input channel reports this type instead (a driver of mixed types).
  int32_t lastInputType = -1;
  long preferredFrames = 480;
  Step fail = Step::kNone;
  // References the driver keeps after the engine's last Release.
  int leftoverReferences = 0;
  // The WAV file the inputs play (file channel c on input c); empty: TAV_AUDIO_SOURCE's
  // "<folder>/<description>.wav".
  std::string sourcePath;
};

class VirtualDriver;

// The registry key "SOFTWARE\ASIO": one subkey per driver, with the string values "CLSID" and
// "Description" when present.
struct RegistryKey {
  std::string name;
  std::optional<std::string> clsid;
  std::optional<std::string> description;
};

class Drivers {
 public:
  // The installed set replaces the setting's (empty: the key "SOFTWARE\ASIO" is there, with no
  // subkey); drivers created before stay alive until Reset.
  static void Install(const std::vector<DriverSpec>& drivers);
  // Back to the setting (no key at all without it); forgets every created driver, stopping any
  // still started.
  static void Reset();
  // Null when there is no "SOFTWARE\ASIO" key.
  static std::optional<std::vector<RegistryKey>> ReadRegistry();
  // The COM creation: 0 with a driver holding one reference, or a failure code.
  static int32_t CreateInstance(const Guid& clsid, IASIO** out);
  // The system's text for a creation failure code.
  static std::string ErrorText(int32_t code);
  // The driver created last for this description, or null.
  static std::shared_ptr<VirtualDriver> Latest(const std::string& description);
  // Drivers of this description created so far.
  static int CreatedCount(const std::string& description);
};

class VirtualDriver final : public IASIO {
 public:
  explicit VirtualDriver(const DriverSpec& spec);
  ~VirtualDriver() override;

  bool init(void* systemHandle) override;
  ASIOError getChannels(long* inputs, long* outputs) override;
  ASIOError getChannelInfo(ChannelInfo* info) override;
  ASIOError setSampleRate(double rate) override;
  ASIOError getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) override;
  ASIOError createBuffers(BufferInfo* infos, long count, long frames, Callbacks* callbacks) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError disposeBuffers() override;
  ASIOError outputReady() override;
  unsigned long AddRef() override;
  unsigned long Release() override;

  // What the driver's hardware does; each calls the host's callback on the calling thread.
  long SendMessage(long selector, long value);
  void ChangeSampleRate(double rate);

  const DriverSpec& Spec() const { return spec_; }
  bool Started();
  bool Disposed();
  // Buffer switches done since the driver was started last.
  int64_t Switches();
  int64_t OutputReadyCalls() const { return outputReady_.load(); }
  unsigned long References() const { return references_.load(); }
  // The output frames played since the driver was created (the first minute), decoded, interleaved.
  std::vector<float> Played();
  int PlayedChannels() const { return spec_.outputs; }
  const std::string& SinkPath() const { return sink_.Path(); }
  double SampleRate() const { return rate_; }
  int32_t TypeOf(bool input, int channel) const;

 private:
  struct Channel {
    bool isInput = false;
    int channel = 0;
    int32_t type = 0;
    std::vector<uint8_t> halves[2];
  };
  void Run();
  void SwitchBuffers(int half);

  const DriverSpec spec_;
  std::atomic<unsigned long> references_{1};
  std::atomic<int64_t> outputReady_{0};
  double rate_ = 44100.0;
  bool initialised_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Channel> channels_;
  long frames_ = 0;
  Callbacks callbacks_{};
  bool haveCallbacks_ = false;
  bool started_ = false;
  bool stopping_ = false;
  int64_t switches_ = 0;
  std::vector<float> played_;
  WavSource source_;
  WavSink sink_;
  std::thread thread_;
};

// Bytes of one sample of a type; 0 for a type no virtual driver plays.
int SampleBytes(int32_t type);
// The driver's encoding of x in -1..1 (rounded, saturated) and back.
void EncodeSample(double x, int32_t type, uint8_t* out);
double DecodeSample(const uint8_t* in, int32_t type);

}  // namespace tavplatform::audio::asio
