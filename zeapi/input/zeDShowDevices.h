#pragma once
// Capture devices described as generic inputs: the V4L2 nodes of the device folder that capture
// video (name from the card, UUID the node's path, modes the YUYV, UYVY and RGB24 formats × sizes ×
// intervals, de-duplicated) and the test devices, lavfi graphs a setting places on nodes of the same
// folder, opened by the same code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture/VideoDevices.h"
#include "zeapi/base/zeEnums.h"

class zeBaseInput;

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

// Appends one generic input per usable device of the kind (audio: none yet); 0.
int EnumerateDevices(DeviceKind kind, std::vector<zeBaseInput*>& list);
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
