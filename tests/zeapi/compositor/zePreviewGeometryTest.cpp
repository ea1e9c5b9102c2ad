// Fit and fill of a layer preview's picture.
#include <gtest/gtest.h>

#include "zeapi/compositor/zePreviewGeometry.h"

namespace {

TEST(PreviewGeometry, FitAndFillCases) {
  struct Case {
    const char* name;
    float cw, ch, aw, ah;
    int mode, align;
    zePreviewRect want;  // before the flip (flip 3 keeps both ranges)
  };
  const Case cases[] = {
      {"fit 16:9 in 4:3, centre", 16, 9, 4, 3, 0, 4, {-1, 1, -0.75f, 0.75f, 0, 16, 0, 9}},
      {"fit 16:9 in 4:3, top row", 16, 9, 4, 3, 0, 1, {-1, 1, -1, 0.5f, 0, 16, 0, 9}},
      {"fit 9:16 in 16:9, left column", 9, 16, 16, 9, 0, 3, {-1, 2 * (81.0f / 256) - 1, -1, 1, 0, 9, 0, 16}},
      {"fill 16 x 9 in a square, centre", 16, 9, 100, 100, 1, 4, {-1, 1, -1, 1, 3.5f, 12.5f, 0, 9}},
      {"fill 16 x 9 in a square, left", 16, 9, 100, 100, 1, 3, {-1, 1, -1, 1, 0, 9, 0, 9}},
      {"fill 16 x 9 in a square, right", 16, 9, 100, 100, 1, 5, {-1, 1, -1, 1, 7, 16, 0, 9}},
      {"fill, alignment past 8 keeps all", 16, 9, 100, 100, 1, 9, {-1, 1, -1, 1, 0, 16, 0, 9}},
      {"stretch", 16, 9, 100, 100, 2, 4, {-1, 1, -1, 1, 0, 16, 0, 9}},
  };
  for (const Case& c : cases) {
    const zePreviewRect r = zePreviewRectFor(c.cw, c.ch, c.aw, c.ah, c.mode, c.align, 3);
    EXPECT_NEAR(r.x0, c.want.x0, 1e-5) << c.name;
    EXPECT_NEAR(r.x1, c.want.x1, 1e-5) << c.name;
    EXPECT_NEAR(r.y0, c.want.y0, 1e-5) << c.name;
    EXPECT_NEAR(r.y1, c.want.y1, 1e-5) << c.name;
    EXPECT_NEAR(r.uStart, c.want.uStart, 1e-4) << c.name;
    EXPECT_NEAR(r.uEnd, c.want.uEnd, 1e-4) << c.name;
    EXPECT_NEAR(r.vStart, c.want.vStart, 1e-4) << c.name;
    EXPECT_NEAR(r.vEnd, c.want.vEnd, 1e-4) << c.name;
  }
}

TEST(PreviewGeometry, FlipsSwapTheRanges) {
  const int flips[][3] = {{0, 1, 1}, {1, 1, 0}, {2, 0, 1}, {3, 0, 0}};  // flip, u swapped, v swapped
  for (const auto& f : flips) {
    const zePreviewRect r = zePreviewRectFor(16, 9, 16, 9, 2, 4, f[0]);
    EXPECT_EQ(r.uStart, f[1] ? 16.0f : 0.0f) << f[0];
    EXPECT_EQ(r.vStart, f[2] ? 9.0f : 0.0f) << f[0];
  }
}

}  // namespace
