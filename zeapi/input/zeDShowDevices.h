#pragma once
// Capture devices described as generic inputs: the V4L2 nodes of the device folder that capture
// video (name from the card, UUID the node's path, modes the YUYV, UYVY and RGB24 formats × sizes ×
// intervals, de-duplicated) and the test devices, lavfi graphs a setting places on nodes of the same
// folder, opened by the same code. V4L2 carries no sound: the audio devices are the test devices whose
// graphs give sound and no pictures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture/VideoDevices.h"
#include "zeapi/base/zeEnums.h"

class zeBaseInput;
class IInputFinder;

namespace DirectShow {

enum class DeviceKind : int32_t { Video = 0, Audio = 1 };

// One capture capability of a device: what it offers and what it is asked for again when opened.
struct CaptureMode {
  zeIOMode mode;
  int32_t capabilityIndex = 0;
  tavplatform::capture::CaptureFormat format;
};

// Test devices, one a line: "<node>:<lavfi graph>", for example "video90:testsrc2=size=1920x1080:rate=30".
// A test device is listed while its node exists in the device folder.
inline constexpr const char* kTestDevicesVariable = "TAV_TEST_VIDEO_INPUTS";
struct TestDevice {
  std::string node;
  std::string graph;
};
std::vector<TestDevice> ParseTestDevices(std::string_view setting);
// The lavfi graph behind a device ID, when the ID is a test device's node.
std::optional<std::string> TestDeviceGraph(std::string_view deviceId);

// The one sound format a capture input takes from an audio device: 16-bit stereo at 48 kHz.
inline constexpr int kSoundChannels = 2;
inline constexpr int kSoundRate = 48000;
inline constexpr int kSoundBits = 16;

// Appends one generic input per usable device of the kind; 0. An audio device's generic has kind 11,
// the node's path as UUID, no modes, and 2 channels of 16-bit sound at 48 kHz.
int EnumerateDevices(DeviceKind kind, std::vector<zeBaseInput*>& list);
// True when the ID names a listed audio device (a sound-only test device whose node exists).
bool IsSoundDevice(const std::string& deviceId);
// Adds the devices of the kind that the finder does not list yet and makes listed ones available.
void AddFoundDevices(DeviceKind kind, IInputFinder* finder);
zeBaseInput* CreateGenericInput(inputDeviceType type, const std::string& name, const std::string& id,
                                const std::vector<CaptureMode>& modes);
// The de-duplicated modes of a device ID (a node, or a test device); empty when it is gone.
std::vector<CaptureMode> GetCaptureModes(const std::string& deviceId);
// The capture formats as modes, formats other than YUYV, UYVY and RGB24 left out, de-duplicated.
std::vector<CaptureMode> ReadCaptureModes(const std::vector<tavplatform::capture::CaptureFormat>& formats);
// One mode per size and scan: the highest rate, then the most bytes a pixel, then the first listed.
void RemoveDuplicateModes(std::vector<CaptureMode>& modes);
// YUYV 0, UYVY 1, RGB24 2, any other code -1.
int PixelFormatOf(uint32_t fourcc);
uint32_t FourccOf(int pixelFormat);
// 2, 2, 3 for those; 0 for any other value.
int BytesPerPixel(int pixelFormat);
// False for names of cards that have inputs of their own kind (capture cards, network video).
bool IsListedName(std::string_view name);

}  // namespace DirectShow
