#pragma once
// The machine's audio endpoints, virtual: render and capture endpoints (identifier, friendly name,
// state) and the wave devices that belong to them, in wave index order (product name of at most 31
// characters, function instance identifier, channels). By default one stereo endpoint per flow.
// Tests add, unplug and replug devices and make enumerations or opens fail.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavplatform::audio {

enum class Flow : int { kRender = 0, kCapture = 1 };

// Endpoint states, as bits of a state mask.
enum EndpointState : int {
  kEndpointActive = 1,
  kEndpointDisabled = 2,
  kEndpointNotPresent = 4,
  kEndpointUnplugged = 8,
};

struct Endpoint {
  std::string id;
  std::string friendlyName;
  int state = kEndpointActive;
  // False plays an endpoint whose name property cannot be read.
  bool nameReadable = true;
};

struct WaveDevice {
  std::string productName;  // at most 31 characters
  std::string instanceId;   // the endpoint's identifier; empty when the driver cannot tell it
  int channels = 2;
  std::string sourcePath;   // what a capture device plays (a WAV file); empty: see WaveIn
};

// Everything a test sets up about one device: its endpoint and, while plugged in, its wave device.
struct DeviceSpec {
  Flow flow = Flow::kRender;
  std::string endpointId;
  std::string friendlyName;
  std::string productName;
  int channels = 2;
  bool hasInstanceId = true;
  bool hasEndpoint = true;
  bool hasWaveDevice = true;
  // Capture devices: the WAV file they play; empty takes the file the source setting names.
  std::string sourcePath;
};

class AudioEndpoints {
 public:
  static constexpr size_t kMaxProductName = 31;

  static AudioEndpoints& Instance();

  // Back to one stereo device per flow, no failures armed.
  void Reset();
  // Appends a device at the end of its flow's wave order.
  void Add(const DeviceSpec& spec);
  void Clear(Flow flow);
  // An unplugged device keeps its endpoint (state unplugged) and loses its wave index; replugged, it
  // comes back at the end of the wave order.
  bool Unplug(Flow flow, const std::string& endpointId);
  bool Replug(Flow flow, const std::string& endpointId);
  // The next endpoint enumerations fail with this code (0 ends the failure).
  void FailEnumeration(int32_t code);
  // The next wave-out open of any device fails.
  void FailNextWaveOutOpen();

  // The endpoints of a flow whose state is in the mask, or the failure code.
  std::vector<Endpoint> Enumerate(Flow flow, int stateMask, int32_t* error);
  int WaveDeviceCount(Flow flow);
  std::optional<WaveDevice> GetWaveDevice(Flow flow, int index);
  // The wave mapper's channel count: the first wave device's, else 2.
  int MapperChannels(Flow flow);
  bool TakeWaveOutOpenFailure();

 private:
  AudioEndpoints();
  struct Entry {
    DeviceSpec spec;
    bool plugged = true;
    uint64_t order = 0;
  };
  std::vector<const Entry*> WaveOrder(Flow flow) const;

  std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t nextOrder_ = 0;
  int32_t enumerationFailure_ = 0;
  bool failNextOpen_ = false;
};

}  // namespace tavplatform::audio
