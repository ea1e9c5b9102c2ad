// The device's fonts from the build's misc.ark (sizes chosen and scaled, one font per context, the
// fall-backs and their messages), the rectangle builders and the allocation statistics overlay.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "../../../base/LogCapture.h"
#include "gl/GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/font/zeFont.h"

namespace {

class DeviceFonts : public GLTest {
 protected:
  void UseResources(const std::filesystem::path& folder) {
    delete device->archiveManager;
    device->archiveManager = new zeARKMan(folder);
  }
};

TEST_F(DeviceFonts, SizesFromTheFamilyOfMiscArk) {
  UseResources(MISC_ARK_DIR);
  EXPECT_EQ(device->LoadFont("", "misc.ark"), nullptr);
  const auto f16 = device->LoadFont("Lucida Grande16", "misc.ark");
  ASSERT_NE(f16, nullptr);
  EXPECT_EQ(f16->name, "Lucida Grande16");
  EXPECT_EQ(f16->scaleX, 1.0f);
  EXPECT_EQ(device->LoadFont("lucida grande16", "MISC.ARK"), f16) << "the same font again in this context";
  const struct {
    const char* name;
    float scale;
  } cases[] = {{"Lucida Grande20", 1.0f},      {"Lucida Grande21", 21.0f / 30}, {"Lucida Grande30", 1.0f},
               {"Lucida Grande31", 31.0f / 60}, {"Lucida Grande60", 1.0f},      {"Lucida Grande61", 61.0f / 60},
               {"Lucida Grande15", 15.0f / 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto font = device->LoadFont(c.name, "misc.ark");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font, f16);
    EXPECT_FLOAT_EQ(font->scaleX, c.scale);
    EXPECT_GT(font->GetHeight(), 0);
  }
  EXPECT_GT(device->LoadFont("Lucida Grande60", "misc.ark")->GetHeight(), 3 * f16->GetHeight());
}

TEST_F(DeviceFonts, FallBacksAndMessages) {
  tavtest::ScratchDir dir;
  // A family file of the wrong version, and a single-size file for one name.
  std::string bad(64, '\0');
  bad[0] = 0x00, bad[1] = 0x01;  // 0x100
  dir.Write("Bad.fnt", bad);
  UseResources(MISC_ARK_DIR);
  const auto first = device->LoadFont("Lucida Grande16", "misc.ark");
  const auto run = tavtest::RunCommand(std::string(ARK_PACK_PATH) + " " + (dir / "test.ark").string() +
                                       " Bad.fnt=" + (dir / "Bad.fnt").string() + " 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  UseResources(dir.path());
  LogCapture log;
  EXPECT_EQ(device->LoadFont("Bad12", "test.ark"), first) << "the first loaded font stands in";
  EXPECT_EQ(log.Count(kMessageTypeError, "Font family file Bad.fnt is wrong version.  100 vs. 101"), 1u);
  EXPECT_EQ(log.Count(kMessageTypeError, "Could not load font Bad12"), 1u);
  EXPECT_EQ(device->LoadFont("Missing12", "test.ark"), first);
  EXPECT_EQ(log.Count(kMessageTypeError, "Could not load font Missing12"), 1u);
}

TEST_F(DeviceFonts, AllocationStatsMoveTheLineDown) {
  UseResources(MISC_ARK_DIR);
  auto font = device->LoadFont("Lucida Grande16", "misc.ark");
  ASSERT_NE(font, nullptr);
  renderTextureDesc record;
  record.desc = Describe(320, 240, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", __LINE__));
  const float clear[4] = {0, 0, 0, 0};
  ASSERT_TRUE(target->BeginTargetIndex(0, clear, true, 0, "test"));
  device->SetSize(320, 240);
  int x = 10, y = 20;
  device->DrawAllocationStats(&font, &x, &y);
  target->EndTarget(true);
  const int h = font->GetHeight();
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20 + 13 * h) << "header, eight kinds, a blank line, two cache lines and two lines of space";
  const uint8_t* pixels = target->GetTexture(0)->ReadLock();
  int inked = 0;
  for (int i = 0; i < 320 * 240; ++i) inked += pixels[i * 4 + 3] != 0;
  target->GetTexture(0)->ReadUnlock();
  EXPECT_GT(inked, 500) << "the lines were drawn";
}

// Text lands where the frames' rows put it: its pen y counts down from memory row 0, the top of
// every picture the compositor and the outputs draw, and the glyphs stand upright there: a "T" is
// widest in its first inked row, an "L" in its last.
TEST_F(DeviceFonts, TextStandsUprightFromTheTopRow) {
  UseResources(MISC_ARK_DIR);
  auto font = device->LoadFont("Lucida Grande30", "misc.ark");
  ASSERT_NE(font, nullptr);
  constexpr int kW = 64, kH = 64;
  renderTextureDesc record;
  record.desc = Describe(kW, kH, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", __LINE__));
  const struct {
    const char* text;
    bool widestFirst;
  } cases[] = {{"T", true}, {"L", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const float clear[4] = {0, 0, 0, 0};
    ASSERT_TRUE(target->BeginTargetIndex(0, clear, true, 0, "test"));
    font->DrawText(10, 12, 2.0f / kW, 2.0f / kH, 0xFFFFFFFFu, c.text, 1.0f);
    target->EndTarget(true);
    const uint8_t* pixels = target->GetTexture(0)->ReadLock();
    std::vector<int> ink(kH);
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; ++x) ink[r] += pixels[(r * kW + x) * 4 + 3] > 128;
    target->GetTexture(0)->ReadUnlock();
    int first = -1, last = -1;
    for (int r = 0; r < kH; ++r) {
      if (ink[r] == 0) continue;
      if (first < 0) first = r;
      last = r;
    }
    ASSERT_GE(first, 12) << "nothing above the pen";
    ASSERT_LT(last, 12 + font->GetHeight());
    EXPECT_GT(last - first, 10);
    if (c.widestFirst) EXPECT_GT(ink[first], 3 * ink[last]);
    else EXPECT_GT(ink[last], 3 * ink[first]);
  }
}

TEST_F(DeviceFonts, FilledAndOutlinedRectangles) {
  constexpr int kW = 64, kH = 32;
  renderTextureDesc record;
  record.desc = Describe(kW, kH, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", __LINE__));
  const float clear[4] = {0, 0, 0, 0};
  const float red[4] = {1, 0, 0, 1};
  zePrimitive* filled = nullptr;
  zePrimitive* outline = nullptr;
  zeGfxDevice::MakeFilledRect(device.get(), &filled, 4, 4, 20, 12, red, 2.0f / kW, 2.0f / kH);
  zeGfxDevice::MakeRectOutline(device.get(), &outline, 30, 4, 60, 28, 2, red, 2.0f / kW, 2.0f / kH);
  ASSERT_NE(filled, nullptr);
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->m_NumVertices, 22);
  ASSERT_TRUE(target->BeginTargetIndex(0, clear, true, 0, "test"));
  device->SetBlendMode(0);
  device->EnableCulling(false);
  device->DrawPrimitive(filled);
  device->DrawPrimitive(outline);
  target->EndTarget(true);
  const uint8_t* pixels = target->GetTexture(0)->ReadLock();
  // Rows run bottom up: pixel row r from the top is memory row kH - 1 - r.
  auto red_at = [&](int x, int r) { return pixels[((kH - 1 - r) * kW + x) * 4 + 2] == 255; };
  const struct {
    int x, y;
    bool inked;
  } cases[] = {{4, 4, true},   {19, 11, true},  {3, 4, false},  {20, 8, false}, {12, 12, false},
               {30, 4, true},  {31, 16, true},  {32, 16, false}, {45, 16, false}, {59, 27, true},
               {45, 5, true},  {45, 6, false},  {45, 26, true}, {57, 16, false}, {58, 16, true}};
  for (const auto& c : cases) EXPECT_EQ(red_at(c.x, c.y), c.inked) << c.x << "," << c.y;
  target->GetTexture(0)->ReadUnlock();
  delete filled;
  delete outline;
}

}  // namespace
