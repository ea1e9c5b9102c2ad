#pragma once
// Wave devices joined with their endpoints: every wave device is identified by the key of the
// endpoint it belongs to ("mmdevice:" + the lower-cased endpoint identifier) and named with that
// endpoint's friendly name, while its wave index and capabilities stay at hand for opening it.
// Nothing is cached: every call asks the endpoints afresh.
#include <cstdint>
#include <functional>
#include <string>

// The capabilities of a wave device: product name (at most 31 characters) and channels.
struct WAVEOUTCAPSW {
  char16_t szPname[32] = {};
  uint16_t wChannels = 0;
};
struct WAVEINCAPSW {
  char16_t szPname[32] = {};
  uint16_t wChannels = 0;
};

class zeWinAudioDeviceUtils {
 public:
  using OutCallback = std::function<void(const std::string& key, const std::string& name, const WAVEOUTCAPSW& caps)>;
  using InCallback = std::function<void(const std::string& key, const std::string& name, const WAVEINCAPSW& caps)>;
  using EndpointCallback = std::function<void(const std::string& key, const std::string& name)>;

  static int GetWaveOutDeviceCount();
  static void EnumerateWaveOutDevices(const OutCallback& callback);
  static int GetWaveInDeviceCount();
  static void EnumerateWaveInDevices(const InCallback& callback);
  // flow 0 render, 1 capture.
  static void EnumerateEndpoints(int flow, const EndpointCallback& callback);
  static bool GetWaveOutDeviceID(int index, std::string& key, WAVEOUTCAPSW* caps);
  static bool GetWaveInDeviceID(int index, std::string& key, WAVEINCAPSW* caps);
  static bool FindWaveOutDevice(const char* id, int* index, WAVEOUTCAPSW* caps);
  static bool FindWaveInDevice(const std::string& id, int* index, WAVEINCAPSW* caps);
  static std::string MakeEndpointKey(const std::u16string& id);
  // The wave mapper's capabilities (index -1).
  static bool GetMapperCaps(WAVEOUTCAPSW* caps);
};
