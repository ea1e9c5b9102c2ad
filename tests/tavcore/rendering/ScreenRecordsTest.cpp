#include "tavcore/rendering/ScreenRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>


#include "WorkspaceFixtures.h"
#include "tavcore/rendering/ScreenConfiguration.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/support/ReportRecorder.h"

namespace rendering {
namespace {

using fixtures::Display;
using fixtures::Physical;
using fixtures::Rect;

ScreenLayouts Build(const bh::data::TavimoScreen& screen, float offset = 0) {
  ScreenLayouts layouts;
  ScreenBuild build;
  build.screen = &screen;
  build.offset = offset;
  AddWorkspaceScreen(&build, &layouts);
  return layouts;
}

void ExpectRect(const float* got, std::array<float, 4> want) {
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "component " << i;
}

// Numbers as "a b c", for rows whose values are of different kinds.
std::string Text(std::initializer_list<double> values) {
  std::string text;
  char number[32];
  for (const double v : values) {
    std::snprintf(number, sizeof number, "%s%g", text.empty() ? "" : " ", v);
    text += number;
  }
  return text;
}

std::string RectText(const float (&rect)[4]) {
  return Text({double{rect[0]}, double{rect[1]}, double{rect[2]}, double{rect[3]}});
}

ScreenLayouts OnUnitRect(const bh::data::Graphics_Rect& unit) {
  bh::data::TavimoScreen screen;
  screen.set_name("Main");
  *screen.mutable_arrangement_single()->add_screens() = Physical("a", unit);
  return Build(screen);
}

// A STRAIGHT screen whose key goes to a second output: the fill layout, then the key pass.
ScreenLayouts Keyed() {
  bh::data::TavimoScreen screen;
  screen.set_name("Keyed");
  bh::data::Screen physical = Physical("fill", Rect(0, 0, 1, 1));
  auto* alpha = physical.mutable_alpha_settings();
  alpha->set_mode(bh::data::Screen_AlphaSettings::MODE_STRAIGHT);
  *alpha->mutable_alpha_device()->mutable_display() = Display("key", 2);
  *alpha->mutable_alpha_device()->mutable_subscreen_unit_rect() = Rect(0, 0, 1, 1);
  auto* card = alpha->mutable_alpha_device()->mutable_display()->mutable_blackmagic();
  card->set_key_mode(bh::data::OutputDisplay_Blackmagic::KEY_MODE_EXTERNAL);
  card->set_blend_value(0.5);
  *screen.mutable_arrangement_single()->add_screens() = physical;
  return Build(screen);
}

std::string Corners(const bh::data::CornerValues& corners) {
  CornerPin pin;
  CornerPinFromProto(&pin, true, corners, 1920, 1080);
  return Text({pin.corners[0], pin.corners[1], pin.corners[6], pin.corners[7]});
}

bh::data::CornerValues TopLeftAndBottomRight() {
  bh::data::CornerValues corners;
  corners.mutable_top_left()->set_x(10);
  corners.mutable_top_left()->set_y(20);
  corners.mutable_bottom_right()->set_x(5);
  corners.mutable_bottom_right()->set_y(5);
  return corners;
}

// The edge blend of a screen named by blends of an edge-blend arrangement, and what was reported.
std::string BlendOf(const std::function<void(bh::data::TavimoScreen&, const bh::data::Screen&)>& arrange) {
  tav::test::ReportRecorder reports;
  bh::data::Screen physical = Physical("a", Rect(0, 0, 1, 1));
  physical.mutable_uuid()->set_string("0b6c0c43-0a3c-4d3b-9c9a-7c1f5b1e2a01");
  physical.mutable_blend_compensation()->set_black_level(0.25);
  bh::data::TavimoScreen workspace;
  arrange(workspace, physical);
  EdgeBlend blend;
  EdgeBlendFromProto(&blend, physical, workspace);
  return Text({blend.enabled ? 1.0 : 0.0, blend.blackLevel, blend.sides[0].active ? 1.0 : 0.0,
               blend.sides[1].active ? 1.0 : 0.0, static_cast<double>(blend.sides[1].curve),
               static_cast<double>(reports.Messages().size())});
}

// The worked examples of the screen and output records, one row each: what the builders give.
TEST(ScreenRecordsTest, TheWorkedExamplesInOneTable) {
  using Alpha = bh::data::Screen_AlphaSettings;
  const struct {
    const char* example;
    std::function<std::string()> got;
    const char* want;
  } rows[] = {
      {"unit (0,0,1,1) on 1920x1080: output rect",
       [] { return RectText(OnUnitRect(Rect(0, 0, 1, 1)).layouts.at(0).outputRect); }, "0 0 1920 1080"},
      {"unit (0,0,0.5,0.5): output rect measured from the bottom",
       [] { return RectText(OnUnitRect(Rect(0, 0, 0.5, 0.5)).layouts.at(0).outputRect); }, "0 540 960 540"},
      {"corner pin top left (10,20), bottom right (5,5): those two corners",
       [] { return Corners(TopLeftAndBottomRight()); }, "-10 -20 1925 1085"},
      {"straight fill: key mode, straight switch, active",
       [] {
         const ScreenLayouts keyed = Keyed();
         const ScreenLayout& fill = keyed.layouts.at(0);
         return Text({static_cast<double>(fill.alphaKeyMode), fill.colorAdjustment.straightFill,
                      fill.colorAdjustment.active ? 1.0 : 0.0});
       },
       "0 1 1"},
      {"key pass, colour off: key mode, straight switch, active, black level",
       [] {
         const ScreenLayouts keyed = Keyed();
         const ScreenLayout& key = keyed.layouts.at(1);
         return Text({static_cast<double>(key.alphaKeyMode), key.colorAdjustment.straightFill,
                      key.colorAdjustment.active ? 1.0 : 0.0, key.colorAdjustment.blackLevel});
       },
       "0 0 1 1"},
      {"key pass: its output, its name, both outputs in the audience mask",
       [] {
         const ScreenLayouts keyed = Keyed();
         return keyed.layouts.at(1).renderId + ", " + keyed.layouts.at(1).name + ", " +
                std::to_string(keyed.audienceOutputs);
       },
       "key, Keyed - 1, 3"},
      {"layout 3 is named by its number though the first of its screen",
       [] {
         bh::data::TavimoWorkspace workspace;
         *workspace.add_tav_screens() = fixtures::Screen(fixtures::Kind::EdgeBlend, 0);
         *workspace.mutable_tav_screens(0)->mutable_arrangement_edge_blend()->add_screens() =
             Physical("third", Rect(0, 0, 1, 1), 3456);
         *workspace.add_tav_screens() = fixtures::Screen(fixtures::Kind::Single, 1);
         std::string names;
         for (const ScreenLayout& layout : BuildScreenConfiguration(workspace).layouts.layouts)
           names += (names.empty() ? "" : ", ") + layout.name;
         return names;
       },
       "Screen 0, Screen 0 - 1, Screen 0 - 2, Screen 1 - 3"},
      {"DeckLink external key, blend 0.5: keying mode, blend",
       [] {
         const ScreenLayouts keyed = Keyed();
         const auto* props = dynamic_cast<DecklinkDisplayProps*>(keyed.displays.at(1).deviceProps.get());
         return props ? Text({static_cast<double>(props->keyMode), props->blend}) : std::string("none");
       },
       "1 0.5"},
      {"DeckLink display, alpha disabled: no properties",
       [] {
         bh::data::OutputDisplay card = Display("card", 2);
         card.mutable_blackmagic();
         return std::string(DisplayDevicePropsFromProto(card, false) ? "some" : "none");
       },
       "none"},
      {"alpha key mode of disabled, unknown, premultiplied, straight; straight when keyed",
       [] {
         return Text({static_cast<double>(AlphaKeyModeFromProto(Alpha::MODE_DISABLED, false)),
                      static_cast<double>(AlphaKeyModeFromProto(Alpha::MODE_UNKNOWN, false)),
                      static_cast<double>(AlphaKeyModeFromProto(Alpha::MODE_PREMULTIPLIED, false)),
                      static_cast<double>(AlphaKeyModeFromProto(Alpha::MODE_STRAIGHT, false)),
                      static_cast<double>(AlphaKeyModeFromProto(Alpha::MODE_STRAIGHT, true))});
       },
       "0 0 1 2 0"},
      {"output types 0, 1, 5, 6, 7",
       [] {
         return Text({static_cast<double>(OutputTypeFromProto(0)), static_cast<double>(OutputTypeFromProto(1)),
                      static_cast<double>(OutputTypeFromProto(5)), static_cast<double>(OutputTypeFromProto(6)),
                      static_cast<double>(OutputTypeFromProto(7))});
       },
       "0 1 5 0 0"},
      {"left of one blend, right of another (mode 3): enabled, black, left, right, curve, reports",
       [] {
         return BlendOf([](bh::data::TavimoScreen& workspace, const bh::data::Screen& physical) {
           auto* arrangement = workspace.mutable_arrangement_edge_blend();
           *arrangement->add_edge_blends()->mutable_left_screen()->mutable_uuid() = physical.uuid();
           auto* right = arrangement->add_edge_blends()->mutable_right_screen();
           *right->mutable_uuid() = physical.uuid();
           right->set_mode(static_cast<bh::data::EdgeBlend_Mode>(3));
         });
       },
       "1 0.25 1 1 0 1"},
      {"left and right of the same blend: the left only",
       [] {
         return BlendOf([](bh::data::TavimoScreen& workspace, const bh::data::Screen& physical) {
           auto* blend = workspace.mutable_arrangement_edge_blend()->add_edge_blends();
           *blend->mutable_left_screen()->mutable_uuid() = physical.uuid();
           *blend->mutable_right_screen()->mutable_uuid() = physical.uuid();
         });
       },
       "1 0.25 1 0 0 0"},
      {"single arrangement: enabled with the black level only",
       [] {
         return BlendOf([](bh::data::TavimoScreen& workspace, const bh::data::Screen& physical) {
           *workspace.mutable_arrangement_single()->add_screens() = physical;
         });
       },
       "1 0.25 0 0 0 0"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.got(), row.want) << row.example;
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

}  // namespace
}  // namespace rendering
