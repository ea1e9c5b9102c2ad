#include "zeapi/afx/zeAudioDeviceFactory.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "zeapi/afx/zeAudioOutDeviceWaveOut.h"
#include "zeapi/afx/zeWinAudioDeviceUtils.h"
#include "zeapi/base/zeMessage.h"

namespace {

std::mutex s_backEndLock;
zeAudioOutBackEnd s_backEnd;

zeAudioOutBackEnd BackEnd() {
  std::lock_guard lock(s_backEndLock);
  return s_backEnd;
}

}  // namespace

void zeRegisterAudioOutBackEnd(const zeAudioOutBackEnd& backEnd) {
  std::lock_guard lock(s_backEndLock);
  s_backEnd = backEnd;
}

int zeFindAudioOutDevices(_audioDeviceInfo* records, int max) {
  const int wave = zeAudioOutDeviceWaveOut::FindDevices(records, max);
  const zeAudioOutBackEnd backEnd = BackEnd();
  if (!backEnd.find) return wave;
  const int room = records && max > wave ? max - wave : 0;
  return wave + backEnd.find(room > 0 ? records + wave : nullptr, room);
}

int zeFindAudioInDevices(_audioDeviceInfo* records, int max) {
  const int count = zeWinAudioDeviceUtils::GetWaveInDeviceCount();
  if (!records || max < 1) return count;
  int filled = 0;
  zeWinAudioDeviceUtils::EnumerateWaveInDevices(
      [&](const std::string& key, const std::string& name, const WAVEINCAPSW& caps) {
        if (filled < max) zeDescribeWaveRecord(records[filled++], key, name, caps.wChannels);
      });
  return count;
}

void zeDescribeWaveRecord(_audioDeviceInfo& record, const std::string& id, const std::string& name, int channels) {
  record = _audioDeviceInfo{};
  zeCopyText(record.id, id.c_str());
  zeCopyText(record.name, name.c_str());
  record.channelCount = channels;
  record.formatCount = 1;
  record.formats[0] = zeAudioFormat(48000, 16);
  record.deviceNumber = 0;
  record.deviceKind = kAudioDeviceWave;
}

std::unique_ptr<zeAudioOutDevice> zeCreateAudioOutDevice(const char* id, void* owner) {
  const std::string wanted = id ? id : "";
  const int count = zeFindAudioOutDevices(nullptr, 0);
  std::vector<_audioDeviceInfo> records(static_cast<size_t>(count > 0 ? count : 0));
  const int listed = records.empty() ? 0 : std::min(count, zeFindAudioOutDevices(records.data(), count));
  const zeAudioOutBackEnd backEnd = BackEnd();
  if (wanted.rfind("asio:", 0) == 0 || (backEnd.owns && backEnd.owns(wanted.c_str()))) {
    for (int i = 0; backEnd.make && i < listed; ++i) {
      if (wanted != records[i].id) continue;
      std::unique_ptr<zeAudioOutDevice> device = backEnd.make(records[i], owner);
      if (device && device->Open()) return device;
      return nullptr;
    }
    zeMessage(kMessageTypeWarning, "No ASIO driver to open %s", wanted.c_str());
    return nullptr;
  }
  if (listed <= 0) return nullptr;
  const _audioDeviceInfo* record = &records[0];
  for (int i = 0; i < listed; ++i) {
    if (wanted == records[i].id) {
      record = &records[i];
      break;
    }
  }
  auto device = std::make_unique<zeAudioOutDeviceWaveOut>(*record, owner);
  if (!device->Open()) return nullptr;
  return device;
}
