#pragma once
// The virtual audio device through which an output that carries sound (NDI, SDI) takes its part of
// the engine's mix: one 48 kHz format of 32 bits, "Channel 1" to "Channel 16", device id 0x1234.
#include <memory>

#include "zeapi/afx/zeAudioOutDevice.h"

class zeOutputAudioDevice : public zeAudioOutDevice {
 public:
  zeOutputAudioDevice(const char* name, int channels, int32_t kind, zeAudioOutputFormat format, void* owner);
};

// Made and attached to the mixer; null without a mixer.
std::unique_ptr<zeOutputAudioDevice> AttachOutputAudioDevice(class zeAudioOut* mixer, const char* name, int channels,
                                                             int32_t kind, zeAudioOutputFormat format, void* owner);
