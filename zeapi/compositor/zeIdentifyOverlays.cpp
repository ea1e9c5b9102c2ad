#include "zeapi/compositor/zeIdentifyOverlays.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/output/zeBaseOutput.h"

float zeOverlayDeviceFont::Width(const std::string& text) const {
  return static_cast<float>(m_Font->MeasureText(text.c_str(), text.size()) & 0xFFFFu);
}

float zeOverlayDeviceFont::LineHeight() const { return static_cast<float>(m_Font->GetHeight()); }

void zeOverlayDeviceFont::Draw(float x, float y, float unitsX, float unitsY, const zeCOLOR& colour,
                               const std::string& text, float scale) {
  const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
  m_Font->Draw(x, y, unitsX, unitsY, rgba, text.c_str(), scale);
}

const char* zeOutputKindPrefix(int outputType) { return zeBaseOutput::KindTraits(outputType).label; }

namespace {

std::string OverlayFormat(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Identification text sits on any picture: a shadow one pixel down and right, then the text.
void ShadowedOverlayLine(zeOverlayFont& font, float x, float y, float ux, float uy, const zeCOLOR& text,
                         const zeCOLOR& shadow, const std::string& line, float scale) {
  font.Draw(x + 1.0f, y + 1.0f, ux, uy, shadow, line, scale);
  font.Draw(x, y, ux, uy, text, line, scale);
}

}  // namespace

std::vector<std::string> zeDisplayIdentityLines(const zeDisplayIdentity& id) {
  const double aspect = id.height != 0 ? static_cast<double>(id.width) / id.height : 0.0;
  return {
      id.kindPrefix + id.outputName,
      "GPU: " + id.adapter,
      OverlayFormat(id.interlaced ? "%d x %di" : "%d x %d", id.width, id.height),
      OverlayFormat("%.2f", aspect),
      OverlayFormat("%3.2fHz", id.interlaced ? id.frameRate * 2.0 : id.frameRate),
  };
}

void zeDrawDisplayIdentity(zeOverlayFont& font, const zeDisplayIdentity& id) {
  if (id.displayWidth <= 0 || id.displayHeight <= 0 || id.referenceWidth <= 0 || id.referenceHeight <= 0) return;
  const float s = id.displayWidth / id.referenceWidth;
  const float g = font.LineHeight() * id.displayHeight / id.referenceHeight;
  const float ux = 2.0f / id.displayWidth, uy = 2.0f / id.displayHeight;
  const zeCOLOR grey{0.8f, 0.8f, 0.8f, 1.0f}, black{0, 0, 0, 1.0f};
  float y = (id.displayHeight - 4.0f * g) / 2.0f;
  for (const std::string& line : zeDisplayIdentityLines(id)) {
    const float x = (id.displayWidth - font.Width(line) * s) / 2.0f;
    ShadowedOverlayLine(font, x, y, ux, uy, grey, black, line, s);
    y += g;
  }
}

void zeDrawScreenIdentity(zeOverlayFont& medium, zeOverlayFont& small, const zeScreenIdentity& screen,
                          const zeDisplayIdentity& display) {
  if (display.displayWidth <= 0 || display.displayHeight <= 0 || display.referenceWidth <= 0) return;
  const float sx = display.displayWidth / display.referenceWidth;
  std::vector<std::string> lines = {screen.screenName, screen.kindPrefix + screen.outputName,
                                    OverlayFormat("%d x %d", static_cast<int>(screen.width), static_cast<int>(screen.height)),
                                    OverlayFormat("%.2f", screen.height != 0 ? screen.width / screen.height : 0.0f)};
  const auto widest = [&](const zeOverlayFont& font) {
    float w = 0.0f;
    for (const std::string& line : lines) w = std::max(w, font.Width(line) * sx);
    return w;
  };
  zeOverlayFont* font = &medium;
  const float room = static_cast<float>(static_cast<int>(0.75f * screen.width));
  float b = 1.0f;
  if (const float w = widest(medium); w > room) {
    b = room / w;
    if (b < 0.6f) {
      // Too small to read in the medium font: the small one, with fewer lines' worth of width.
      font = &small;
      lines[0] = screen.kindPrefix + screen.screenName;
      lines[1] = screen.outputName;
      const float again = widest(small);
      b = again > 0.0f ? room / again : 1.0f;
    }
  }
  const zeCOLOR& c = screen.colour;
  const float luma = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
  const zeCOLOR shadow = luma > 0.5f ? zeCOLOR{0, 0, 0, 0.2f} : zeCOLOR{1, 1, 1, 0.2f};
  const float scale = sx * b;
  const float g = font->LineHeight() * scale;
  const float ux = 2.0f / display.displayWidth, uy = 2.0f / display.displayHeight;
  float y = screen.y + (screen.height - 4.0f * g) / 2.0f;
  for (const std::string& line : lines) {
    const float x = screen.x + (screen.width - font->Width(line) * scale) / 2.0f;
    ShadowedOverlayLine(*font, x, y, ux, uy, c, shadow, line, scale);
    y += g;
  }
}
