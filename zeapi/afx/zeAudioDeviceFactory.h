#pragma once
// The engine's audio device listing and factory: wave output devices first, then ASIO outputs.
#include <memory>
#include <string>

#include "zeapi/afx/zeAudioTypes.h"

class zeAudioOutDevice;

// A back end of further output devices (the ASIO drivers'), registered from a layer above: its
// listing, whether an identifier is its own, and its devices made from a listed record (not opened).
struct zeAudioOutBackEnd {
  int (*find)(_audioDeviceInfo* records, int max) = nullptr;
  bool (*owns)(const char* id) = nullptr;
  std::unique_ptr<zeAudioOutDevice> (*make)(const _audioDeviceInfo& record, void* owner) = nullptr;
};
void zeRegisterAudioOutBackEnd(const zeAudioOutBackEnd& backEnd);

// The number of output devices; with records, fills at most max of them.
int zeFindAudioOutDevices(_audioDeviceInfo* records, int max);
// The number of audio input devices; with records and max of at least 1, fills at most max of them.
int zeFindAudioInDevices(_audioDeviceInfo* records, int max);
// A wave device's record: one 48 kHz 16-bit format.
void zeDescribeWaveRecord(_audioDeviceInfo& record, const std::string& id, const std::string& name, int channels);
// The device whose record has this identifier (the first listed when none has), opened; null when
// it cannot be opened. A back end's identifier opens only the back end's device of that record.
std::unique_ptr<zeAudioOutDevice> zeCreateAudioOutDevice(const char* id, void* owner);
