#pragma once
// The engine's audio device listing and factory: wave output devices first, then ASIO outputs.
#include <memory>

#include "zeapi/afx/zeAudioTypes.h"

class zeAudioOutDevice;

// The number of output devices; with records, fills at most max of them.
int zeFindAudioOutDevices(_audioDeviceInfo* records, int max);
// The device whose record has this identifier (the first listed when none has), opened; null when
// it cannot be opened.
std::unique_ptr<zeAudioOutDevice> zeCreateAudioOutDevice(const char* id, void* owner);
