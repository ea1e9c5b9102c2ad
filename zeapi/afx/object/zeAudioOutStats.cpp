// The mixer's statistics overlay: its lines drawn with the engine's diagnostic font.
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/gfx/font/zeFont.h"

namespace {
constexpr uint32_t kStatsColour = 0x7FD0D0D0;
}  // namespace

void zeAudioOut::DrawStats(int* x, int* y, zeFont** font) {
  if (!x || !y || !font || !*font || !running_.load()) return;
  const auto lines = StatsLines();
  const int h = (*font)->GetHeight();
  int line = 0;
  for (const auto& [indent, text] : lines) {
    (*font)->DrawShadowedText(static_cast<float>(*x + indent * h), static_cast<float>(*y + line * h), kStatsColour,
                              text.c_str(), 1.0f);
    ++line;
  }
  *y += (line + 1) * h;
}
