#pragma once
// Workspace screens as the host describes them, for the screen record and workspace tests.
#include <string>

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

}  // namespace rendering::fixtures
