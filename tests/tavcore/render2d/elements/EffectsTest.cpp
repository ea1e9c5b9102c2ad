// Element outlines, fitted dashes, shadow offsets, the inside feather, the flash and gradient
// stops, by their numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "graphicsData.pb.h"
#include "tavcore/render2d/elements/ElementEffects.h"
#include "tavcore/render2d/elements/ElementFills.h"
#include "tavcore/render2d/elements/ElementGeometry.h"
#include "tavcore/render2d/raster/Surface.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace effects_test {

using namespace bh2d;
using namespace bh2d::renderer;
using Verb = raster::Path::Verb;

bh::data::Graphics_Path Shape(bh::data::Graphics_Path_Shape::Type type) {
  bh::data::Graphics_Path path;
  path.set_closed(true);
  path.mutable_shape()->set_type(type);
  return path;
}

size_t Count(const raster::Path& p, Verb v) { return size_t(std::count(p.verbs().begin(), p.verbs().end(), v)); }

TEST(ElementOutline, ShapesAndCustomOutlines) {
  const raster::Rect r{0, 0, 200, 100};
  auto star = Shape(bh::data::Graphics_Path_Shape::TYPE_STAR);
  star.mutable_shape()->mutable_star()->set_number_points(5);
  star.mutable_shape()->mutable_star()->set_inner_radius(0.5);
  const raster::Path s = ShapePath(star, r);
  EXPECT_EQ(Count(s, Verb::Move) + Count(s, Verb::Line), 10u);
  EXPECT_EQ(s.points().front(), (raster::Point{100, 0}));

  for (uint32_t sides : {0u, 1u}) {
    auto polygon = Shape(bh::data::Graphics_Path_Shape::TYPE_POLYGON);
    polygon.mutable_shape()->mutable_polygon()->set_number_sides(sides);
    EXPECT_EQ(ShapePath(polygon, r).verbs(), (std::vector<Verb>{Verb::Move, Verb::Close})) << sides;
  }

  bh::data::Graphics_Path custom;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.5, 1.0}}) {
    auto* p = custom.add_points()->mutable_point();
    p->set_x(x);
    p->set_y(y);
  }
  custom.set_closed(true);
  const raster::Path closed = ShapePath(custom, r);
  EXPECT_EQ(closed.verbs(), (std::vector<Verb>{Verb::Move, Verb::Line, Verb::Line, Verb::Line, Verb::Close}));
  EXPECT_EQ(closed.points()[2], (raster::Point{100, 100}));
  custom.set_closed(false);
  EXPECT_EQ(ShapePath(custom, r).verbs(), (std::vector<Verb>{Verb::Move, Verb::Line, Verb::Line}));
  EXPECT_TRUE(ShapePath(bh::data::Graphics_Path(), r).isEmpty());
}

TEST(ElementStroke, DashesAreStretchedToAWholeNumberOfPeriods) {
  bh::data::Graphics_Stroke stroke;
  stroke.set_width(10);
  stroke.set_style(bh::data::Graphics_Stroke::STYLE_SQUARE_DASH);
  struct Row {
    float length;
    std::vector<float> intervals;
  };
  const std::vector<Row> rows = {
      {300, {10, 10}},
      {310, {10, 10 + 0.5f * 20 / 15}},
      {19.9f, {}},  // shorter than one period: solid
      {20, {10, 10}},
      {20.1f, {10, 10 + (20.1f / 20 - 1) * 20}},
  };
  for (const Row& row : rows) {
    const raster::Paint paint = StrokePaint(stroke, row.length);
    ASSERT_EQ(paint.dashIntervals.size(), row.intervals.size()) << row.length;
    for (size_t i = 0; i < row.intervals.size(); ++i)
      EXPECT_NEAR(paint.dashIntervals[i], row.intervals[i], 1e-3) << row.length;
  }
  stroke.set_style(bh::data::Graphics_Stroke::STYLE_LONG_DASH);
  EXPECT_EQ(StrokePaint(stroke, 600).dashIntervals, (std::vector<float>{40, 20}));
  EXPECT_EQ(StrokePaint(stroke, 600).miterLimit, 5);
}

TEST(ElementShadow, AngleZeroMovesRightAndNinetyUp) {
  const ShadowParams right = MakeShadowParams(0, 10, 4, {1, 1, 1, 1}, 0.5);
  EXPECT_NEAR(right.dx, 10, 1e-5);
  EXPECT_NEAR(right.dy, 0, 1e-5);
  EXPECT_NEAR(right.sigma, 4 * 0.57735027f + 0.5f, 1e-5);
  EXPECT_EQ(right.color, (raster::Color4f{0.5f, 0.5f, 0.5f, 0.5f}));
  const ShadowParams up = MakeShadowParams(90, 10, 0, {0, 0, 0, 1}, 1);
  EXPECT_NEAR(up.dx, 0, 1e-5);
  EXPECT_NEAR(up.dy, -10, 1e-5);
  EXPECT_EQ(up.sigma, 0);

  // A hard shadow is a moved, tinted copy of what the layer holds.
  auto surface = raster::Surface::Make(60, 60);
  raster::Paint white;
  white.color = {1, 1, 1, 1};
  surface->getCanvas().drawRect({10, 20, 30, 40}, white);
  bh::data::Graphics_Shadow shadow;
  shadow.set_enable(true);
  shadow.set_angle(90);
  shadow.set_offset(10);
  shadow.set_opacity(1);
  shadow.mutable_color()->set_alpha(1);
  ApplyShadow(*surface, shadow, true);
  EXPECT_EQ(surface->pixels().At(20, 15).a, 255) << "moved up";
  EXPECT_EQ(surface->pixels().At(20, 15).r, 0) << "tinted black";
  EXPECT_EQ(surface->pixels().At(20, 35).a, 0) << "the source is gone from a shadow-only layer";
}

TEST(ElementFeather, WidthAndMaskOnARectangle) {
  bh::data::Graphics_Element element;
  element.mutable_bounds()->mutable_size()->set_width(200);
  element.mutable_bounds()->mutable_size()->set_height(100);
  element.mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  element.mutable_feather()->set_enable(true);
  element.mutable_feather()->set_radius(1);
  const raster::Path outline = ElementPath(element.path(), element.bounds());
  const FeatherState state = ComputeFeather(element, outline);
  ASSERT_TRUE(state.valid);
  EXPECT_FLOAT_EQ(state.width, 37.5f);

  // A narrower feather leaves the middle opaque.
  element.mutable_feather()->set_radius(0.2);
  const FeatherState narrow = ComputeFeather(element, outline);
  EXPECT_FLOAT_EQ(narrow.width, 7.5f);

  auto surface = raster::Surface::Make(200, 100);
  raster::Paint red;
  red.color = {1, 0, 0, 1};
  surface->getCanvas().drawPath(outline, red);
  ApplyFeather(*surface, element.feather(), narrow, raster::Matrix());
  const auto& px = surface->pixels();
  EXPECT_EQ(px.At(100, 50).a, 255) << "opaque inside";
  EXPECT_LT(px.At(0, 50).a, 30) << "faded at the outline";
  for (int x = 1; x < 100; ++x) EXPECT_LE(px.At(x - 1, 50).a, px.At(x, 50).a) << x;

  element.mutable_feather()->set_style(bh::data::Graphics_Feather::STYLE_OUTSIDE);
  auto untouched = raster::Surface::Make(200, 100);
  untouched->getCanvas().drawPath(outline, red);
  ApplyFeather(*untouched, element.feather(), state, raster::Matrix());
  EXPECT_EQ(untouched->pixels().At(1, 50).a, 255);
}

TEST(ElementFlash, PulsesForTwoPointFourSeconds) {
  EXPECT_NEAR(*FlashAlpha(0.2), 1.0, 1e-6);
  EXPECT_NEAR(*FlashAlpha(0.4), 0.0, 1e-6);
  EXPECT_NEAR(*FlashAlpha(0.6), 1.0, 1e-6);
  EXPECT_TRUE(FlashAlpha(2.4f).has_value());
  EXPECT_FALSE(FlashAlpha(2.41).has_value());
}

TEST(ElementGradient, StopsFromPositionsBlendPointsAndLength) {
  bh::data::Graphics_Gradient g;
  for (int i = 0; i < 3; ++i) g.add_stops()->mutable_color()->set_alpha(1);
  auto positions = [](const std::vector<raster::GradientStop>& stops) {
    std::vector<float> out;
    for (const auto& s : stops) out.push_back(s.position);
    return out;
  };
  EXPECT_EQ(positions(GradientStops(g)), (std::vector<float>{0, 0.5f, 1}));

  bh::data::Graphics_Gradient h;
  h.set_length(0.5);
  auto* a = h.add_stops();
  a->set_position(0.2);
  a->set_blend_point(0.25);
  a->mutable_color()->set_red(1);
  auto* b = h.add_stops();
  b->set_position(0.8);
  b->set_blend_point(0.5);
  b->mutable_color()->set_blue(1);
  const auto stops = GradientStops(h);
  const std::vector<float> expected{0.1f, 0.175f, 0.4f, 1.0f};
  ASSERT_EQ(stops.size(), expected.size());
  for (size_t i = 0; i < stops.size(); ++i) EXPECT_NEAR(stops[i].position, expected[i], 1e-6) << i;
  EXPECT_EQ(stops[1].color, (raster::Color4f{0.5f, 0, 0.5f, 0}));
  EXPECT_EQ(stops[3].color, stops[2].color);
}

}  // namespace effects_test
