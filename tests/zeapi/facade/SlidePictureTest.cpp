// A slide's elements as the compositor composes them into an output: a still, a ticker whose
// segment the core writes and a ticker whose segment a renderer delivers, each holding one picture
// (rows written top first), come out the way round that picture is; tickers move the way their
// direction says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../slide/StandingStrip.h"
#include "BandedPicture.h"
#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/slide/zeTexObjGroup.h"
#include "zeapi/slide/zeTexObjMS.h"

namespace {

constexpr int S = 64;  // the slide

struct Element {
  int x, y, w, h;
};

class SlidePicture : public CompositorTest {
 protected:
  // The output's RGBA picture of a slide of S x S on the only layer, holding the one element.
  std::vector<uint8_t> Compose(const std::function<zeTexObj*(zeGfxDevice*)>& element) {
    return Compose(element, {4})[0];
  }
  // The pictures after each run of frames in turn.
  std::vector<std::vector<uint8_t>> Compose(const std::function<zeTexObj*(zeGfxDevice*)>& element,
                                            const std::vector<int>& runs) {
    renderer = std::make_unique<zeTexObjRenderer>(kRenderAPIOpenGL, true, nullptr);
    EXPECT_EQ(renderer->Create(1, BaseContext(), ZE_GLSL_DIR, S, S, 0, true), kErrorNone);
    MakeContextCurrent(context->get());
    auto output = std::make_unique<zeOffscreenOutput>(S, S);
    zeSteppedFrameDriver driver(*renderer, &*clock);
    driver.Frame();
    const zeSnapScene scene =
        zeSnapScene::Parse(R"({"size": [64, 64], "layers": [{"colour": [0, 0, 0, 0]}]})", ".");
    EXPECT_TRUE(scene.Apply(*renderer, {output.get()}));
    auto* slide = new zeTexObjGroup(renderer->GfxDevice());
    slide->SetWidthHeight(S, S);
    slide->SetTextureWidthHeight(S, S);
    slide->SetBaseSize(S, S);
    slide->scaleMode = 3;
    slide->SetBackgroundColour({0.0f, 0.0f, 0.0f, 0.0f});
    slide->AddChild(element(renderer->GfxDevice()), true);
    slide->SetOwner(renderer.get());
    slide->TriggerIn(renderer->GetTime());
    const size_t before = renderer->Stage().ReadyObjectCount();
    renderer->AddToLayer(0, 0, slide);
    EXPECT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() > before; }));
    std::vector<std::vector<uint8_t>> pictures;
    for (int frames : runs) {
      driver.Frames(frames);
      int w = 0, h = 0;
      pictures.push_back(output->PictureRGBA(&w, &h));
      EXPECT_EQ(w, S);
      EXPECT_EQ(h, S);
    }
    driver.Stop(true);
    MakeContextCurrent(context->get());
    output->ReleaseResources();
    output->FlushDiscardRenderTextureList();
    renderer.reset();
    return pictures;
  }
};

TEST_F(SlidePicture, StillsAndTickersComeOutUpright) {
  enum Kind { kStill, kWritten, kDelivered };
  struct Case {
    const char* name;
    Kind kind;
    int direction;
    Element e;
  };
  const Case cases[] = {
      {"still", kStill, 0, {8, 24, 48, 16}},
      {"ticker written by the core", kWritten, 0, {8, 24, 48, 16}},
      {"ticker fed by a renderer", kDelivered, 0, {8, 24, 48, 16}},
      {"upward ticker written by the core", kWritten, 2, {24, 8, 16, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Element& e = c.e;
    const std::vector<uint32_t> picture = BandedPicture(e.w, e.h);
    const std::vector<uint8_t> rgba = Compose([&](zeGfxDevice* device) -> zeTexObj* {
      if (c.kind == kStill) {
        auto* still = new zeTexObj(device);
        still->Create(reinterpret_cast<const unsigned char*>(picture.data()), e.x, e.y, e.w, e.h, 0.0f, e.w, e.h, 0);
        still->SetBaseSize(S, S);
        return still;
      }
      auto* ticker = new zeTexObjMS(device);
      zeTickerProperties props = c.direction >= 2 ? StandingStrip(e.h, e.w, 2) : StandingStrip(e.w, e.h);
      ticker->Setup(props, 0.0f, e.x, e.y, e.w, e.h, S, S, true);
      if (c.kind == kDelivered) {
        ticker->SetExternalRenderer(new BandedRenderer(e.w, e.h), 0);
      } else {
        ticker->LockSegment(0, [&](int, int, void* pixels) {
          std::memcpy(pixels, picture.data(), picture.size() * 4);
        });
      }
      return ticker;
    });
    ASSERT_EQ(rgba.size(), static_cast<size_t>(S) * S * 4);
    int wrong = 0;
    std::string first;
    for (int r = 0; r < S; ++r) {
      for (int col = 0; col < S; ++col) {
        const bool inside = r >= e.y && r < e.y + e.h && col >= e.x && col < e.x + e.w;
        const uint32_t bgra = inside ? picture[static_cast<size_t>(r - e.y) * e.w + (col - e.x)] : 0xFF000000u;
        const uint8_t want[3] = {static_cast<uint8_t>(bgra >> 16), static_cast<uint8_t>(bgra >> 8),
                                 static_cast<uint8_t>(bgra)};
        const uint8_t* got = &rgba[(static_cast<size_t>(r) * S + col) * 4];
        bool same = true;
        for (int k = 0; k < 3; ++k) same = same && std::abs(got[k] - want[k]) <= 2;
        if (!same && wrong++ == 0)
          first = "row " + std::to_string(r) + " column " + std::to_string(col) + ": " + std::to_string(got[0]) +
                  "," + std::to_string(got[1]) + "," + std::to_string(got[2]);
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels unlike the picture, the first at " << first;
  }
}

// Two pictures six frames apart: the content of a ticker at 60 pixels a second, started at the edge
// it comes in from (the start position counts from the left, or the top), goes the way its
// direction says, in the output.
TEST_F(SlidePicture, TickersMoveTheWayTheirDirectionSays) {
  constexpr int kFrames = 6, kLength = 8;
  const Element horizontal{8, 24, 48, 16}, vertical{24, 8, 16, 48};
  const struct {
    const char* name;
    int direction;
    int step;  // along the axis, in output pixels per frame: -1 left or up
    double start;
  } cases[] = {{"left", 0, -1, 1.0}, {"right", 1, +1, 0.0}, {"up", 2, -1, 1.0}, {"down", 3, +1, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool across = c.direction < 2;
    const Element& e = across ? horizontal : vertical;
    const std::vector<std::vector<uint8_t>> pictures = Compose(
        [&](zeGfxDevice* device) -> zeTexObj* {
          auto* ticker = new zeTexObjMS(device);
          zeTickerProperties props;
          props.direction = c.direction;
          props.segmentLengths = {kLength};
          props.crossSize = across ? e.h : e.w;
          props.shouldRepeat = false;
          props.startPosition = c.start;
          props.scrollRate = 0.12;  // 60 pixels a second
          ticker->Setup(props, 0.0f, e.x, e.y, e.w, e.h, S, S, true);
          ticker->LockSegment(0, [](int w, int h, void* pixels) {
            std::fill_n(static_cast<uint32_t*>(pixels), static_cast<size_t>(w) * h, 0xFFFFFFFFu);
          });
          return ticker;
        },
        {kFrames, kFrames});
    // The lit span along the axis, through the middle of the element.
    auto span = [&](const std::vector<uint8_t>& rgba) {
      int first = -1, last = -1;
      const int n = across ? e.w : e.h;
      for (int i = 0; i < n; ++i) {
        const int col = across ? e.x + i : e.x + e.w / 2, row = across ? e.y + e.h / 2 : e.y + i;
        if (rgba[(static_cast<size_t>(row) * S + col) * 4] < 128) continue;
        if (first < 0) first = i;
        last = i;
      }
      return std::pair{first, last};
    };
    const auto [first0, last0] = span(pictures[0]);
    const auto [first1, last1] = span(pictures[1]);
    ASSERT_GE(first0, 0) << "the content came in";
    // Coming in from its edge, still touching it, partly in; whole six frames later.
    const int length = across ? e.w : e.h;
    if (c.step < 0) EXPECT_EQ(last0, length - 1);
    else EXPECT_EQ(first0, 0);
    EXPECT_LT(last0 - first0 + 1, kLength);
    EXPECT_EQ(last1 - first1 + 1, kLength);
    const int leading1 = c.step < 0 ? first1 : last1, leading0 = c.step < 0 ? first0 : last0;
    EXPECT_EQ(leading1 - leading0, c.step * kFrames);
  }
}

}  // namespace
