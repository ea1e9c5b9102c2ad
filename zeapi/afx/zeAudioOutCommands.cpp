// The per-device commands of zeAudioOut: gains, tones, mutes, channel mapping and delay. Each holds
// the device lock so a change never lands in the middle of a pass.
#include <algorithm>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/base/zeMessage.h"

namespace {

bool IsGroupKind(int kind) { return kind == kAudioDeviceSDI || kind == kAudioDeviceNDI; }

// The host's arrays come with their counts; a missing array with a count is the host's mistake.
bool CheckList(const char* command, int count, const void* list) {
  if (count > 0 && !list) {
    zeMessage(kMessageTypeWarning, "%s: no list for %d channels, nothing changed", command, count);
    return false;
  }
  return true;
}

}  // namespace

template <typename Command>
void zeAudioOut::ForAddressedSlots(int slot, Command&& command) {
  deviceLock_.Lock();
  const int count = deviceCount_.load();
  if (slot >= 0 && slot < count && devices_[slot]) {
    if (!IsGroupKind(devices_[slot]->GetDeviceInfo()->deviceKind)) {
      command(slot);
    } else {
      for (int s = 0; s < count; ++s) {
        if (devices_[s] && IsGroupKind(devices_[s]->GetDeviceInfo()->deviceKind)) command(s);
      }
    }
  }
  deviceLock_.Unlock();
}

int zeAudioOut::AddressedChannels(int slot, int physical) {
  if (!physical) return channelCount_;
  return std::clamp(devices_[slot]->GetChannels(), 0, static_cast<int>(kMaxOutputChannels));
}

void zeAudioOut::SetFlagsFromList(uint8_t* flags, int size, int count, const int* channels, int enable) {
  const int listed = std::clamp(count, 0, size);
  for (int c = 0; c < size; ++c) flags[c] = enable != 0 && std::find(channels, channels + listed, c) != channels + listed;
}

void zeAudioOut::SetFlagsFromStates(uint8_t* flags, int size, int count, const int* states) {
  for (int c = 0; c < size; ++c) flags[c] = c < count && states[c] != 0;
}

void zeAudioOut::SetChannelFlagsFromList(std::atomic<uint8_t>* flags, int count, const int* channels, int enable) {
  uint8_t values[kMaxMixChannels];
  SetFlagsFromList(values, channelCount_, count, channels, enable);
  for (int c = 0; c < channelCount_; ++c) flags[c].store(values[c]);
}

void zeAudioOut::SetChannelFlagsFromStates(std::atomic<uint8_t>* flags, int count, const int* states) {
  uint8_t values[kMaxMixChannels];
  SetFlagsFromStates(values, channelCount_, count, states);
  for (int c = 0; c < channelCount_; ++c) flags[c].store(values[c]);
}

void zeAudioOut::SetScale(int slot, double scale) {
  ForAddressedSlots(slot, [&](int s) { std::fill(std::begin(scale_[s]), std::end(scale_[s]), scale); });
}

void zeAudioOut::AdjustScale(int slot, double factor) {
  ForAddressedSlots(slot, [&](int s) {
    for (double& value : scale_[s]) value *= factor;
  });
}

void zeAudioOut::EnableTones(int slot, int physical, int count, const int* channels, int enable) {
  if (!CheckList("EnableTones", count, channels)) return;
  ForAddressedSlots(slot, [&](int s) {
    if (physical) {
      SetFlagsFromList(outputTone_[s], AddressedChannels(s, physical), count, channels, enable);
    } else {
      SetChannelFlagsFromList(channelTone_, count, channels, enable);
    }
  });
}

void zeAudioOut::SetToneState(int slot, int physical, int count, const int* states) {
  if (!CheckList("SetToneState", count, states)) return;
  ForAddressedSlots(slot, [&](int s) {
    if (physical) {
      SetFlagsFromStates(outputTone_[s], AddressedChannels(s, physical), count, states);
    } else {
      SetChannelFlagsFromStates(channelTone_, count, states);
    }
  });
}

void zeAudioOut::EnableMute(int slot, int physical, int count, const int* channels, int enable) {
  if (!CheckList("EnableMute", count, channels)) return;
  ForAddressedSlots(slot, [&](int s) {
    if (physical) {
      SetFlagsFromList(outputMute_[s], AddressedChannels(s, physical), count, channels, enable);
    } else {
      SetChannelFlagsFromList(channelMute_, count, channels, enable);
    }
  });
}

void zeAudioOut::SetMuteState(int slot, int physical, int count, const int* states) {
  if (!CheckList("SetMuteState", count, states)) return;
  ForAddressedSlots(slot, [&](int s) {
    if (physical) {
      SetFlagsFromStates(outputMute_[s], AddressedChannels(s, physical), count, states);
    } else {
      SetChannelFlagsFromStates(channelMute_, count, states);
    }
  });
}

void zeAudioOut::SetV2PMapping(int slot, int channelCount, const _audioChannelRouting* routing) {
  if (channelCount < 0 || channelCount > kMaxMixChannels) {
    zeMessage(kMessageTypeError, "SetV2PMapping:Error - channelCount=%d", channelCount);
    return;
  }
  if (!CheckList("SetV2PMapping", channelCount, routing)) return;
  ForAddressedSlots(slot, [&](int s) {
    std::fill(std::begin(mapCount_[s]), std::end(mapCount_[s]), 0);
    for (int i = 0; i < channelCount; ++i) {
      const _audioChannelRouting& record = routing[i];
      if (record.count < 1 || record.count > kMaxOutputChannels) continue;
      for (int j = 0; j < record.count; ++j) {
        const int o = record.channels[j];
        // Outputs the device cannot have, and more entries than an output's list holds, are dropped.
        if (o < 0 || o >= kMaxOutputChannels || mapCount_[s][o] >= kMaxMixChannels) continue;
        map_[s][o][mapCount_[s][o]++] = i;
      }
    }
  });
}

void zeAudioOut::SetDelay(int slot, double seconds) {
  ForAddressedSlots(slot, [&](int s) {
    if (seconds == delay_[s]) return;
    delay_[s] = seconds;
    if (devices_[s]) devices_[s]->SetDelay(seconds);
  });
}

void zeAudioOut::MuteAll(int flag) {
  for (int c = 0; c < channelCount_; ++c) channelMute_[c].store(flag != 0);
}

bool zeAudioOut::HasSDIorNDIOutput(int* slot) {
  deviceLock_.Lock();
  bool found = false;
  for (int s = 0; s < deviceCount_.load() && !found; ++s) {
    if (devices_[s] && IsGroupKind(devices_[s]->GetDeviceInfo()->deviceKind)) {
      found = true;
      if (slot) *slot = s;
    }
  }
  deviceLock_.Unlock();
  return found;
}
