#pragma once
// Slide elements for the element tests: a builder over the schema message and the installed
// fonts the text engine lays them out with.
#include <gtest/gtest.h>

#include <string>

#include "bh2d.pb.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"
#include "tavcore/text/fonts/Fontconfig.h"

namespace elementtest {

// The installed fonts and the fonts the build made for these tests ("Strike Twenty": one colour
// glyph in a strike of 20 pixels per em).
class TestFonts : public bhtext::AvailableFontsBase {
 public:
  explicit TestFonts(const std::shared_ptr<bhtext::TypefaceLibrary>& library) { Load(library); }
  void GetFontPaths(std::vector<std::filesystem::path>& paths) override {
    for (const auto& folder : bhtext::FontconfigFontFolders()) bhtext::ScanFontFolder(folder, false, paths);
    bhtext::ScanFontFolder(RENDER2D_TEST_FONTS, false, paths);
  }
  int32_t GetPreferredLanguage() override { return 1033; }
};

inline void InitFonts() {
  static const bool done = [] {
    bhtext::FontLibrary::Initialize<TestFonts>("/nonexistent");
    return bhtext::FontLibrary::Instance() != nullptr;
  }();
  (void)done;
}

inline void SetColor(bh::data::Color* c, float r, float g, float b, float a = 1) {
  c->set_red(r);
  c->set_green(g);
  c->set_blue(b);
  c->set_alpha(a);
}

// RTF of one paragraph of `family` at `points`, white, with `body` as its text.
inline std::string Rtf(const std::string& body, int points = 48, const std::string& family = "Liberation Sans") {
  return "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil " + family + ";}{\\colortbl;\\red255\\green255\\blue255;}\\f0\\fs" +
         std::to_string(points * 2) + "\\cf1 " + body + "}";
}

class ElementBuilder {
 public:
  ElementBuilder(float x = 100, float y = 100, float w = 400, float h = 200) {
    auto* b = E()->mutable_bounds();
    b->mutable_origin()->set_x(x);
    b->mutable_origin()->set_y(y);
    b->mutable_size()->set_width(w);
    b->mutable_size()->set_height(h);
    E()->mutable_path()->set_closed(true);
    E()->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  }
  bh::data::Graphics_Element* E() { return message_.mutable_element()->mutable_element(); }
  bh::data::Slide_Element* S() { return message_.mutable_element(); }
  ElementBuilder& Fill(float r, float g, float b, float a = 1) {
    E()->mutable_fill()->set_enable(true);
    SetColor(E()->mutable_fill()->mutable_color(), r, g, b, a);
    return *this;
  }
  ElementBuilder& VideoFill() {
    E()->mutable_fill()->set_enable(true);
    E()->mutable_fill()->mutable_media()->mutable_video();
    return *this;
  }
  ElementBuilder& Stroke(double width, int style = 0) {
    E()->mutable_stroke()->set_enable(true);
    E()->mutable_stroke()->set_width(width);
    E()->mutable_stroke()->set_style(bh::data::Graphics_Stroke_Style(style));
    SetColor(E()->mutable_stroke()->mutable_color(), 1, 0, 0);
    return *this;
  }
  ElementBuilder& Shadow(double angle = 315, double offset = 10, double radius = 4) {
    auto* s = E()->mutable_shadow();
    s->set_enable(true);
    s->set_angle(angle);
    s->set_offset(offset);
    s->set_radius(radius);
    s->set_opacity(1);
    SetColor(s->mutable_color(), 0, 0, 0);
    return *this;
  }
  ElementBuilder& Text(const std::string& body, int points = 48, const std::string& family = "Liberation Sans") {
    E()->mutable_text()->set_rtf_data(Rtf(body, points, family));
    return *this;
  }
  ElementBuilder& Flash() {
    auto* m = S()->add_data_links()->mutable_stage_message();
    m->set_should_flash(true);
    SetColor(m->mutable_flash_color(), 1, 1, 0);
    return *this;
  }
  ElementBuilder& OutputScreen() {
    S()->add_data_links()->mutable_output_screen()->set_screen_name("Screen 1");
    return *this;
  }
  ElementBuilder& Scroll(int direction) {
    S()->mutable_text_scroller()->set_should_scroll(true);
    S()->mutable_text_scroller()->set_scrolling_direction(bh::data::Slide_Element_TextScroller_Direction(direction));
    return *this;
  }
  const bh::data::SlideElement& Build() const { return message_; }

 private:
  bh::data::SlideElement message_;
};

}  // namespace elementtest
