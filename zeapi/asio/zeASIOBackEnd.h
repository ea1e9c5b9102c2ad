#pragma once
// How the engine reaches the ASIO back end without including upward: the ASIO input finder (one
// per audio-input finder, told of every started driver) and the registrations that make the output
// factory, the input kind 10 and the audio-input finder use it. Loading the library registers them.
#include "zeapi/asio/zePhysicalASIODevice.h"
#include "zeapi/input/zeInputFinder.h"

namespace ASIO {

class InputFinder : public IDeviceFinder, public IASIOInputFinder {
 public:
  explicit InputFinder(IInputFinder& finder);
  ~InputFinder() override;
  InputFinder(const InputFinder&) = delete;
  InputFinder& operator=(const InputFinder&) = delete;

  // Lists the drivers: new ones become inputs of kind 10, known unavailable ones available again.
  void Find() override;
  void DeviceStarted(const _audioDeviceInfo& record) override;

 private:
  IInputFinder& finder_;
};

}  // namespace ASIO

// Registers the back end with the output factory, the audio-input kinds and the input finder; more
// calls change nothing.
void zeRegisterASIOBackEnd();
