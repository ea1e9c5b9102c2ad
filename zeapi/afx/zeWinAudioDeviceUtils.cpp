#include "zeapi/afx/zeWinAudioDeviceUtils.h"

#include <cwctype>
#include <unordered_map>

#include "platform/audio/AudioEndpoints.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"

namespace eps = tavplatform::audio;

namespace {

constexpr int kStateMask = eps::kEndpointActive | eps::kEndpointDisabled | eps::kEndpointUnplugged;
constexpr int kProductNameUnits = 31;

template <typename Caps>
void FillCaps(const eps::WaveDevice& device, Caps* caps) {
  *caps = Caps{};
  const std::u16string name = ze::ToWide(device.productName);
  for (size_t i = 0; i < name.size() && i < kProductNameUnits; ++i) caps->szPname[i] = name[i];
  caps->wChannels = static_cast<uint16_t>(device.channels);
}

char16_t Lower(char16_t unit) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(unit))); }

template <typename Caps>
bool GetDeviceID(eps::Flow flow, int index, std::string& key, Caps* caps) {
  const auto device = eps::AudioEndpoints::Instance().GetWaveDevice(flow, index);
  if (!device || device->instanceId.empty()) return false;
  key = zeWinAudioDeviceUtils::MakeEndpointKey(ze::ToWide(device->instanceId));
  if (caps) FillCaps(*device, caps);
  return true;
}

template <typename Caps, typename Callback>
void EnumerateWaveDevices(eps::Flow flow, const Callback& callback) {
  std::unordered_map<std::string, std::string> endpoints;
  zeWinAudioDeviceUtils::EnumerateEndpoints(static_cast<int>(flow), [&](const std::string& key, const std::string& name) {
    endpoints.emplace(key, name);
  });
  const int count = eps::AudioEndpoints::Instance().WaveDeviceCount(flow);
  for (int index = 0; index < count; ++index) {
    std::string key;
    Caps caps;
    if (!GetDeviceID(flow, index, key, &caps)) continue;
    const auto found = endpoints.find(key);
    if (found != endpoints.end()) callback(key, found->second, caps);
  }
}

// The product name matches when the identifier equals it, ignoring case, over at most 31 units.
bool ProductNameMatches(const char16_t* productName, const std::u16string& id) {
  for (int i = 0; i < kProductNameUnits; ++i) {
    const char16_t a = Lower(i < static_cast<int>(id.size()) ? id[i] : u'\0');
    const char16_t b = Lower(productName[i]);
    if (a != b) return false;
    if (a == u'\0') return true;
  }
  return true;
}

template <typename Caps>
bool FindDevice(eps::Flow flow, const std::string& id, int* index, Caps* caps) {
  const int count = eps::AudioEndpoints::Instance().WaveDeviceCount(flow);
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i) {
    std::string key;
    if (GetDeviceID<Caps>(flow, i, key, nullptr) && key == id) found = i;
  }
  if (found < 0) {
    const std::u16string wide = ze::ToWide(id);
    for (int i = 0; i < count && found < 0; ++i) {
      const auto device = eps::AudioEndpoints::Instance().GetWaveDevice(flow, i);
      if (!device) continue;
      Caps probe;
      FillCaps(*device, &probe);
      if (ProductNameMatches(probe.szPname, wide)) found = i;
    }
  }
  if (found < 0) return false;
  if (index) *index = found;
  if (caps) {
    const auto device = eps::AudioEndpoints::Instance().GetWaveDevice(flow, found);
    if (device) FillCaps(*device, caps);
  }
  return true;
}

}  // namespace

std::string zeWinAudioDeviceUtils::MakeEndpointKey(const std::u16string& id) {
  std::u16string key = u"mmdevice:";
  for (char16_t unit : id) {
    if (unit == u'\0') break;
    key.push_back(Lower(unit));
  }
  return ze::ToUTF8(key);
}

void zeWinAudioDeviceUtils::EnumerateEndpoints(int flow, const EndpointCallback& callback) {
  int32_t error = 0;
  const auto endpoints =
      eps::AudioEndpoints::Instance().Enumerate(flow == 1 ? eps::Flow::kCapture : eps::Flow::kRender, kStateMask, &error);
  if (error != 0) {
    zeMessage(kMessageTypeInfo, "EnumAudioEndpoints failed (Unknown error 0x%0X)", static_cast<unsigned>(error));
    return;
  }
  for (const eps::Endpoint& endpoint : endpoints) {
    callback(MakeEndpointKey(ze::ToWide(endpoint.id)), endpoint.nameReadable ? endpoint.friendlyName : std::string());
  }
}

void zeWinAudioDeviceUtils::EnumerateWaveOutDevices(const OutCallback& callback) {
  EnumerateWaveDevices<WAVEOUTCAPSW>(eps::Flow::kRender, callback);
}

void zeWinAudioDeviceUtils::EnumerateWaveInDevices(const InCallback& callback) {
  EnumerateWaveDevices<WAVEINCAPSW>(eps::Flow::kCapture, callback);
}

int zeWinAudioDeviceUtils::GetWaveOutDeviceCount() {
  int count = 0;
  EnumerateWaveOutDevices([&](const std::string&, const std::string&, const WAVEOUTCAPSW&) { ++count; });
  return count;
}

int zeWinAudioDeviceUtils::GetWaveInDeviceCount() {
  int count = 0;
  EnumerateWaveInDevices([&](const std::string&, const std::string&, const WAVEINCAPSW&) { ++count; });
  return count;
}

bool zeWinAudioDeviceUtils::GetWaveOutDeviceID(int index, std::string& key, WAVEOUTCAPSW* caps) {
  return GetDeviceID(eps::Flow::kRender, index, key, caps);
}

bool zeWinAudioDeviceUtils::GetWaveInDeviceID(int index, std::string& key, WAVEINCAPSW* caps) {
  return GetDeviceID(eps::Flow::kCapture, index, key, caps);
}

bool zeWinAudioDeviceUtils::FindWaveOutDevice(const char* id, int* index, WAVEOUTCAPSW* caps) {
  return FindDevice(eps::Flow::kRender, id ? std::string(id) : std::string(), index, caps);
}

bool zeWinAudioDeviceUtils::FindWaveInDevice(const std::string& id, int* index, WAVEINCAPSW* caps) {
  return FindDevice(eps::Flow::kCapture, id, index, caps);
}

bool zeWinAudioDeviceUtils::GetMapperCaps(WAVEOUTCAPSW* caps) {
  eps::WaveDevice mapper{"Microsoft Sound Mapper", "", eps::AudioEndpoints::Instance().MapperChannels(eps::Flow::kRender), ""};
  FillCaps(mapper, caps);
  return true;
}
