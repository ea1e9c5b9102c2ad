// Bitmap fonts: names, the body reader and its atlas, refused bodies, and glyphs drawn on OpenGL
// from a family file our FreeType writer made, compared with the file's own bitmap.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "gl/GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/gl/zeFontGL.h"

namespace {

TEST(FontSpec, NamesSizesAndSuffixes) {
  struct Case {
    const char* name;
    const char* family;  // null: no result
    float size;
    bool bold, italic;
  } cases[] = {
      {"Lucida Grande16", "Lucida Grande", 16, false, false}, {"Lucida Grande9B", "Lucida GrandeB", 9, true, false},
      {"Lucida Grande20BI", "Lucida GrandeBI", 20, true, true}, {"Arial123", "Arial1", 23, false, false},
      {"A", nullptr, 0, false, false},  {"Arial", nullptr, 0, false, false}, {"ArialB", nullptr, 0, false, false},
      {"5B", nullptr, 0, false, false}, {"5I", nullptr, 0, false, false},    {"A5", "A", 5, false, false},
      {"55", "5", 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spec = ze::ParseFontSpec(c.name);
    ASSERT_EQ(spec.has_value(), c.family != nullptr);
    if (!spec) continue;
    EXPECT_EQ(spec->family, c.family);
    EXPECT_EQ(spec->size, c.size);
    EXPECT_EQ(spec->bold, c.bold);
    EXPECT_EQ(spec->italic, c.italic);
  }
}

// A body of `count` glyphs of one width, starting at the space.
std::vector<uint8_t> Body(int count, int width, int height, int first = 32) {
  const int bitmapWidth = count * width;
  std::vector<uint8_t> body(zeFont::kBitmapOffset + size_t(height) * bitmapWidth, 0);
  auto put = [&](size_t at, int v) { body[at] = uint8_t(v & 0xFF), body[at + 1] = uint8_t(v >> 8); };
  put(132, count), put(134, first), put(136, height), put(138, bitmapWidth);
  for (int g = 0; g < count && g < 256; ++g) put(142 + 4 * size_t(g), g * width), put(144 + 4 * size_t(g), width);
  for (size_t i = zeFont::kBitmapOffset; i < body.size(); ++i) body[i] = uint8_t(i * 7);
  return body;
}

using FontGL = GLTest;

TEST_F(FontGL, AtlasSideAndRefusedBodies) {
  auto body = Body(95, 10, 20);
  zeFontGL font(device.get());
  ASSERT_EQ(font.Load(body.data(), body.size(), 1.0f, 1.0f), 0);
  EXPECT_EQ(font.AtlasSide(), 256) << "11 a row at 128 is 188 high, 23 a row at 256 is 104";
  EXPECT_EQ(font.glyphRects[23].left, 0.0f);
  EXPECT_EQ(font.glyphRects[23].top, 21.0f);
  EXPECT_EQ(font.spaceWidth, 15);
  zeFontGL twice(device.get());
  ASSERT_EQ(twice.Load(body.data(), body.size(), 2.0f, 2.0f), 0);
  EXPECT_EQ(twice.GlyphWidth(5), 20);
  EXPECT_EQ(twice.GetHeight(), 40);
  EXPECT_EQ(twice.glyphRects[5].right - twice.glyphRects[5].left, 10.0f);

  auto lowFirst = Body(95, 10, 20, 31);
  auto tooMany = Body(257, 2, 4);
  auto outside = Body(95, 10, 20);
  outside[142 + 4 * 94] = 0xFF;  // the last glyph's column past the bitmap
  auto wide = Body(2, 4096, 2);
  const std::vector<uint8_t> shortBody(body.begin(), body.end() - 1);
  for (const std::vector<uint8_t>* bad :
       std::initializer_list<const std::vector<uint8_t>*>{&lowFirst, &tooMany, &outside, &wide, &shortBody}) {
    zeFontGL refused(device.get());
    EXPECT_EQ(refused.Load(bad->data(), bad->size(), 1.0f, 1.0f), -1);
    EXPECT_EQ(refused.atlas, nullptr);
  }
}

class FontFile : public GLTest {
 protected:
  static constexpr int kW = 128, kH = 64;

  void SetUp() override {
    GLTest::SetUp();
    path = dir / "Lucida Grande.fnt";
    const auto write = tavtest::RunCommand(std::string(FNT_WRITER_PATH) + " " DEJAVU_SANS " '" + path.string() +
                                           "' 16 20 30 60 2>&1");
    ASSERT_EQ(write.exit_code, 0) << write.output;
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The first body (size 16) starts at the first offset of the family header.
    const int n = file[4];
    const size_t offset = file[5 + n] | (file[6 + n] << 8) | (file[7 + n] << 16) | (size_t(file[8 + n]) << 24);
    body.assign(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
    font = std::make_unique<zeFontGL>(device.get());
    ASSERT_EQ(font->Load(body.data(), body.size(), 1.0f, 1.0f), 0);
    renderTextureDesc record;
    record.desc = Describe(kW, kH, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    target.reset(zeRenderTexture::Alloc(device.get(), &record, "font", __LINE__));
  }

  void TearDown() override {
    font.reset();
    target.reset();
    GLTest::TearDown();
  }

  // Alpha of the target, rows from the top: memory row 0, as in every frame the engine draws.
  std::vector<uint8_t> DrawAlone(const char* text, float x, float y) {
    const float clear[4] = {0, 0, 0, 0};
    target->BeginTargetIndex(0, clear, true, 0, "font");
    const float white[4] = {1, 1, 1, 1};
    font->Draw(x, y, 2.0f / kW, 2.0f / kH, white, text, 1.0f);
    target->EndTarget(true);
    const uint8_t* bgra = target->GetTexture(0)->ReadLock();
    std::vector<uint8_t> alpha(size_t(kW) * kH);
    for (int row = 0; row < kH; ++row) {
      for (int col = 0; col < kW; ++col) alpha[size_t(row) * kW + col] = bgra[(size_t(row) * kW + col) * 4 + 3];
    }
    target->GetTexture(0)->ReadUnlock();
    return alpha;
  }

  tavtest::ScratchDir dir;
  std::filesystem::path path;
  std::vector<uint8_t> file, body;
  std::unique_ptr<zeFontGL> font;
  std::unique_ptr<zeRenderTexture> target;
};

TEST_F(FontFile, TheFileReadsBackAndEveryGlyphDrawsItsBitmap) {
  const auto check = tavtest::RunCommand("/usr/bin/python3 " FONT_TEST_DIR "/fnt_check.py '" + path.string() +
                                         "' 16 20 30 60 2>&1");
  EXPECT_EQ(check.exit_code, 0) << check.output;
  const int h = font->GlyphHeight(), w = font->BitmapWidth();
  ASSERT_LE(h, kH);
  for (int c = 33; c <= 126; ++c) {
    SCOPED_TRACE(static_cast<char>(c));
    const char text[2] = {static_cast<char>(c), 0};
    const std::vector<uint8_t> alpha = DrawAlone(text, 4, 2);
    const int g = c - 32, x = font->GlyphX(g), width = font->GlyphWidth(g);
    int worst = 0;
    for (int row = 0; row < h; ++row) {
      for (int col = 0; col < width; ++col) {
        const int want = body[zeFont::kBitmapOffset + size_t(row) * w + x + col];
        worst = std::max(worst, std::abs(want - alpha[size_t(row + 2) * kW + 4 + col]));
      }
    }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(FontFile, BatchesAdvancesAndMeasures) {
  const std::string text(250, 'x');
  const int before = font->batchesDrawn;
  DrawAlone(text.c_str(), 0, 0);
  EXPECT_EQ(font->batchesDrawn - before, 3) << "100, 100 and 50 quads";
  const int i = font->GlyphWidth('i' - 32);
  EXPECT_EQ(font->spaceWidth, i + i / 2);
  const auto width = [&](const char* s) { return font->MeasureText(s, std::strlen(s)) & 0xFFFF; };
  EXPECT_EQ(font->MeasureText("A", 1) >> 16, static_cast<uint32_t>(font->GetHeight()));
  EXPECT_EQ(width("\t"), width("."));
  EXPECT_EQ(width("a b"), width("a") + width("b") + static_cast<uint32_t>(font->spaceWidth));
}

}  // namespace
