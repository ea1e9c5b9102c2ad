#include "zeapi/input/zeDShowDevices.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

#include "zeapi/base/zeMessage.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeCaptureSource.h"
#include "zeapi/input/zeInputFinder.h"

namespace DirectShow {

namespace {

namespace capture = tavplatform::capture;

std::string NodePath(const std::string& folder, const std::string& node) { return folder + "/" + node; }

float RateOf(const capture::CaptureFormat& format) {
  // Single precision, as the rate of a mode is kept; a zero interval is an unbounded rate.
  return static_cast<float>(format.intervalDenominator) / static_cast<float>(format.intervalNumerator);
}

std::vector<CaptureMode> TestDeviceModes(const std::string& graph) {
  std::vector<CaptureMode> modes;
  if (const std::optional<capture::CaptureFormat> format = ProbeTestDevice(graph)) {
    modes = ReadCaptureModes({*format});
  }
  return modes;
}

}  // namespace

std::vector<TestDevice> ParseTestDevices(std::string_view setting) {
  std::vector<TestDevice> devices;
  while (!setting.empty()) {
    const size_t end = std::min(setting.find('\n'), setting.size());
    std::string_view line = setting.substr(0, end);
    setting.remove_prefix(std::min(end + 1, setting.size()));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view node = line.substr(0, colon), graph = line.substr(colon + 1);
    if (!capture::IsVideoNodeName(node) || graph.empty()) continue;
    devices.push_back({std::string(node), std::string(graph)});
  }
  return devices;
}

std::optional<std::string> TestDeviceGraph(std::string_view deviceId) {
  const char* setting = std::getenv(kTestDevicesVariable);
  if (setting == nullptr) return std::nullopt;
  const std::string folder = capture::DeviceFolder();
  for (const TestDevice& device : ParseTestDevices(setting)) {
    if (NodePath(folder, device.node) == deviceId) return device.graph;
  }
  return std::nullopt;
}

int PixelFormatOf(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return kPixelYUY2;
    case V4L2_PIX_FMT_UYVY: return kPixelUYVY;
    case V4L2_PIX_FMT_RGB24: return kPixelRGB24;
    default: return -1;
  }
}

uint32_t FourccOf(int pixelFormat) {
  switch (pixelFormat) {
    case kPixelYUY2: return V4L2_PIX_FMT_YUYV;
    case kPixelUYVY: return V4L2_PIX_FMT_UYVY;
    case kPixelRGB24: return V4L2_PIX_FMT_RGB24;
    default: return 0;
  }
}

int BytesPerPixel(int pixelFormat) {
  switch (pixelFormat) {
    case kPixelYUY2:
    case kPixelUYVY: return 2;
    case kPixelRGB24: return 3;
    default: return 0;
  }
}

bool IsListedName(std::string_view name) {
  for (std::string_view excluded : {"Blackmagic UltraStudio", "Blackmagic WDM", "Decklink", "NewTek NDI Video"}) {
    if (name.find(excluded) != std::string_view::npos) return false;
  }
  return true;
}

std::vector<CaptureMode> ReadCaptureModes(const std::vector<capture::CaptureFormat>& formats) {
  std::vector<CaptureMode> modes;
  for (size_t index = 0; index < formats.size(); ++index) {
    const capture::CaptureFormat& format = formats[index];
    const int pixelFormat = PixelFormatOf(format.fourcc);
    if (pixelFormat < 0) continue;
    CaptureMode mode;
    mode.mode.width = static_cast<int32_t>(format.width);
    mode.mode.height = static_cast<int32_t>(format.height);
    mode.mode.frameRate = RateOf(format);
    mode.mode.fieldDominance = kFieldProgressive;
    mode.mode.pixelFormat = static_cast<zeIOPixelFormat>(pixelFormat);
    mode.capabilityIndex = static_cast<int32_t>(index);
    mode.format = format;
    modes.push_back(std::move(mode));
  }
  RemoveDuplicateModes(modes);
  return modes;
}

void RemoveDuplicateModes(std::vector<CaptureMode>& modes) {
  using Key = std::tuple<int32_t, int32_t, int32_t>;
  std::map<Key, size_t> best;
  const auto better = [](const CaptureMode& a, const CaptureMode& b) {
    if (a.mode.frameRate != b.mode.frameRate) return a.mode.frameRate > b.mode.frameRate;
    return BytesPerPixel(a.mode.pixelFormat) > BytesPerPixel(b.mode.pixelFormat);
  };
  for (size_t index = 0; index < modes.size(); ++index) {
    const CaptureMode& mode = modes[index];
    const Key key{mode.mode.width, mode.mode.height, mode.mode.fieldDominance};
    const auto [entry, inserted] = best.try_emplace(key, index);
    // Strictly better only: of equals, the first listed stays.
    if (!inserted && better(mode, modes[entry->second])) entry->second = index;
  }
  std::vector<CaptureMode> kept;
  for (size_t index = 0; index < modes.size(); ++index) {
    const CaptureMode& mode = modes[index];
    if (best[{mode.mode.width, mode.mode.height, mode.mode.fieldDominance}] == index) kept.push_back(mode);
  }
  modes = std::move(kept);
}

zeBaseInput* CreateGenericInput(inputDeviceType type, const std::string& name, const std::string& id,
                                const std::vector<CaptureMode>& modes) {
  auto* input = new zeBaseInput(type);
  input->SetName(name);
  input->SetUUID(id);
  input->SetAvailable(true);
  for (const CaptureMode& mode : modes) input->AddMode(&mode.mode);
  return input;
}

std::vector<CaptureMode> GetCaptureModes(const std::string& deviceId) {
  if (const std::optional<std::string> graph = TestDeviceGraph(deviceId)) return TestDeviceModes(*graph);
  const std::optional<capture::NodeDescription> node = capture::DescribeNode(deviceId);
  if (!node) return {};
  return ReadCaptureModes(node->formats);
}

int EnumerateDevices(DeviceKind kind, std::vector<zeBaseInput*>& list) {
  zeMessage(kMessageTypeWarning, "Enumerating input devices");
  const std::string folder = capture::DeviceFolder();
  const char* setting = std::getenv(kTestDevicesVariable);
  const std::vector<TestDevice> tests = ParseTestDevices(setting != nullptr ? setting : "");
  for (const std::string& node : capture::ListVideoNodes(folder)) {
    const std::string path = NodePath(folder, node);
    const auto test = std::find_if(tests.begin(), tests.end(), [&](const TestDevice& d) { return d.node == node; });
    if (kind == DeviceKind::Audio) {
      if (test == tests.end() || !IsSoundOnlyTestDevice(test->graph)) continue;
      zeBaseInput* input = CreateGenericInput(kInputDirectShowAudio, "Test Device " + node, path, {});
      input->SetAudioDescription(kSoundChannels, zeAudioFormat(kSoundRate, kSoundBits));
      list.push_back(input);
      continue;
    }
    if (test != tests.end()) {
      std::vector<CaptureMode> modes = TestDeviceModes(test->graph);
      // A graph without pictures (sound only) is no video device.
      if (!modes.empty()) list.push_back(CreateGenericInput(kInputDirectShowVideo, "Test Device " + node, path, modes));
      continue;
    }
    const std::optional<capture::NodeDescription> description = capture::DescribeNode(path);
    if (!description || !IsListedName(description->card)) continue;
    list.push_back(
        CreateGenericInput(kInputDirectShowVideo, description->card, path, ReadCaptureModes(description->formats)));
  }
  return 0;
}

bool IsSoundDevice(const std::string& deviceId) {
  const std::optional<std::string> graph = TestDeviceGraph(deviceId);
  std::error_code error;
  return graph && std::filesystem::exists(deviceId, error) && IsSoundOnlyTestDevice(*graph);
}

void AddFoundDevices(DeviceKind kind, IInputFinder* finder) {
  std::vector<zeBaseInput*> found;
  if (EnumerateDevices(kind, found) != 0) return;
  const char* what = kind == DeviceKind::Audio ? "audio" : "video";
  for (zeBaseInput* input : found) {
    zeBaseInput* listed = finder->FindInput(input->GetUUID());
    if (listed != nullptr) {
      if (!listed->IsAvailable()) finder->AddInput(listed, false);
      delete input;
      continue;
    }
    if (finder->AddInput(input, false)) {
      zeMessage(kMessageTypeInfo, "Added DirectShow \"%s\" input %s device (ID:%s)", input->GetName().c_str(),
                what, input->GetUUID().c_str());
    } else {
      delete input;
    }
  }
}

}  // namespace DirectShow
