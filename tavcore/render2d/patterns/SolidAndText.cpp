// One colour over the whole render area, and the user's text on a ladder of sizes.
#include <cmath>
#include <string>

#include "font.pb.h"
#include "tavcore/render2d/patterns/Patterns.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {

void Color::OnApplySettings(const google::protobuf::Message& message) {
  if (const auto* settings = AsSettings(message)) {
    if (ReadColor(PropertyAt(settings->pattern(), 0), solidColor_)) needsRender_ = true;
  }
  TestPatternRendererBase::OnApplySettings(message);
}

// An alpha below 1 is written as it is, not blended.
void Color::DrawPattern(double, int32_t, uint32_t) {
  if (raster::Canvas* canvas = Canvas0()) FillRenderArea(*canvas, solidColor_);
}

std::shared_ptr<PatternTypeface> Text::MakeTypeface(const bh::data::Font& font) {
  const std::string& family = font.family();
  std::shared_ptr<PatternTypeface> typeface;
  if (family.size() >= 4 && family.find(".ttf") != std::string::npos) {
    typeface = PatternTypeface::FromFile(std::filesystem::path(std::u8string(family.begin(), family.end())));
  } else {
    typeface = MatchFamily(instance_, family, font.bold(), font.italic());
  }
  return typeface ? typeface : FolderRoboto(instance_);
}

void Text::OnApplySettings(const google::protobuf::Message& message) {
  if (const auto* settings = AsSettings(message)) {
    const PatternDefinition& d = settings->pattern();
    const Property* text = PropertyAt(d, 0);
    if (text && text->has_string_property() && text->string_property().value() != text_) {
      text_ = text->string_property().value();
      needsRender_ = true;
    }
    const Property* font = PropertyAt(d, 1);
    if (font && font->has_font_property()) {
      // Opened at every update: a font file names a new typeface each time.
      auto typeface = MakeTypeface(font->font_property().font());
      if (typeface != typeface_) {
        typeface_ = std::move(typeface);
        needsRender_ = true;
      }
    }
  }
  TestPatternRendererBase::OnApplySettings(message);
}

std::vector<uint8_t> Text::RenderThumbnail(uint32_t, uint32_t) { return RenderThumbnailAt(1920, 1080, 0, 0); }

void Text::DrawPattern(double, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  const float w = GetWidth(0), h = GetHeight(0);
  const raster::Color4f black{0, 0, 0, 1}, white{1, 1, 1, 1};
  for (int half = 0; half < 2; ++half) {
    const bool left = half == 0;
    raster::Paint fill;
    fill.color = left ? black : white;
    canvas->drawRect(left ? raster::Rect{0, 0, w / 2, h} : raster::Rect{w / 2, 0, w, h}, fill);
    const raster::Color4f& ink = left ? white : black;
    float y = 20;
    for (int step = 0; y < h; ++step) {
      static constexpr int kSizes[] = {18, 24, 30, 36, 48, 60, 72, 86, 100, 120};
      const int size = step < 10 ? kSizes[step] : 120 + 30 * (step - 9);
      const FontMetrics metrics = typeface_ ? typeface_->GetMetrics(static_cast<float>(size)) : FontMetrics{};
      const float a = std::fabs(metrics.ascent), d = std::fabs(metrics.descent);
      const std::string label = std::to_string(size) + "pt " + text_;
      if (left) {
        y += a;
        if (y > h - d || (a == 0 && d == 0)) break;
        typeface_->DrawText(*canvas, label, static_cast<float>(size), 20, y, ink);
        y += d;
      } else {
        y += d;
        if (y > h - a || (a == 0 && d == 0)) break;
        const float advance = typeface_->MeasureText(label, static_cast<float>(size));
        typeface_->DrawText(*canvas, label, static_cast<float>(size), std::max(w - 20 - advance, w / 2), h - y, ink);
        y += a;
      }
    }
  }
}

}  // namespace bh2d::renderer::test_pattern
