#pragma once
// The engine's diagnostic bitmap fonts: one typeface at one pixel size, read from a ".fnt" body,
// packed into a square single-channel glyph atlas and drawn as batches of textured quads. The
// back ends draw (zeFontGL); this base reads, packs and measures.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class zeGfxDevice;
class zeTexture;

struct zeFontSpec {
  std::string family;  // the family file's base name: family, then "B" and "I" for the styles
  float size = 0.0f;
  bool bold = false;
  bool italic = false;
};

namespace ze {
// "Lucida Grande16B" -> family "Lucida GrandeB", size 16, bold; nothing without a valid size.
std::optional<zeFontSpec> ParseFontSpec(std::string_view name);
}  // namespace ze

class zeFont {
 public:
  // Offsets and sizes of a ".fnt" body.
  static constexpr size_t kHeaderBytes = 1166;
  static constexpr size_t kLeftTrimOffset = 1172;
  static constexpr size_t kRightTrimOffset = 1684;
  static constexpr size_t kBitmapOffset = 2196;
  static constexpr int kMaxAtlasSide = 4096;
  static constexpr int kQuadsPerBatch = 100;

  struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;
  };

  explicit zeFont(zeGfxDevice* owner) : device(owner) {}
  virtual ~zeFont();
  zeFont(const zeFont&) = delete;
  zeFont& operator=(const zeFont&) = delete;

  // Reads a font body (the bytes from its start to the end of the file) and builds the atlas.
  // 0; -1 for a body that breaks the format's limits (short, first character below 32, more than
  // 256 glyphs, a glyph outside the bitmap or wider than the largest atlas).
  virtual int Load(const uint8_t* body, size_t size, float scaleX, float scaleY);
  // Draws at the pen (pixels) with clip units per pixel; the base draws nothing.
  virtual int Draw(float x, float y, float unitsX, float unitsY, const float colour[4], const char* text,
                   float scale);

  // Colour as ARGB (alpha in the top byte).
  void DrawText(float x, float y, uint32_t argb, const char* text, float scale);
  // The same in a target of its own size (clip units per pixel), whatever the device's viewport.
  void DrawText(float x, float y, float unitsX, float unitsY, uint32_t argb, const char* text, float scale);
  // A black shadow two pixels down and right (alpha 175/255), then the text.
  void DrawShadowedText(float x, float y, uint32_t argb, const char* text, float scale);
  int GetHeight() const { return GlyphHeight(); }
  // Width in the low 16 bits, glyph height in the high 16.
  uint32_t MeasureText(const char* text, size_t length) const;
  int GetRightTrim(int index) const { return static_cast<uint8_t>(rightTrim[index & 0x1FF]); }
  void SetRightTrim(int index, int value) { rightTrim[index & 0x1FF] = static_cast<int8_t>(value & 0xFF); }

  int GlyphCount() const { return Field(132); }
  int FirstChar() const { return Field(134); }
  int GlyphHeight() const { return Field(136); }
  int BitmapWidth() const { return Field(138); }
  int GlyphX(int index) const { return Field(142 + 4 * static_cast<size_t>(index)); }
  int GlyphWidth(int index) const { return Field(144 + 4 * static_cast<size_t>(index)); }
  // The glyph index a character draws with: the full stop for anything the font lacks.
  int GlyphIndex(unsigned char c) const;
  int AtlasSide() const { return atlasSide; }

  std::string name;
  void* glContext = nullptr;
  std::array<uint8_t, kHeaderBytes> header{};
  std::array<int8_t, 512> leftTrim{};
  std::array<int8_t, 512> rightTrim{};
  std::array<Rect, 256> glyphRects{};
  int32_t spaceWidth = 0;
  zeGfxDevice* device;
  zeTexture* atlas = nullptr;
  float scaleX = 0.0f, scaleY = 0.0f;

 protected:
  int Field(size_t offset) const { return header[offset] | (header[offset + 1] << 8); }
  void SetField(size_t offset, int value) {
    header[offset] = static_cast<uint8_t>(value & 0xFF);
    header[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  }

  int atlasSide = 0;
};
