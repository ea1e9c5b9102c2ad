// Slide elements at places a vertical mirror moves, on the running engine: each element kind lands
// where its record puts it (y counts rows from the top), upright, turned clockwise and flipped as
// its record says, compared with the slide ImageMagick draws from the same records; so does the
// slide cut on, dissolved on, and shown again through a secondary slide.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../slide/StandingStrip.h"
#include "BandedPicture.h"
#include "FacadeFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

constexpr int W = 1920, H = 1080;
constexpr const char* kDissolve = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";

enum ElementKind { kPlain, kTicker, kBuiltIn };

struct Placed {
  const char* name;
  ElementKind kind;
  int x, y, w, h;
  float rotation;  // degrees
  int flipMode;    // 1 vertical, 2 horizontal
};

// No element covers another's mirror image about the slide's middle row.
const Placed kElements[] = {
    {"top left", kPlain, 40, 40, 400, 200, 0.0f, 0},
    {"bottom right", kPlain, 1480, 840, 400, 200, 0.0f, 0},
    {"turned 30 degrees", kPlain, 760, 100, 400, 160, 30.0f, 0},
    {"ticker", kTicker, 40, 600, 400, 120, 0.0f, 0},
    {"flipped vertically", kPlain, 1480, 300, 400, 200, 0.0f, 1},
    {"flipped horizontally", kPlain, 760, 560, 400, 160, 0.0f, 2},
    {"built in on its own", kBuiltIn, 560, 880, 240, 120, 0.0f, 0},
};

zeTransition Dissolve(float seconds) {
  zeTransition dissolve;
  dissolve.renderId = kDissolve;
  dissolve.duration = seconds;
  return dissolve;
}

// The element's picture as ImageMagick draws it: about its centre, turned, with the flips applied.
std::string Draw(const Placed& e) {
  const int hw = e.w / 2, hh = e.h / 2, band = e.h / 4;
  const bool vertical = e.flipMode & 1, horizontal = e.flipMode & 2;
  const int bandTop = vertical ? hh - band : -hh, bandBottom = vertical ? hh - 1 : -hh + band - 1;
  const int restTop = vertical ? -hh : -hh + band, restBottom = vertical ? hh - band - 1 : hh - 1;
  const char* left = horizontal ? "#00FF00" : "#FF0000";
  const char* right = horizontal ? "#FF0000" : "#00FF00";
  auto rect = [](const char* fill, int x0, int y0, int x1, int y1) {
    return std::string(" fill '") + fill + "' rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " +
           std::to_string(x1) + "," + std::to_string(y1);
  };
  return " push graphic-context translate " + std::to_string(e.x + hw) + "," + std::to_string(e.y + hh) +
         " rotate " + std::to_string(e.rotation) + rect("#0000FF", -hw, bandTop, hw - 1, bandBottom) +
         rect(left, -hw, restTop, -1, restBottom) + rect(right, 0, restTop, hw - 1, restBottom) +
         " pop graphic-context";
}

class SlidePlacement : public FacadeTest {
 protected:
  void SetUp() override {
    StartRunning();
    main = ShowLayersOnTheMainOutput();
    ASSERT_NE(main, nullptr);
  }

  // A slide of every element, each fed the banded picture, on layer 2; with `again` also a secondary
  // slide of it, opaque, on layer 3 above.
  void Show(const std::optional<zeTransition>& transition, bool again) {
    zeTexObj* slide = facade->CreateSlide(W, H, kScaleFit);
    ASSERT_NE(slide, nullptr);
    std::vector<zeTexObj*> builtIn;
    for (const Placed& e : kElements) {
      zeSlideElement record;
      record.x = static_cast<float>(e.x), record.y = static_cast<float>(e.y);
      record.width = static_cast<float>(e.w), record.height = static_cast<float>(e.h);
      record.pixelWidth = e.w, record.pixelHeight = e.h;
      record.rotation = e.rotation;
      record.flipMode = e.flipMode;
      if (e.kind == kBuiltIn) {
        record.buildsSeparately = 1;
        record.inTransition = Dissolve(0.1f);
      }
      zeTickerProperties strip = StandingStrip(e.w, e.h);
      zeTexObj* element = e.kind == kTicker ? facade->CreateMultiSegmentScrollingElement(slide, &record, strip)
                                            : facade->CreateSlideElement(slide, &record);
      ASSERT_NE(element, nullptr) << e.name;
      facade->SetExternalRenderer(element, new BandedRenderer(e.w, e.h), 0);
      if (e.kind == kBuiltIn) builtIn.push_back(element);
    }
    ASSERT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, transition, 0.0), 0);
    for (zeTexObj* element : builtIn) ASSERT_EQ(facade->TriggerSlideElementIn(slide, element, 0.0), 0);
    if (again) {
      zeTexObj* secondary = facade->CreateSecondarySlide(slide);
      ASSERT_NE(secondary, nullptr);
      ASSERT_EQ(facade->TriggerSlide(secondary, 3, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);
    }
    // Past every transition: the renderers' first frames, then a second of frames at most.
    const double fps = facade->Renderer()->GetFPS();
    ASSERT_TRUE(RunFrames(4 + static_cast<int>(std::ceil((fps > 0.0 ? fps : 60.0) * 0.6))));
  }

  std::vector<uint8_t> Frame() {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba = main->GetWindow() ? main->GetWindow()->LastPicture(&w, &h) : std::vector<uint8_t>{};
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    return rgba;
  }

  // ImageMagick's slide of every element, RGB.
  std::vector<uint8_t> Reference() {
    std::string draw;
    for (const Placed& e : kElements) draw += Draw(e);
    const std::string out = (dir / "reference.rgb").string();
    const tavtest::CommandResult run = tavtest::RunCommand("convert -size " + std::to_string(W) + "x" +
                                                           std::to_string(H) + " xc:black -draw \"" + draw +
                                                           "\" -depth 8 rgb:" + out + " 2>&1");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::ifstream file(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  zeDVIOutput* main = nullptr;
  tavtest::ScratchDir dir;
};

TEST_F(SlidePlacement, EveryElementLandsWhereItsRecordPutsItAndNotAtItsMirrorImage) {
  const std::vector<uint8_t> reference = Reference();
  ASSERT_EQ(reference.size(), static_cast<size_t>(W) * H * 3);
  const struct {
    const char* name;
    std::optional<zeTransition> transition;
    bool again;
  } ways[] = {{"cut on", std::nullopt, false},
              {"dissolved on over the one before", Dissolve(0.25f), false},
              {"shown by a secondary slide above", std::nullopt, true}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Show(way.transition, way.again);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), static_cast<size_t>(W) * H * 4);
    for (const Placed& e : kElements) {
      SCOPED_TRACE(e.name);
      // The band's middle, the red half's and the green half's, in the element's own rows, then
      // turned about its centre (clockwise with rows counted down).
      const double turn = e.rotation * 3.14159265358979 / 180.0;
      const double cx = e.x + e.w / 2.0, cy = e.y + e.h / 2.0;
      for (const auto& [u, v] : {std::pair{0.5, 0.12}, std::pair{0.25, 0.7}, std::pair{0.75, 0.7}}) {
        const double dx = (u - 0.5) * e.w, dy = (v - 0.5) * e.h;
        const int px = static_cast<int>(std::lround(cx + dx * std::cos(turn) - dy * std::sin(turn)));
        const int py = static_cast<int>(std::lround(cy + dx * std::sin(turn) + dy * std::cos(turn)));
        const auto pixel = [&](const std::vector<uint8_t>& rgb, size_t step, int row) {
          const uint8_t* p = &rgb[(static_cast<size_t>(row) * W + static_cast<size_t>(px)) * step];
          return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const int mirror = H - 1 - py;
        EXPECT_NE(pixel(reference, 3, py), pixel(reference, 3, mirror)) << "a probe a mirror would change";
        for (const int row : {py, mirror}) {
          const std::array<int, 3> want = pixel(reference, 3, row), got = pixel(frame, 4, row);
          bool same = true;
          for (int k = 0; k < 3; ++k) same = same && std::abs(got[k] - want[k]) <= 8;
          EXPECT_TRUE(same) << (row == py ? "at its place " : "at its mirror image ") << px << "," << row
                            << ": engine " << got[0] << "," << got[1] << "," << got[2] << ", ImageMagick "
                            << want[0] << "," << want[1] << "," << want[2];
        }
      }
    }
  }
}

}  // namespace
