#pragma once
// The output records of the facade: how an output describes itself, its kinds and key modes, the
// device properties the host attaches to a display and what a render view is created with.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zeapi/public/zeEnums.h"
#include "zeapi/public/zeTarget.h"

// How an output carries alpha: 0 none (the output is Y'CbCr 4:2:2), else an RGB key mode.
enum ScreenAlphaKeyMode : int32_t {
  kAlphaKeyNone = 0,
  kAlphaKeyPremultiplied = 1,
  kAlphaKeyStraight = 2,
};

// The output kinds as the facade, the host and the compositor see them.
enum zeOutputType : int32_t {
  kOutputTypeNone = 0,
  kOutputTypeDisplay = 1,
  kOutputTypeSDI = 2,
  kOutputTypeAJA = 3,
  kOutputTypeNDI = 4,
  kOutputTypeSyphon = 5,
  kOutputTypeRecord = 8,
  kOutputTypeWindowed = 9,
};

// The public description an output gives of itself.
struct zeIODevice {
  int32_t type = 0;
  std::string uuid;
  std::string name;
  std::string deviceName;
  std::string manufacturer;
  std::string modelName;
  int32_t modeCount = 0;
  std::vector<zeIOMode> modes;
  int32_t width = 0;
  int32_t height = 0;
  bool primary = false;
  int32_t deviceIndex = -1;
  std::vector<std::pair<int32_t, int32_t>> keyModes;
};

// Device properties an SDI output reads; the base output drops them.
class IDisplayDeviceProps {
 public:
  virtual ~IDisplayDeviceProps() = default;
};

// What a DeckLink output reads for its keyer.
struct DecklinkDisplayProps final : IDisplayDeviceProps {
  int32_t keyMode = 0;  // 1 external keying, anything else internal
  float blend = 0.0f;   // the key level, 0 to 1
};

// What a render view is created with: its preview location, where it shows (the host's window,
// here a zeHostFrameSink or null), the target a windowed output shows, what its closing tells the
// host, and its name.
struct zeRenderPreviewOptions {
  zePreviewLocation location = kPreviewWindowedOutput;
  void* parentView = nullptr;
  zeTarget target{};
  std::function<void(void*)> closeButtonClicked;
  std::string name;
};
