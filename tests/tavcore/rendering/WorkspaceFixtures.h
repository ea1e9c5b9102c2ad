#pragma once
// Workspace screens as the host describes them, for the screen record and workspace tests.
#include <string>
#include <vector>

#include "tavworkspace.pb.h"

namespace rendering::fixtures {

inline bh::data::Graphics_Rect Rect(double x, double y, double w, double h) {
  bh::data::Graphics_Rect r;
  r.mutable_origin()->set_x(x);
  r.mutable_origin()->set_y(y);
  r.mutable_size()->set_width(w);
  r.mutable_size()->set_height(h);
  return r;
}

inline bh::data::OutputDisplay Display(const std::string& id, int type = 1) {
  bh::data::OutputDisplay d;
  d.set_name("Display " + id);
  d.set_render_id(id);
  d.set_type(static_cast<bh::data::OutputDisplay::Type>(type));
  d.mutable_mode()->set_width(1920);
  d.mutable_mode()->set_height(1080);
  d.mutable_mode()->set_refresh_rate(60);
  return d;
}

inline bh::data::Screen Physical(const std::string& output, const bh::data::Graphics_Rect& unit, double x = 0,
                                 int type = 1) {
  bh::data::Screen s;
  *s.mutable_output_display() = Display(output, type);
  *s.mutable_subscreen_unit_rect() = unit;
  *s.mutable_bounds() = Rect(x, 0, 1920, 1080);
  return s;
}

// Workspace screens of each arrangement, one output each (six for combined, two for edge blend),
// named "Screen i" with UUIDs that differ in i.
enum class Kind { Single, Stage, Combined, EdgeBlend, Ndi, Custom, Unknown };

inline std::string ScreenId(int i) { return "5d1a3c2e-0000-4000-8000-0000000000" + std::to_string(10 + i); }

inline bh::data::TavimoScreen Screen(Kind kind, int i) {
  bh::data::TavimoScreen screen;
  screen.set_name("Screen " + std::to_string(i));
  screen.mutable_uuid()->set_string(ScreenId(i));
  screen.set_screen_type(kind == Kind::Stage     ? bh::data::TavimoScreen::SCREEN_TYPE_STAGE
                         : kind == Kind::Unknown ? bh::data::TavimoScreen::SCREEN_TYPE_UNKNOWN
                                                 : bh::data::TavimoScreen::SCREEN_TYPE_AUDIENCE);
  const std::string output = "out" + std::to_string(i);
  switch (kind) {
    case Kind::Combined: {
      auto* combined = screen.mutable_arrangement_combined();
      combined->set_rows(2);
      combined->set_columns(3);
      for (int s = 0; s < 6; ++s)
        *combined->add_screens() = Physical(output + "-" + std::to_string(s), Rect(0, 0, 1, 1), (s % 3) * 1920.0);
      break;
    }
    case Kind::EdgeBlend: {
      auto* blend = screen.mutable_arrangement_edge_blend();
      *blend->add_screens() = Physical(output + "-l", Rect(0, 0, 1, 1), 0);
      *blend->add_screens() = Physical(output + "-r", Rect(0, 0, 1, 1), 1728);
      break;
    }
    default:
      *screen.mutable_arrangement_single()->add_screens() =
          Physical(output, Rect(0, 0, 1, 1), 0, kind == Kind::Ndi ? 3 : kind == Kind::Custom ? 5 : 1);
  }
  return screen;
}

inline bh::data::TavimoWorkspace Workspace(const std::vector<Kind>& kinds) {
  bh::data::TavimoWorkspace workspace;
  for (size_t i = 0; i < kinds.size(); ++i) *workspace.add_tav_screens() = Screen(kinds[i], static_cast<int>(i));
  return workspace;
}

}  // namespace rendering::fixtures
