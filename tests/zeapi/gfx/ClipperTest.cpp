// The device's software clipper and splitter: the fixed cases, and random convex polygons against
// shapely's intersections.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"

namespace {

std::unique_ptr<zeGfxDevice> Device() {
  return std::unique_ptr<zeGfxDevice>(zeGfxObjectFactory::GetFactory(kGfxDeviceBase)->CreateDevice("", 64, 64, nullptr));
}

std::vector<ClipVertex> Square(float x0, float y0, float x1, float y1) {
  std::vector<ClipVertex> v(64);
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) {
    v[i].x = corners[i][0];
    v[i].y = corners[i][1];
    v[i].u = static_cast<float>(i);
  }
  return v;
}

TEST(SoftwareClipper, RectangleCases) {
  auto device = Device();
  device->SetClipRect(0, 0, 10, 10);
  ClipVertex** out = nullptr;
  auto inside = Square(2, 2, 8, 8);
  ASSERT_EQ(device->ClipPolygonToRect(&out, inside.data(), 4), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], &inside[i]);
  // The square crossing the right edge: one corner out gives five vertices, two give four.
  auto oneCorner = Square(2, 2, 8, 8);
  oneCorner[2].x = 12;
  EXPECT_EQ(device->ClipPolygonToRect(&out, oneCorner.data(), 4), 5);
  auto twoCorners = Square(5, 2, 14, 8);
  ASSERT_EQ(device->ClipPolygonToRect(&out, twoCorners.data(), 4), 4);
  for (int i = 0; i < 4; ++i) EXPECT_LE(out[i]->screenX, 10.0f);
  EXPECT_EQ(device->ClipPolygonToRect(&out, inside.data(), 0), 0);
  // A list holds 47 vertices in flight.
  std::vector<ClipVertex> many(200);
  for (int count : {47, 48}) {
    for (int i = 0; i < count; ++i) {
      const double a = 2 * M_PI * i / count;
      many[i].x = static_cast<float>(5 + 3 * std::cos(a));
      many[i].y = static_cast<float>(5 + 3 * std::sin(a));
    }
    EXPECT_EQ(device->ClipPolygonToRect(&out, many.data(), count), count == 47 ? 47 : 0) << count;
  }
}

TEST(SoftwareClipper, SplitByTheCentreLine) {
  auto device = Device();
  std::vector<SplitVertex> square(16);
  const double corners[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  for (int i = 0; i < 4; ++i) {
    square[i].x = corners[i][0];
    square[i].y = corners[i][1];
    square[i].texCoordCount = 1;
    square[i].texCoords[0][0] = static_cast<float>(corners[i][0]);
  }
  SplitVertex start, end;
  start.x = 1, start.y = 0, end.x = 1, end.y = 2;  // inside: x >= 1
  SplitVertex cut[16];
  int cutCount = 0;
  SplitVertex** out = nullptr;
  ASSERT_EQ(device->SplitPolygon(&out, cut, &cutCount, square.data(), 4, &start, &end), 4);
  ASSERT_EQ(cutCount, 4);
  int corners_inside = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(out[i]->x, 1.0);
    corners_inside += out[i] == &square[1] || out[i] == &square[2];
    if (out[i]->x == 1.0) {
      EXPECT_FLOAT_EQ(out[i]->texCoords[0][0], 1.0f);
    }
  }
  EXPECT_EQ(corners_inside, 2);
  for (int i = 0; i < 4; ++i) EXPECT_LE(cut[i].x, 1.0);
  // A corner on the line counts as inside (the edge leaving it outwards also meets the line there).
  square[0].x = 1;
  EXPECT_EQ(device->SplitPolygon(&out, cut, &cutCount, square.data(), 4, &start, &end), 5);
  EXPECT_EQ(out[0], &square[0]);
}

// Random convex polygons (points on an ellipse at sorted angles), clipped to random rectangles and
// split by random lines; shapely gives the areas.
TEST(SoftwareClipper, RandomConvexPolygonsMatchShapely) {
  auto device = Device();
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  tavtest::ScratchDir dir;
  std::ostringstream cases;
  cases.precision(9);
  auto points = [](auto begin, int n, auto x, auto y) {
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << "[" << x(begin[i]) << "," << y(begin[i]) << "]";
    return s.str() + "]";
  };
  for (int c = 0; c < 200; ++c) {
    const int n = 3 + static_cast<int>(unit(random) * 12);
    std::vector<double> angles(n);
    for (double& a : angles) a = unit(random) * 2 * M_PI;
    std::sort(angles.begin(), angles.end());
    const double cx = unit(random) * 10, cy = unit(random) * 10, rx = 1 + unit(random) * 6, ry = 1 + unit(random) * 6;
    std::vector<ClipVertex> clip(64);
    std::vector<SplitVertex> split(64);
    for (int i = 0; i < n; ++i) {
      clip[i].x = static_cast<float>(cx + rx * std::cos(angles[i]));
      clip[i].y = static_cast<float>(cy + ry * std::sin(angles[i]));
      split[i].x = clip[i].x;
      split[i].y = clip[i].y;
    }
    const std::string polygon = points(clip.data(), n, [](auto& v) { return v.x; }, [](auto& v) { return v.y; });
    const float l = static_cast<float>(unit(random) * 8), t = static_cast<float>(unit(random) * 8);
    const float r = l + 0.5f + static_cast<float>(unit(random) * 6), b = t + 0.5f + static_cast<float>(unit(random) * 6);
    device->SetClipRect(l, t, r, b);
    ClipVertex** clipped = nullptr;
    const int kept = device->ClipPolygonToRect(&clipped, clip.data(), n);
    cases << R"({"kind":"rect","polygon":)" << polygon << R"(,"rect":[)" << l << "," << t << "," << r << "," << b
          << R"(],"inside":)" << points(clipped, kept, [](auto* v) { return v->screenX; }, [](auto* v) { return v->screenY; })
          << "}\n";

    SplitVertex start, end;
    start.x = cx + (unit(random) - 0.5) * 8, start.y = cy + (unit(random) - 0.5) * 8;
    end.x = start.x + (unit(random) - 0.5) * 10 + 0.1, end.y = start.y + (unit(random) - 0.5) * 10;
    SplitVertex cut[64];
    int cutCount = 0;
    SplitVertex** inside = nullptr;
    const int in = device->SplitPolygon(&inside, cut, &cutCount, split.data(), n, &start, &end);
    cases << R"({"kind":"split","polygon":)" << polygon << R"(,"start":[)" << start.x << "," << start.y
          << R"(],"end":[)" << end.x << "," << end.y << R"(],"inside":)"
          << points(inside, in, [](auto* v) { return v->x; }, [](auto* v) { return v->y; }) << R"(,"cut":)"
          << points(cut, cutCount, [](auto& v) { return v.x; }, [](auto& v) { return v.y; }) << "}\n";
  }
  const auto file = dir.Write("cases.json", cases.str());
  const auto result = tavtest::RunCommand("/usr/bin/python3 " ZE_TEST_DATA_DIR "/clip_check.py " + file.string() + " 2>&1");
  EXPECT_EQ(result.exit_code, 0) << result.output;
}

}  // namespace
