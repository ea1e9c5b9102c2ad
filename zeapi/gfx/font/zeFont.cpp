#include "zeapi/gfx/font/zeFont.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace ze {

std::optional<zeFontSpec> ParseFontSpec(std::string_view name) {
  const size_t n = name.size();
  if (n < 2) return std::nullopt;
  zeFontSpec spec;
  size_t p = n - 1;
  if (name[p] == 'I') {
    spec.italic = true;
    if (p == 1) return std::nullopt;
    --p;
  }
  if (name[p] == 'B') {
    spec.bold = true;
    if (p == 1) return std::nullopt;
    --p;
  }
  if (!std::isdigit(static_cast<unsigned char>(name[p]))) return std::nullopt;
  int size = name[p] - '0';
  if (p > 1 && std::isdigit(static_cast<unsigned char>(name[p - 1]))) {
    size += 10 * (name[p - 1] - '0');
    --p;
  }
  spec.size = static_cast<float>(size);
  spec.family = std::string(name.substr(0, p)) + (spec.bold ? "B" : "") + (spec.italic ? "I" : "");
  return spec;
}

}  // namespace ze

namespace {

// Rows a packing at atlas side `side` breaks into, for the glyphs' widths in order.
int PackedHeight(const std::vector<int>& widths, int glyphHeight, int side) {
  int height = glyphHeight, x = 0;
  for (int width : widths) {
    if (x + width >= side) {
      height += glyphHeight + 1;
      x = 0;
    }
    x += width + 1;
  }
  return height;
}

}  // namespace

zeFont::~zeFont() {
  if (atlas) {
    if (device) device->ReleaseTexture(atlas);
    delete atlas;
  }
}

int zeFont::GlyphIndex(unsigned char c) const {
  const int g = c - 32;
  return c >= 33 && g < GlyphCount() ? g : 14;
}

int zeFont::Load(const uint8_t* body, size_t size, float sx, float sy) {
  if (!body || size < kBitmapOffset) return -1;
  std::memcpy(header.data(), body, kHeaderBytes);
  const int count = GlyphCount(), first = FirstChar(), h = GlyphHeight(), w = BitmapWidth();
  if (first < 32 || count > 256 || size < kBitmapOffset + static_cast<size_t>(h) * w) return -1;
  std::vector<int> widths;
  for (int c = first; c < 32 + count; ++c) {
    const int g = c - 32;
    if (GlyphX(g) + GlyphWidth(g) > w || GlyphWidth(g) >= kMaxAtlasSide) return -1;
    widths.push_back(GlyphWidth(g));
  }
  scaleX = sx;
  scaleY = sy;
  std::memcpy(leftTrim.data(), body + kLeftTrimOffset, leftTrim.size());
  std::memcpy(rightTrim.data(), body + kRightTrimOffset, rightTrim.size());
  const int i = GlyphWidth('i' - 32);
  spaceWidth = static_cast<int32_t>(static_cast<float>(i + i / 2) * scaleX);
  const uint8_t* bitmap = body + kBitmapOffset;

  atlasSide = kMaxAtlasSide;
  for (int side = 16; side <= 2048; side *= 2) {
    if (widths.empty() ? h <= side : PackedHeight(widths, h, side) <= side) {
      atlasSide = side;
      break;
    }
  }
  const int side = atlasSide;
  auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(side) * side, 1));
  int x = 0, y = 0;
  for (int c = first; c < 32 + count; ++c) {
    const int g = c - 32, width = GlyphWidth(g);
    if (x + width >= side) {
      x = 0;
      y += h + 1;
    }
    for (int row = 0; row < h && y + row < side; ++row) {
      std::memcpy(pixels + static_cast<size_t>(y + row) * side + x, bitmap + static_cast<size_t>(row) * w + GlyphX(g),
                  static_cast<size_t>(width));
    }
    glyphRects[static_cast<size_t>(g)] = width ? Rect{float(x), float(y), float(x + width), float(y + h)} : Rect{};
    x += width + 1;
  }
  textureDesc desc;
  desc.width = desc.pitch = desc.height = side;
  desc.size = side * side;
  desc.hasAlpha = 0;
  desc.base = desc.buffer = pixels;
  desc.uploadFormat = desc.format = 0;
  desc.access = 6;
  desc.sampleMode = 1;
  desc.wrapMode = 0;
  desc.canCache = 1;
  atlas = device ? device->CreateTexture(&desc, 0, "Sources\\gfx\\font\\zeFont", 121) : nullptr;
  if (!atlas) std::free(pixels);
  for (int g = 0; g < count; ++g) {
    SetField(144 + 4 * static_cast<size_t>(g), static_cast<int>(static_cast<float>(GlyphWidth(g)) * scaleX));
  }
  SetField(136, static_cast<int>(static_cast<float>(h) * scaleY));
  return 0;
}

int zeFont::Draw(float, float, float, float, const float*, const char*, float) { return 0; }

void zeFont::DrawText(float x, float y, uint32_t argb, const char* text, float scale) {
  const float hw = device ? device->viewportScaleX : 1.0f, hh = device ? device->viewportScaleY : 1.0f;
  DrawText(x, y, 1.0f / hw, 1.0f / hh, argb, text, scale);
}

void zeFont::DrawText(float x, float y, float unitsX, float unitsY, uint32_t argb, const char* text, float scale) {
  const float colour[4] = {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
  Draw(x, y, unitsX, unitsY, colour, text, scale);
}

void zeFont::DrawShadowedText(float x, float y, uint32_t argb, const char* text, float scale) {
  DrawText(x + 2.0f, y + 2.0f, 175u << 24, text, scale);
  DrawText(x, y, argb, text, scale);
}

uint32_t zeFont::MeasureText(const char* text, size_t length) const {
  uint32_t width = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      width += static_cast<uint32_t>(spaceWidth);
      continue;
    }
    const int g = GlyphIndex(c);
    width += static_cast<uint32_t>(GlyphWidth(g) - leftTrim[static_cast<size_t>(g)] - rightTrim[static_cast<size_t>(g)]);
  }
  return width | (static_cast<uint32_t>(GlyphHeight()) << 16);
}
