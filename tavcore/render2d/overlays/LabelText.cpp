#include "tavcore/render2d/overlays/LabelText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tavcore/render2d/GlyphOutline.h"
#include "tavcore/render2d/raster/Filters.h"
#include "tavcore/render2d/raster/Surface.h"
#include "tavcore/text/fonts/FontLibrary.h"
#include "tavcore/text/layout/ArrangedText.h"

namespace bh2d::renderer {
namespace {

constexpr float kShadowSigma = 3.4f;
constexpr float kShadowOffset = 3;

bhtext::RunSettings RunOf(const LabelText::Piece& piece) {
  bhtext::RunSettings settings;
  settings.SetFont(bhtext::FontDescriptor(u"Roboto", piece.bold ? u"Bold" : u"Regular", u"", piece.bold ? 700 : 400, 5,
                                          false, 0));
  settings.SetFontSize(piece.size);
  return settings;
}

}  // namespace

LabelText::LabelText(const std::vector<Piece>& pieces, bool centred) : pieces_(pieces), centred_(centred) {}

LabelText::~LabelText() = default;

bool LabelText::Layout(float width) {
  painted_ = {};
  glyphs_ = raster::Path();
  longestLine_ = height_ = 0;
  if (!bhtext::FontLibrary::Instance()) return false;
  auto document = std::make_shared<bhtext::TextDocument>(false);
  document->GetSettings().verticalAlignment = 0;
  bhtext::ParagraphSettings paragraphSettings;
  paragraphSettings.alignment = centred_ ? bhtext::kAlignCenter : bhtext::kAlignLeft;
  std::shared_ptr<bhtext::Paragraph> paragraph;
  auto newParagraph = [&] {
    paragraph = std::make_shared<bhtext::Paragraph>(paragraphSettings);
    document->AppendParagraph(paragraph);
  };
  newParagraph();
  for (const Piece& piece : pieces_) {
    const bhtext::RunSettings run = RunOf(piece);
    size_t start = 0;
    while (true) {
      const size_t end = piece.text.find('\n', start);
      const std::string line = piece.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // An empty run still gives its line the piece's height.
      paragraph->AppendRun(std::make_shared<bhtext::PlainTextRun>(icu::UnicodeString::fromUTF8(line), run));
      if (end == std::string::npos) break;
      newParagraph();
      start = end + 1;
    }
  }
  arranged_ = std::make_shared<bhtext::ArrangedText>();
  arranged_->SetDocument(document);
  arranged_->SetSize(std::max(width, 1.0f), std::numeric_limits<double>::infinity());
  arranged_->EnsureArranged();
  double top = std::numeric_limits<double>::infinity(), bottom = 0;
  for (const bhtext::Line& line : arranged_->GetLines()) {
    longestLine_ = std::max(longestLine_, static_cast<float>(line.GetRight() - line.GetLeft()));
    top = std::min(top, line.GetTop());
    bottom = std::max(bottom, line.GetTop() + line.GetHeight());
    for (const auto& character : line.GetCharacters()) {
      const auto& glyph = character->GetGlyph();
      if (!glyph || glyph->IsBitmap()) continue;
      const bhtext::Vec2& scale = character->GetGlyphScale();
      AppendGlyphOutline(glyphs_, *glyph, character->Position().x, character->Position().y, scale.x, scale.y);
    }
  }
  height_ = std::isfinite(top) ? static_cast<float>(bottom - std::min(top, 0.0)) : 0;
  return true;
}

void LabelText::Paint(raster::Canvas& canvas, float x, float y) {
  if (glyphs_.isEmpty()) return;
  if (!painted_.made || painted_.x != x || painted_.y != y) {
    painted_ = {x, y, nullptr, {}, true};
    const raster::Path placed = glyphs_.transformed(raster::Matrix::Translate(x, y));
    const float margin = std::ceil(3 * kShadowSigma) + kShadowOffset + 2;
    raster::IRect area = raster::RoundOut(placed.getBounds().makeOutset(margin, margin));
    area = {std::max(area.left, -1), std::max(area.top, -1), std::min(area.right, canvas.width() + 1),
            std::min(area.bottom, canvas.height() + 1)};
    if (area.isEmpty()) return;
    auto surface = raster::Surface::Make(area.width(), area.height());
    auto mask = raster::Surface::Make(area.width(), area.height());
    if (!surface || !mask) return;
    const raster::Matrix local =
        raster::Matrix::Translate(x - static_cast<float>(area.left), y - static_cast<float>(area.top));
    raster::Paint paint;
    paint.color = {0, 0, 0, 1};
    mask->getCanvas().setMatrix(raster::Matrix::Translate(kShadowOffset, kShadowOffset).preConcat(local));
    mask->getCanvas().drawPath(glyphs_, paint);
    raster::Canvas& label = surface->getCanvas();
    label.drawImage(raster::GaussianBlur(*mask->makeImageSnapshot(), kShadowSigma, kShadowSigma), 0, 0,
                    raster::Sampling::Nearest);
    label.setMatrix(local);
    paint.color = {0.8f, 0.8f, 0.8f, 1};
    label.drawPath(glyphs_, paint);
    paint.color = {0, 0, 0, 1};
    paint.style = raster::PaintStyle::Stroke;
    paint.strokeWidth = 1;
    label.drawPath(glyphs_, paint);
    painted_.image = surface->makeImageSnapshot();
    painted_.area = area;
  }
  if (!painted_.image) return;
  const int saved = canvas.save();
  canvas.resetMatrix();
  canvas.drawImage(painted_.image, static_cast<float>(painted_.area.left), static_cast<float>(painted_.area.top),
                   raster::Sampling::Nearest);
  canvas.restoreToCount(saved);
}

}  // namespace bh2d::renderer
