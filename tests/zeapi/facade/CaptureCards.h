#pragma once
// A virtual DeckLink card with a capture side only: one progressive mode at 30 frames a second,
// captured in the (connection, pixel format) pairs given.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/decklink/DeckLink.h"

inline tavplatform::decklink::CardSpec CaptureCard(std::string name, int64_t persistentId, int32_t width,
                                                   int32_t height, uint32_t modeCode,
                                                   std::vector<std::pair<uint32_t, uint32_t>> formats) {
  namespace dl = tavplatform::decklink;
  dl::CardSpec spec;
  spec.displayName = std::move(name);
  spec.persistentId = persistentId;
  spec.hasOutput = false;
  spec.hasInput = true;
  dl::DisplayMode mode;
  mode.name = std::to_string(width) + "x" + std::to_string(height) + "p30";
  mode.width = width;
  mode.height = height;
  mode.frameDuration = 1000;
  mode.timeScale = 30000;
  mode.code = modeCode;
  spec.modes = {mode};
  spec.inputFormats = std::move(formats);
  return spec;
}
