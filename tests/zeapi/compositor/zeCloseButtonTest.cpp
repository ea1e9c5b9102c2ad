// The close button: its triangles against the circle and bars computed here from angles, the
// primitive the device makes of them, and a click heard by the observer set last, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "CompositorFixture.h"
#include "zeapi/compositor/zeCloseButton.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/public/zeOutputRecords.h"

namespace {

TEST(CloseButtonShape, ADiscOfThirtyTwoTrianglesThenTwoGreyBars) {
  const std::vector<zeCloseButtonVertex> v = zeCloseButtonVertices();
  ASSERT_EQ(v.size(), 108u);
  const double pi = std::acos(-1.0);
  for (int k = 0; k < 32; ++k) {
    SCOPED_TRACE(k);
    const zeCloseButtonVertex* t = &v[static_cast<size_t>(3 * k)];
    EXPECT_EQ(t[0].position, (std::array<float, 3>{0, 0, 0}));
    for (int j = 0; j < 2; ++j) {
      const double a = 2.0 * pi * (k + j) / 32.0;
      EXPECT_NEAR(t[1 + j].position[0], std::cos(a), 1e-5);
      EXPECT_NEAR(t[1 + j].position[1], std::sin(a), 1e-5);
      EXPECT_EQ(t[1 + j].position[2], 0.0f);
    }
    for (int j = 0; j < 3; ++j) EXPECT_EQ(t[j].colour, (std::array<float, 4>{1, 1, 1, 1}));
  }
  // Each bar covers the segment between its two corner pairs' midpoints, 0.1 * sqrt(2) wide.
  struct Bar {
    float x0, y0, x1, y1;
  };
  const Bar bars[] = {{-0.62f, -0.62f, 0.62f, 0.62f}, {-0.62f, 0.62f, 0.62f, -0.62f}};
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    double area = 0.0;
    for (int t = 0; t < 2; ++t) {
      const zeCloseButtonVertex* p = &v[static_cast<size_t>(96 + 6 * b + 3 * t)];
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(p[j].colour, (std::array<float, 4>{0.23f, 0.23f, 0.23f, 1.0f}));
        EXPECT_EQ(p[j].position[2], 0.0f);
        // Every corner lies 0.05 * sqrt(2) off the bar's axis, at one of its ends.
        const double dx = bars[b].x1 - bars[b].x0, dy = bars[b].y1 - bars[b].y0;
        const double len = std::hypot(dx, dy);
        const double off = std::abs((p[j].position[0] - bars[b].x0) * dy - (p[j].position[1] - bars[b].y0) * dx) / len;
        EXPECT_NEAR(off, 0.05 * std::sqrt(2.0), 1e-5);
      }
      area += std::abs((p[1].position[0] - p[0].position[0]) * (p[2].position[1] - p[0].position[1]) -
                       (p[2].position[0] - p[0].position[0]) * (p[1].position[1] - p[0].position[1])) /
              2.0;
    }
    const double length = std::hypot(1.24, 1.24);
    EXPECT_NEAR(area, length * 0.1 * std::sqrt(2.0), 1e-4) << "two triangles tile the bar without overlap";
  }
}

struct ClickLog {
  std::string uuid;
  int heard = 0;
};

void HeardByFirst(const void* context, const zeIODevice* device) {
  auto* log = static_cast<ClickLog*>(const_cast<void*>(context));
  log->uuid = device->uuid;
  ++log->heard;
}

class CloseButtonTest : public CompositorTest {};

TEST_F(CloseButtonTest, TheDeviceDrawsItAsOneListOfColouredTriangles) {
  Make();
  std::unique_ptr<zePrimitive> button(renderer->CreateCloseButton(renderer->GfxDevice()));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->m_NumVertices, 108);
  EXPECT_EQ(button->vertexType, zePrimitive::kVertexPosColor);
  EXPECT_EQ(button->kind, kPrimitiveTriangleList);
  EXPECT_EQ(renderer->CreateCloseButton(nullptr), nullptr);
}

TEST_F(CloseButtonTest, AClickTellsTheObserverTheOutputsRecordAndNothingWithoutOne) {
  Make();
  TestOutput output(kOutputTypeDisplay, "{C105E000-0000-4000-8000-000000000001}");
  renderer->CloseButtonClicked(&output);  // no observer: nothing to call, nothing breaks
  ClickLog log;
  renderer->SetCloseButtonCallback(HeardByFirst, &log);
  renderer->CloseButtonClicked(&output);
  EXPECT_EQ(log.heard, 1);
  EXPECT_EQ(log.uuid, "{C105E000-0000-4000-8000-000000000001}");
  renderer->SetCloseButtonCallback(nullptr, nullptr);
  renderer->CloseButtonClicked(&output);
  EXPECT_EQ(log.heard, 1);
}

// Two observers, each with the context only it understands, swapped while clicks arrive on another
// thread: every call pairs a function with its own context.
struct Tagged {
  int tag;
  std::atomic<int> calls{0};
  std::atomic<int> mismatched{0};
};
template <int Tag>
void HeardTagged(const void* context, const zeIODevice*) {
  auto* tagged = static_cast<Tagged*>(const_cast<void*>(context));
  if (tagged->tag != Tag) ++tagged->mismatched;
  ++tagged->calls;
}

TEST_F(CloseButtonTest, ObserverAndContextChangeTogetherWhileClicksArrive) {
  Make();
  TestOutput output(kOutputTypeDisplay, "u");
  Tagged one{1}, two{2};
  std::atomic<bool> done{false};
  std::thread clicker([&] {
    while (!done) renderer->CloseButtonClicked(&output);
  });
  for (int i = 0; i < 2000; ++i) {
    if (i % 2) renderer->SetCloseButtonCallback(HeardTagged<1>, &one);
    else renderer->SetCloseButtonCallback(HeardTagged<2>, &two);
  }
  done = true;
  clicker.join();
  EXPECT_EQ(one.mismatched.load() + two.mismatched.load(), 0);
}

}  // namespace
