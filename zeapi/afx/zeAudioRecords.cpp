#include <cstring>

#include "zeapi/afx/zeAudioTypes.h"

// Out of line and exported: TavCore constructs these through the library and relies on their bytes.
zeAudioFormat::zeAudioFormat() : sampleRate(44100), bitsPerSample(16) {}

_audioDeviceInfo::_audioDeviceInfo() : id{}, name{}, channelCount(2), formatCount(1), channelNames{}, deviceNumber(0), deviceKind(0) {}

_audioChannelInfo::_audioChannelInfo() : level(1.0f), delay(0.0f), outputCount(0), outputs{} {}

_audioChannelRouting::_audioChannelRouting() : count(0), channels{} {}

_audioRoutingInfo::_audioRoutingInfo() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
