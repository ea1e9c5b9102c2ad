#include "tavcore/rendering/ScreenRecords.h"

#include <gtest/gtest.h>

#include "WorkspaceFixtures.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/support/ReportRecorder.h"

namespace rendering {
namespace {

using fixtures::Display;
using fixtures::Physical;
using fixtures::Rect;

ScreenLayouts Build(const bh::data::TavimoScreen& screen, float offset = 0) {
  ScreenLayouts layouts;
  ScreenBuild build{&screen};
  build.offset = offset;
  AddWorkspaceScreen(&build, &layouts);
  return layouts;
}

void ExpectRect(const float* got, std::array<float, 4> want) {
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "component " << i;
}

TEST(ScreenRecordsTest, OutputRectangleFromUnitRectangle) {
  struct Case {
    bh::data::Graphics_Rect unit;
    std::array<float, 4> output;
  };
  for (const Case& c : {Case{Rect(0, 0, 1, 1), {0, 0, 1920, 1080}}, Case{Rect(0, 0, 0.5, 0.5), {0, 540, 960, 540}},
                        Case{Rect(0.5, 0.5, 0.5, 0.5), {960, 0, 960, 540}}}) {
    bh::data::TavimoScreen screen;
    screen.set_name("Main");
    *screen.mutable_arrangement_single()->add_screens() = Physical("a", c.unit);
    const ScreenLayouts layouts = Build(screen);
    ASSERT_EQ(layouts.layouts.size(), 1u);
    ExpectRect(layouts.layouts[0].outputRect, c.output);
    EXPECT_EQ(layouts.layouts[0].name, "Main");
  }
}

TEST(ScreenRecordsTest, CornerPinsMoveOutwards) {
  bh::data::CornerValues corners;
  corners.mutable_top_left()->set_x(10);
  corners.mutable_top_left()->set_y(20);
  corners.mutable_bottom_right()->set_x(5);
  corners.mutable_bottom_right()->set_y(5);
  CornerPin pin;
  CornerPinFromProto(&pin, true, corners, 1920, 1080);
  const float want[8] = {-10, -20, 1920, 0, 0, 1080, 1925, 1085};
  EXPECT_TRUE(pin.enabled);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(pin.corners[i], want[i]) << i;
}

TEST(ScreenRecordsTest, StraightAlphaDeviceAddsAKeyPass) {
  bh::data::TavimoScreen screen;
  screen.set_name("Keyed");
  bh::data::Screen physical = Physical("fill", Rect(0, 0, 1, 1));
  physical.mutable_alpha_settings()->set_mode(bh::data::Screen_AlphaSettings::MODE_STRAIGHT);
  *physical.mutable_alpha_settings()->mutable_alpha_device()->mutable_display() = Display("key", 2);
  *physical.mutable_alpha_settings()->mutable_alpha_device()->mutable_subscreen_unit_rect() = Rect(0, 0, 1, 1);
  physical.mutable_alpha_settings()->mutable_alpha_device()->mutable_display()->mutable_blackmagic()->set_key_mode(
      bh::data::OutputDisplay_Blackmagic::KEY_MODE_EXTERNAL);
  physical.mutable_alpha_settings()->mutable_alpha_device()->mutable_display()->mutable_blackmagic()->set_blend_value(
      0.5);
  *screen.mutable_arrangement_single()->add_screens() = physical;
  const ScreenLayouts layouts = Build(screen);
  ASSERT_EQ(layouts.layouts.size(), 2u);
  ASSERT_EQ(layouts.outputs.size(), 2u);
  const ScreenLayout& fill = layouts.layouts[0];
  const ScreenLayout& key = layouts.layouts[1];
  EXPECT_EQ(fill.alphaKeyMode, 0);
  EXPECT_FLOAT_EQ(fill.colorAdjustment.straightFill, 1.0f);
  EXPECT_TRUE(fill.colorAdjustment.active);
  EXPECT_EQ(key.alphaKeyMode, 0);
  EXPECT_EQ(key.renderId, "key");
  EXPECT_TRUE(key.colorAdjustment.active);
  EXPECT_FLOAT_EQ(key.colorAdjustment.blackLevel, 1.0f);
  EXPECT_FLOAT_EQ(key.colorAdjustment.straightFill, 0.0f);
  EXPECT_EQ(key.name, "Keyed - 1");
  auto* props = dynamic_cast<DecklinkDisplayProps*>(layouts.displays[1].deviceProps.get());
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->keyMode, 1);
  EXPECT_FLOAT_EQ(props->blend, 0.5f);
  EXPECT_EQ(layouts.audienceOutputs, 3u);
}

TEST(ScreenRecordsTest, SharedOutputsUnsetTypesAndCanvasRectangles) {
  bh::data::TavimoScreen combined;
  combined.set_name("Wall");
  combined.mutable_arrangement_combined()->set_rows(2);
  combined.mutable_arrangement_combined()->set_columns(3);
  combined.set_screen_type(bh::data::TavimoScreen::SCREEN_TYPE_STAGE);
  for (int i = 0; i < 3; ++i) {
    bh::data::Screen s = Physical("same", Rect(0, 0, 0.5, 0.5), i * 1920.0);
    s.mutable_bounds()->mutable_origin()->set_y(i == 2 ? 1080 : 0);
    if (i == 1) s.mutable_output_display()->set_type(bh::data::OutputDisplay::TYPE_UNKNOWN);
    *combined.mutable_arrangement_combined()->add_screens() = s;
  }
  const ScreenLayouts layouts = Build(combined, 100);
  ASSERT_EQ(layouts.outputs.size(), 1u);
  ASSERT_EQ(layouts.layouts.size(), 2u);  // the unset type adds nothing
  ExpectRect(layouts.layouts[0].canvasRect, {100, 1080, 1920, 1080});
  ExpectRect(layouts.layouts[1].canvasRect, {100 + 3840, 0, 1920, 1080});
  EXPECT_EQ(layouts.layouts[1].name, "Wall - 1");
  // A stage screen of a combined arrangement still marks the audience outputs.
  EXPECT_EQ(layouts.audienceOutputs, 1u);
  EXPECT_EQ(layouts.stageOutputs, 0u);
}

TEST(ScreenRecordsTest, LayoutsStopAtWhatTheEngineTakes) {
  for (int count : {62, 63, 64}) {
    bh::data::TavimoScreen screen;
    screen.set_name("Many");
    for (int i = 0; i < count; ++i) {
      *screen.mutable_arrangement_edge_blend()->add_screens() = Physical(std::to_string(i % 20), Rect(0, 0, 1, 1));
    }
    const ScreenLayouts layouts = Build(screen);
    EXPECT_EQ(layouts.layouts.size(), static_cast<size_t>(std::min(count, 63))) << count;
    EXPECT_EQ(layouts.outputs.size(), 20u);
  }
}

TEST(ScreenRecordsTest, EdgeBlendSidesByScreen) {
  tav::test::ReportRecorder reports;
  bh::data::TavimoScreen workspace;
  auto* arrangement = workspace.mutable_arrangement_edge_blend();
  bh::data::Screen physical = Physical("a", Rect(0, 0, 1, 1));
  physical.mutable_uuid()->set_string("0b6c0c43-0a3c-4d3b-9c9a-7c1f5b1e2a01");
  physical.mutable_blend_compensation()->set_black_level(0.25);
  auto* first = arrangement->add_edge_blends();
  *first->mutable_left_screen()->mutable_uuid() = physical.uuid();
  first->mutable_left_screen()->set_radius(0.1);
  *first->mutable_right_screen()->mutable_uuid() = physical.uuid();  // same blend: left only
  auto* second = arrangement->add_edge_blends();
  second->mutable_right_screen()->mutable_uuid()->set_string("0B6C0C43-0A3C-4D3B-9C9A-7C1F5B1E2A01");
  second->mutable_right_screen()->set_mode(static_cast<bh::data::EdgeBlend_Mode>(3));
  EdgeBlend blend;
  EdgeBlendFromProto(&blend, physical, workspace);
  EXPECT_TRUE(blend.enabled);
  EXPECT_FLOAT_EQ(blend.blackLevel, 0.25f);
  EXPECT_TRUE(blend.sides[0].active);
  EXPECT_FLOAT_EQ(blend.sides[0].radius, 0.1f);
  EXPECT_TRUE(blend.sides[1].active);
  EXPECT_EQ(blend.sides[1].curve, 0);
  EXPECT_EQ(reports.Messages().size(), 1u);
  EXPECT_FALSE(blend.sides[2].active);
}

TEST(ScreenRecordsTest, SmallConversions) {
  using Alpha = bh::data::Screen_AlphaSettings;
  EXPECT_EQ(AlphaKeyModeFromProto(Alpha::MODE_STRAIGHT, false), 2);
  EXPECT_EQ(AlphaKeyModeFromProto(Alpha::MODE_PREMULTIPLIED, false), 1);
  EXPECT_EQ(AlphaKeyModeFromProto(Alpha::MODE_DISABLED, false), 0);
  EXPECT_EQ(AlphaKeyModeFromProto(Alpha::MODE_STRAIGHT, true), 0);
  for (int type : {0, 1, 5, 6, 7}) EXPECT_EQ(OutputTypeFromProto(type), type >= 1 && type <= 5 ? type : 0);
  bh::data::OutputDisplay card = Display("card", 2);
  card.mutable_blackmagic();
  EXPECT_NE(DisplayDevicePropsFromProto(card, true), nullptr);
  EXPECT_EQ(DisplayDevicePropsFromProto(card, false), nullptr);
  EXPECT_EQ(DisplayDevicePropsFromProto(Display("plain"), true), nullptr);
}

}  // namespace
}  // namespace rendering
