#include <algorithm>
#include <cmath>

#include "tavcore/text/layout/ArrangedText.h"

namespace bhtext {

Character::Character(const ShapedCharacter& shaped, std::shared_ptr<Glyph> glyph, bool hasSourceIndex,
                     int32_t indexBase, bool isWhitespace, int32_t scriptLevel, Vec2 position,
                     std::shared_ptr<TextFillBase> fill, TextStroke stroke,
                     std::optional<Color> underlineColor, std::optional<Color> backgroundColor,
                     bool strikethrough, bool underline, double lineHeight, double bitmapOffset,
                     bool isAnnotation, bool isParagraphEnd)
    : ShapedCharacter(shaped),
      hasSourceIndex_(hasSourceIndex),
      sourceIndex_(hasSourceIndex ? indexBase + shaped.GetParagraphIndex() : indexBase),
      isWhitespace_(isWhitespace),
      glyph_(std::move(glyph)),
      position_(position),
      fill_(std::move(fill)),
      stroke_(stroke),
      backgroundColor_(backgroundColor),
      strikethrough_(strikethrough),
      underline_(underline),
      lineHeight_(lineHeight),
      bitmapOffset_(bitmapOffset),
      isAnnotation_(isAnnotation),
      isParagraphEnd_(isParagraphEnd) {
  const std::shared_ptr<Font>& font = GetFont();
  if (!font) return;
  const Vec2& fontScale = GetFontScale();
  const Vec2& glyphScale = GetGlyphScale();
  if (glyph_) {
    const GlyphBounds& b = glyph_->GetBounds();
    glyphBounds_ = {b.minX * glyphScale.x, b.minY * glyphScale.y, b.maxX * glyphScale.x, b.maxY * glyphScale.y};
    ascent_ = glyph_->GetTop() * fontScale.y;
  }
  ScriptVector shift = font->GetScriptMetrics().GetOffset(scriptLevel);
  scriptShift_ = {shift.x * fontScale.x, shift.y * fontScale.y};
  if (GetBitmapStrike() >= 0 && glyph_) position_.y += (font->GetUnitsPerEm() - glyph_->GetTop()) * fontScale.y;
  strikethroughOffset_ = font->GetStrikethroughOffset() * glyphScale.y + scriptShift_.y;
  strikethroughThickness_ = font->GetStrikethroughThickness() * glyphScale.y;
  underlineOffset_ = font->GetUnderlineOffset() * glyphScale.y + scriptShift_.y;
  underlineThickness_ = font->GetUnderlineThickness() * glyphScale.y;
  if (stroke_.width != 0 && stroke_.color.alpha > 0)
    strikethroughFill_ = MakeSolidFill(stroke_.color);
  else
    strikethroughSharesFill_ = true;
  if (underlineColor)
    underlineFill_ = MakeSolidFill(*underlineColor);
  else
    underlineSharesStrikethrough_ = true;
}

Line::Line(CharacterList characters, int32_t firstIndex, double left, double right, double top, double height,
           double bitmapOffset, bool hasChords, int32_t alignment, int32_t paragraphNumber)
    : characters_(std::move(characters)),
      firstIndex_(firstIndex),
      paragraphNumber_(paragraphNumber),
      left_(left),
      right_(right),
      top_(top),
      height_(height),
      bitmapOffset_(bitmapOffset),
      alignment_(alignment) {
  if (characters_.empty()) return;
  bool allAnnotations =
      std::all_of(characters_.begin(), characters_.end(), [](const auto& c) { return c->IsAnnotation(); });
  double measuredHeight = 0;
  bool any = false;
  for (const auto& c : characters_) {
    if (c->IsAnnotation() && !allAnnotations) continue;
    measuredHeight = any ? std::max(measuredHeight, c->GetLineHeight()) : c->GetLineHeight();
    any = true;
    if (c->GetAscent()) ascent_ = std::max(ascent_, *c->GetAscent());
  }
  height_ = measuredHeight;
  for (const auto& c : characters_)
    if (c->GetAscent()) c->Position().y += ascent_ - *c->GetAscent();
  if (hasChords) {
    chordRowHeight_ = height_;
    for (const auto& c : characters_)
      if (!c->IsAnnotation()) c->Position().y += height;
  }
}

void Line::Offset(double dy) {
  top_ += dy;
  for (const auto& c : characters_) c->Position().y += dy;
}

namespace {
bool IsSkippedEdge(const std::shared_ptr<Character>& c) { return c->IsEdgeWhitespace() && !c->IsAnnotation(); }
}  // namespace

double Line::LeadingEdgeWidth() const {
  auto kept = std::find_if(characters_.begin(), characters_.end(), [](const auto& c) { return !IsSkippedEdge(c); });
  if (kept == characters_.begin() || kept == characters_.end()) return 0;
  return std::fabs((*kept)->Position().x - characters_.front()->Position().x);
}

double Line::TrailingEdgeWidth() const {
  auto kept = std::find_if(characters_.rbegin(), characters_.rend(), [](const auto& c) { return !IsSkippedEdge(c); });
  if (kept == characters_.rend() || kept == characters_.rbegin()) return 0;
  const auto& last = characters_.back();
  return std::fabs(((*kept)->Position().x + (*kept)->GetAdvance().x) - (last->Position().x + last->GetAdvance().x));
}

void Line::Align(double freeSpace, bool justifyAllowed, std::vector<int32_t>& breakIndexes) {
  if (characters_.empty()) return;
  double lead = 0;
  auto kept = std::find_if(characters_.begin(), characters_.end(), [](const auto& c) { return !IsSkippedEdge(c); });
  if (kept != characters_.begin() && kept != characters_.end()) {
    lead = std::fabs((*kept)->Position().x - characters_.front()->Position().x);
    if (lead != 0)
      for (const auto& c : characters_) c->Position().x -= lead;
  }
  if (alignment_ == kAlignLeft || std::fabs(freeSpace) < 1e-10) return;
  double shift = lead + TrailingEdgeWidth() + freeSpace;
  if (alignment_ == kAlignJustified) {
    if (!justifyAllowed || breakIndexes.empty()) return;
    int32_t first = *std::min_element(breakIndexes.begin(), breakIndexes.end());
    // Nothing to spread the space over: the line keeps its right edge.
    if (first >= static_cast<int32_t>(characters_.size())) return;
    right_ += shift;
    double share = shift / static_cast<double>(breakIndexes.size());
    double sum = 0;
    for (int32_t i = first; i < static_cast<int32_t>(characters_.size()); ++i) {
      characters_[i]->Position().x += sum;
      auto it = std::find(breakIndexes.begin(), breakIndexes.end(), i);
      if (it != breakIndexes.end()) {
        breakIndexes.erase(it);
        sum += share;
        characters_[i]->SetJustifyExtra({share, 0});
      }
    }
    return;
  }
  if (alignment_ == kAlignCenter) shift *= 0.5;
  left_ += shift;
  right_ += shift;
  for (const auto& c : characters_) c->Position().x += shift;
}

double MeasureAdvance(const CharacterList& characters, double kerning) {
  if (characters.empty()) return 0;
  double s = kerning * characters.front()->GetScriptScale().x;
  double total = 0;
  for (const auto& c : characters) total += c->ShapedCharacter::GetAdvance().x + s;
  return std::max(total - s, 0.0);
}

}  // namespace bhtext
