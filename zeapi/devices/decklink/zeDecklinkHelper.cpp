#include "zeapi/devices/decklink/zeDecklinkHelper.h"

#include "zeapi/base/zeMessage.h"
#include "zeapi/devices/decklink/zeDecklinkOutput.h"

namespace dl = tavplatform::decklink;

namespace zeDecklinkHelper {

zeIOFieldDominance To_zeIOFieldDominance(uint32_t dominance) {
  switch (dominance) {
    case dl::kUnknownDominance: return kFieldUnknown;
    case dl::kProgressive: return kFieldProgressive;
    case dl::kLowerFirst: return kFieldLowerFirst;
    case dl::kUpperFirst: return kFieldUpperFirst;
    case dl::kProgressiveSegmented: return kFieldSegmentedFrame;
    default:
      zeMessage(kMessageTypeError, "ZE_ASSERT zeIOFieldDominance zeDecklinkHelper::To_zeIOFieldDominance(const "
                                   "BMDFieldDominance): invalid BMDFieldDominance: %u",
                dominance);
      return kFieldProgressive;
  }
}

std::string GetDeviceID(dl::IDeckLink* device) { return zeDecklinkOutput::DeviceIdentifier(device); }

zeDecklinkModeInfo GetModeInfo(const dl::DisplayMode* mode) {
  zeDecklinkModeInfo info;
  if (mode == nullptr) return info;
  info.fieldDominance = To_zeIOFieldDominance(mode->fieldDominance);
  info.frameDuration = mode->frameDuration;
  info.timeScale = mode->timeScale;
  info.width = mode->width;
  info.height = mode->height;
  info.rate = mode->frameDuration != 0 ? static_cast<float>(mode->timeScale) / static_cast<float>(mode->frameDuration)
                                       : -1.0f;
  if (ze::IsInterlaced(info.fieldDominance)) info.rate *= 2.0f;
  return info;
}

}  // namespace zeDecklinkHelper
