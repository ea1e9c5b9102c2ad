#pragma once
// What the DeckLink input and its finder share: a card's field dominance and display modes in the
// engine's terms, and the text that identifies a card.
#include <cstdint>
#include <string>

#include "platform/decklink/DeckLink.h"
#include "zeapi/base/zeEnums.h"

struct zeDecklinkModeInfo {
  int32_t width = 0;
  int32_t height = 0;
  int64_t frameDuration = 0;
  int64_t timeScale = 0;
  // Frames a second, doubled for interlaced modes (fields); -1 (doubled too) without a duration.
  float rate = 0.0f;
  zeIOFieldDominance fieldDominance = kFieldProgressive;
};

namespace zeDecklinkHelper {

// Unknown values log an assertion and give progressive.
zeIOFieldDominance To_zeIOFieldDominance(uint32_t dominance);
// Persistent ID, else topological ID, in lower-case hexadecimal; else the display name (or "Unknown
// DeckLink"). Empty for a card without attributes.
std::string GetDeviceID(tavplatform::decklink::IDeckLink* device);
// All zeros for null.
zeDecklinkModeInfo GetModeInfo(const tavplatform::decklink::DisplayMode* mode);

}  // namespace zeDecklinkHelper
