// Identification over the outputs: the lines, places, fonts and scales of the display and screen
// overlays as tables against a recording font, and the display's frame and text on a composed
// picture only while displays are identified.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/compositor/zeIdentifyOverlays.h"
#include "zeapi/gfx/device/zeGfxDevice.h"

namespace {

struct DrawnLine {
  std::string font;
  float x, y, scale;
  std::string text;
  float r, g, b, a;
};


// Every character is `advance` pixels wide; every line `height` high.
class RecordingFont : public zeOverlayFont {
 public:
  RecordingFont(std::string name, float advance, float height, std::vector<DrawnLine>* log)
      : m_Name(std::move(name)), m_Advance(advance), m_Height(height), m_Log(log) {}
  float Width(const std::string& text) const override { return m_Advance * static_cast<float>(text.size()); }
  float LineHeight() const override { return m_Height; }
  void Draw(float x, float y, float ux, float uy, const zeCOLOR& c, const std::string& text, float scale) override {
    units.emplace_back(ux, uy);
    m_Log->push_back({m_Name, x, y, scale, text, c.r, c.g, c.b, c.a});
  }
  std::vector<std::pair<float, float>> units;

 private:
  std::string m_Name;
  float m_Advance, m_Height;
  std::vector<DrawnLine>* m_Log;
};

// Each line as drawn: its shadow one pixel down and right, then the text.
std::vector<DrawnLine> Shadowed(const std::string& font, float x, float y, float scale, const std::string& text,
                                const zeCOLOR& colour, const zeCOLOR& shadow) {
  return {{font, x + 1, y + 1, scale, text, shadow.r, shadow.g, shadow.b, shadow.a},
          {font, x, y, scale, text, colour.r, colour.g, colour.b, colour.a}};
}

TEST(DisplayIdentity, LinesCentredOnTheDisplayAtItsScale) {
  const zeCOLOR grey{0.8f, 0.8f, 0.8f, 1}, black{0, 0, 0, 1};
  struct Case {
    zeDisplayIdentity id;
    std::vector<std::string> lines;
    float scale, firstY, lineStep;
  };
  zeDisplayIdentity sdi{"Blackmagic: ", "Deck 1", "llvmpipe", 1920, 1080, true, 29.97, 1920, 1080, 1920, 1080};
  zeDisplayIdentity ndi{"NDI: ", "Stage", "gpu", 1280, 720, false, 60.0, 960, 540, 1920, 1080};
  zeDisplayIdentity plain{"", "Monitor", "", 1024, 768, false, 59.94, 1024, 768, 1920, 1080};
  const Case cases[] = {
      {sdi, {"Blackmagic: Deck 1", "GPU: llvmpipe", "1920 x 1080i", "1.78", "59.94Hz"}, 1.0f, 500.0f, 20.0f},
      {ndi, {"NDI: Stage", "GPU: gpu", "1280 x 720", "1.78", "60.00Hz"}, 0.5f, 250.0f, 10.0f},
      {plain, {"Monitor", "GPU: ", "1024 x 768", "1.33", "59.94Hz"}, 1024.0f / 1920.0f,
       (768.0f - 4.0f * 20.0f * 768.0f / 1080.0f) / 2.0f, 20.0f * 768.0f / 1080.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    EXPECT_EQ(zeDisplayIdentityLines(c.id), c.lines);
    std::vector<DrawnLine> drawn, expected;
    RecordingFont font("medium", 10, 20, &drawn);
    zeDrawDisplayIdentity(font, c.id);
    for (size_t k = 0; k < c.lines.size(); ++k) {
      const float x = (c.id.displayWidth - 10.0f * static_cast<float>(c.lines[k].size()) * c.scale) / 2.0f;
      for (const DrawnLine& l : Shadowed("medium", x, c.firstY + c.lineStep * static_cast<float>(k), c.scale,
                                         c.lines[k], grey, black))
        expected.push_back(l);
    }
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t k = 0; k < drawn.size(); ++k) {
      EXPECT_EQ(drawn[k].text, expected[k].text);
      EXPECT_FLOAT_EQ(drawn[k].x, expected[k].x) << k;
      EXPECT_FLOAT_EQ(drawn[k].y, expected[k].y) << k;
      EXPECT_FLOAT_EQ(drawn[k].scale, expected[k].scale) << k;
      EXPECT_EQ(drawn[k].r, expected[k].r) << k;
      EXPECT_EQ(drawn[k].a, expected[k].a) << k;
    }
    for (const auto& [ux, uy] : font.units) {
      EXPECT_FLOAT_EQ(ux, 2.0f / c.id.displayWidth);
      EXPECT_FLOAT_EQ(uy, 2.0f / c.id.displayHeight);
    }
  }
}

TEST(DisplayIdentity, KindPrefixes) {
  EXPECT_STREQ(zeOutputKindPrefix(kOutputTypeSDI), "Blackmagic: ");
  EXPECT_STREQ(zeOutputKindPrefix(kOutputTypeAJA), "AJA: ");
  EXPECT_STREQ(zeOutputKindPrefix(kOutputTypeNDI), "NDI: ");
  EXPECT_STREQ(zeOutputKindPrefix(kOutputTypeSyphon), "Syphon: ");
  EXPECT_STREQ(zeOutputKindPrefix(kOutputTypeDisplay), "");
  EXPECT_STREQ(zeOutputKindPrefix(kOutputTypeRecord), "");
}

// Medium: 10 px a character, 20 high; small: 5 px, 10 high. Display 1920 x 1080 at its reference
// size unless said.
TEST(ScreenIdentity, FittedIntoThreeQuartersOfTheScreenInTheScreensColour) {
  const zeCOLOR white{1, 1, 1, 1}, navy{0, 0, 0.5f, 1}, yellow{1, 1, 0, 1};
  const zeCOLOR blackShadow{0, 0, 0, 0.2f}, whiteShadow{1, 1, 1, 0.2f};
  struct Case {
    const char* what;
    zeScreenIdentity screen;
    float displayWidth;
    std::string font;
    std::vector<std::string> lines;
    float scale;
    zeCOLOR shadow;
  };
  const std::string longName(40, 'L');
  const Case cases[] = {
      {"fits", {"Left", "", "Out", 100, 50, 800, 600, white}, 1920, "medium", {"Left", "Out", "800 x 600", "1.33"}, 1.0f,
       blackShadow},
      {"a wide name shrinks", {std::string(20, 'W'), "", "Out", 0, 0, 200, 100, yellow}, 1920, "medium",
       {std::string(20, 'W'), "Out", "200 x 100", "2.00"}, 150.0f / 200.0f, blackShadow},
      {"below 0.6 the small font, the kind beside the name", {longName, "NDI: ", "Stage", 10, 20, 200.7f, 100, navy},
       1920, "small", {"NDI: " + longName, "Stage", "200 x 100", "2.01"}, 150.0f / 225.0f, whiteShadow},
      {"a half-size display scales first", {"Left", "", "Out", 0, 0, 400, 300, white}, 960, "medium",
       {"Left", "Out", "400 x 300", "1.33"}, 0.5f, blackShadow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DrawnLine> drawn;
    RecordingFont medium("medium", 10, 20, &drawn), small("small", 5, 10, &drawn);
    zeDisplayIdentity display;
    display.displayWidth = c.displayWidth;
    display.displayHeight = c.displayWidth * 1080.0f / 1920.0f;
    zeDrawScreenIdentity(medium, small, c.screen, display);
    const float advance = c.font == "medium" ? 10.0f : 5.0f, height = c.font == "medium" ? 20.0f : 10.0f;
    const float g = height * c.scale;
    std::vector<DrawnLine> expected;
    for (size_t k = 0; k < c.lines.size(); ++k) {
      const float x = c.screen.x + (c.screen.width - advance * static_cast<float>(c.lines[k].size()) * c.scale) / 2.0f;
      const float y = c.screen.y + (c.screen.height - 4.0f * g) / 2.0f + g * static_cast<float>(k);
      for (const DrawnLine& l : Shadowed(c.font, x, y, c.scale, c.lines[k], c.screen.colour, c.shadow))
        expected.push_back(l);
    }
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t k = 0; k < drawn.size(); ++k) {
      EXPECT_EQ(drawn[k].font, expected[k].font) << k;
      EXPECT_EQ(drawn[k].text, expected[k].text) << k;
      EXPECT_NEAR(drawn[k].x, expected[k].x, 1e-3) << k;
      EXPECT_NEAR(drawn[k].y, expected[k].y, 1e-3) << k;
      EXPECT_NEAR(drawn[k].scale, expected[k].scale, 1e-5) << k;
      EXPECT_EQ((std::array<float, 4>{drawn[k].r, drawn[k].g, drawn[k].b, drawn[k].a}),
                (std::array<float, 4>{expected[k].r, expected[k].g, expected[k].b, expected[k].a}))
          << k;
    }
  }
}

class IdentifyOverlayTest : public CompositorTest {
 protected:
  void SetUp() override {
    CompositorTest::SetUp();
    Make();
    zeGfxDevice* device = renderer->GfxDevice();
    delete device->archiveManager;
    device->archiveManager = new zeARKMan(std::filesystem::path(MISC_ARK_DIR));
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
    zeSnapScene scene;
    scene.displays.push_back({"D0", 1920, 1080, {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0}}});
    ASSERT_TRUE(scene.Apply(*renderer, {&main}));
  }
  void TearDown() override {
    if (driver) {
      EXPECT_TRUE(driver->Stop(true));
    }
    driver.reset();
    renderer.reset();
    MakeContextCurrent(context->get());
    main.ReleaseResources(), main.FlushDiscardRenderTextureList();
    CompositorTest::TearDown();
  }
  zeOffscreenOutput main{1920, 1080};
  std::unique_ptr<zeSteppedFrameDriver> driver;
};

// The grey frame 5 pixels in from every edge and the text block in the middle, nothing else.
TEST_F(IdentifyOverlayTest, DisplaysShowTheirFrameAndTextWhileIdentified) {
  for (const bool shown : {false, true, false}) {
    SCOPED_TRACE(shown);
    shown ? renderer->EnableDisplayIdentification() : renderer->DisableDisplayIdentification();
    driver->Frames(2);
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = main.PictureRGBA(&w, &h);
    ASSERT_EQ(w, 1920);
    ASSERT_EQ(h, 1080);
    int frameGrey = 0, text = 0, elsewhere = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 4];
        const bool edge = x < 5 || y < 5 || x >= w - 5 || y >= h - 5;
        if (edge) {
          frameGrey += std::abs(p[0] - 204) <= 2 && std::abs(p[1] - 204) <= 2 && std::abs(p[2] - 204) <= 2;
        } else if (p[0] != 0 || p[1] != 0 || p[2] != 0) {
          // Five lines of the 30-pixel font around the middle.
          (y > 440 && y < 640 && x > 600 && x < 1320 ? text : elsewhere)++;
        }
      }
    }
    const int edgePixels = 2 * 5 * w + 2 * 5 * (h - 10);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(frameGrey, shown ? edgePixels : 0);
    EXPECT_EQ(text > 1000, shown) << text;
  }
}

// A screen's mark (a faint fill and its outline) and its text's shadow light the screen.
TEST_F(IdentifyOverlayTest, ScreensShowTheirMarkWhileIdentified) {
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    shown ? renderer->EnableScreenIdentification() : renderer->DisableScreenIdentification();
    driver->Frames(2);
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = main.PictureRGBA(&w, &h);
    int lit = 0;
    for (size_t k = 0; k < picture.size(); k += 4) lit += picture[k] != 0;
    EXPECT_EQ(lit > w * h / 2, shown) << lit;
  }
}

TEST_F(IdentifyOverlayTest, PersistentMediaAreCountedThroughTheInstalledFunction) {
  EXPECT_EQ(renderer->GetNumPersistentMedia(), 0);
  for (const int answer : {3, -1}) {
    renderer->SetPersistentMediaCounter([answer] { return answer; });
    EXPECT_EQ(renderer->GetNumPersistentMedia(), answer);
  }
}

}  // namespace
