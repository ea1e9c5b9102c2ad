#include "zeapi/asio/zeASIOBackEnd.h"

#include <memory>
#include <mutex>
#include <vector>

#include "zeapi/afx/zeAudioDeviceFactory.h"
#include "zeapi/asio/zeAudioInDeviceASIO.h"
#include "zeapi/asio/zeAudioOutDeviceASIO.h"
#include "zeapi/base/zeMessage.h"

namespace ASIO {

InputFinder::InputFinder(IInputFinder& finder) : finder_(finder) {
  zePhysicalASIODevice::SetInputFinder(this);
}

InputFinder::~InputFinder() { zePhysicalASIODevice::SetInputFinder(nullptr); }

void InputFinder::Find() {
  const int count = zePhysicalASIODevice::GetInputDevices(nullptr, 0);
  if (count <= 0) return;
  std::vector<_audioDeviceInfo> records(static_cast<size_t>(count));
  zePhysicalASIODevice::GetInputDevices(records.data(), count);
  for (const _audioDeviceInfo& record : records) {
    zeBaseInput* listed = finder_.FindInput(record.id);
    if (listed) {
      if (!listed->IsAvailable()) finder_.AddInput(listed, false);
      continue;
    }
    auto* descriptor = new zeBaseInput(kInputASIO);
    descriptor->SetUUID(record.id);
    descriptor->SetName(record.name);
    zeAudioFormat format(48000, 32);
    format.isFloat = 1;
    descriptor->SetAudioDescription(record.channelCount, format);
    if (finder_.AddInput(descriptor, true)) {
      zeMessage(kMessageTypeInfo, "Added ASIO \"%s\" input audio device (ID:%s)", record.name, record.id);
    } else {
      delete descriptor;
    }
  }
}

void InputFinder::DeviceStarted(const _audioDeviceInfo& record) {
  zeBaseInput* listed = finder_.FindInput(record.id);
  if (listed) listed->SetAudioDescription(record.channelCount, listed->GetAudioFormat(0));
}

}  // namespace ASIO

namespace {

std::unique_ptr<zeAudioOutDevice> MakeASIOOutput(const _audioDeviceInfo& record, void* owner) {
  return std::make_unique<zeAudioOutDeviceASIO>(record, owner);
}

zeAudioInDevice* MakeASIOInput() { return new zeAudioInDeviceASIO(); }

// Loading the library registers the back end.
[[maybe_unused]] const bool s_asioRegistered = (zeRegisterASIOBackEnd(), true);

}  // namespace

void zeRegisterASIOBackEnd() {
  static std::once_flag once;
  std::call_once(once, [] {
    zeAudioOutBackEnd backEnd;
    backEnd.find = &zePhysicalASIODevice::GetOutputDevices;
    backEnd.owns = &zePhysicalASIODevice::IsASIODeviceID;
    backEnd.make = &MakeASIOOutput;
    zeRegisterAudioOutBackEnd(backEnd);
    zeAudioInDevice::RegisterKind(kInputASIO, &MakeASIOInput);
    zeInputFinder::RegisterDeviceMaker(
        kInputASIO, [](zeBaseInput& listed, const std::string& id, const zeInputFinder&) {
          auto* device = new zeAudioInDeviceASIO();
          const int opened = device->Open(id, listed.GetAudioChannelCount(), AUDIO_IN_FORMAT_FLOAT);
          zeMessage(opened != 0 ? kMessageTypeError : kMessageTypeInfo,
                    opened != 0 ? "Failed to create ASIO audio in device \"%s\" with ID \"%s\""
                                : "Successfully created ASIO audio in device \"%s\" with ID \"%s\"",
                    id.c_str(), listed.GetUUID().c_str());
          return static_cast<zeBaseInput*>(device);
        });
    zeInputFinder::RegisterAudioFinder([](zeInputFinder& finder) -> std::unique_ptr<IDeviceFinder> {
      return std::make_unique<ASIO::InputFinder>(finder);
    });
  });
}
