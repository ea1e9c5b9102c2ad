// The public entry of the arrangement with automatic font fitting, and the whole-text bounds.
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>

#include "tavcore/text/layout/ArrangeState.h"

namespace bhtext {

void ArrangedText::ArrangeAtScale(double scale, std::optional<double> fontScale, bool layoutAll, double& ratio,
                                  bool& overflows) {
  if (std::fabs(fitScale_ - scale) < 1e-10 && isArranged_ && !fontScale) return;
  if (fontScale) fontScale_ = *fontScale;
  fitScale_ = scale;
  DoArrange(layoutAll);
  Margins m = document_ ? model::GetMargins(*document_) : Margins{};
  ratio = (height_ - (m.top + m.bottom)) / contentHeight_;
  overflows = ratio < 1 || wordWasBroken_ ? true : isTruncated_;
  isArranged_ = true;
}

void ArrangedText::EnsureArranged() {
  if (isArranged_ || !document_) return;
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(icu::Locale::getDefault(), status);
  const icu::UnicodeString& separator = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
  decimalSeparator_ = separator.length() == 1 ? separator.char32At(0) : u'.';

  double ratio = 1.0;
  bool overflows = false;
  ArrangeAtScale(1.0, 1.0, true, ratio, overflows);

  int32_t behavior = model::GetScaleBehavior(*document_);
  bool up = behavior == 2 || behavior == 4;    // ScaleFontUp, ScaleFontUpDown
  bool down = behavior == 3 || behavior == 4;  // ScaleFontDown, ScaleFontUpDown
  if ((std::isfinite(height_) || wordWasBroken_) && ((up && !overflows) || (down && overflows))) {
    double smallest = std::numeric_limits<double>::max();
    document_->ForEachRun([&](const auto&, std::shared_ptr<RunBase> run) {
      const RunSettings& s = run->GetSettings();
      double size = s.GetFontSize();
      if (s.GetCharacterSizeMode() == 2) {
        if (std::isfinite(width_)) size *= width_ / 100.0;
      } else if (s.GetCharacterSizeMode() == 1) {
        if (std::isfinite(height_)) size *= height_ / 100.0;
      } else {
        size *= s.GetFontScaleFactor();
      }
      smallest = std::min(smallest, size);
    });
    ArrangeAtScale(1.0, 24.0 / smallest, false, ratio, overflows);
    double upper = 0, lower = 0, best = 0;
    bool savedTruncated = false;
    int32_t savedHidden = -1, savedVisible = -1;
    bool started = false;
    for (int i = 0;;) {
      if (!wordWasBroken_ && 1 / ratio >= 0.95 && 1 / ratio <= 1.0) break;
      if (i == 20) {
        ArrangeAtScale(best, std::nullopt, true, ratio, overflows);
        break;
      }
      if (!started) {
        upper = ratio;
        if (!overflows) {
          lower = std::max(std::pow(ratio, 0.25), 1.0);
          upper = std::pow(ratio, 0.98);
        }
      } else if (overflows) {
        upper = std::min(upper, fitScale_);
      } else {
        lower = std::max(lower, fitScale_);
      }
      if (!overflows) {
        best = std::max(best, fitScale_);
        savedTruncated = isTruncated_;
        savedHidden = firstHiddenIndex_;
        savedVisible = lastVisibleIndex_;
      }
      double d = std::fabs(upper - lower);
      if (d <= 0.001 && (d < 0.00001 || !overflows)) {
        isTruncated_ = savedTruncated;
        firstHiddenIndex_ = savedHidden;
        lastVisibleIndex_ = savedVisible;
        break;
      }
      ++i;
      started = true;
      ArrangeAtScale(0.45 * upper + 0.55 * lower, std::nullopt, true, ratio, overflows);
    }
  }
  shadow_ = model::GetShadow(*document_);
}

bool ArrangedText::IsTruncated() {
  EnsureArranged();
  return isTruncated_;
}

const std::vector<Line>& ArrangedText::GetLines() {
  EnsureArranged();
  return lines_;
}

Rect ArrangedText::GetCharacterBounds() {
  EnsureArranged();
  if (characterBounds_) return *characterBounds_;
  double a = 0, b = 0;
  if (document_ && model::GetShadow(*document_).enabled) {
    a = model::GetShadow(*document_).offset;
    b = model::GetShadow(*document_).radius;
  }
  double c = std::max(b - a, 0.0);
  std::optional<Rect> bounds;
  for (const Line& line : lines_) {
    for (const auto& ch : line.GetCharacters()) {
      double s = ch->HasStroke() ? ch->Stroke().width : 0;
      Vec2 advance = ch->GetAdvance();
      const GlyphBounds& g = ch->GlyphBoundsOf();
      double ex = std::max(advance.x - g.minX, g.maxX - g.minX), ey = std::max(advance.y - g.minY, g.maxY - g.minY);
      double nx = ch->Position().x + g.minX - s - c, ny = ch->Position().y + g.minY - s - c;
      double fx = nx + 2 * s + ex + a + b, fy = ny + 2 * s + ey + a + b;
      Rect box{std::min(nx, fx), std::min(ny, fy), std::max(nx, fx), std::max(ny, fy)};
      bounds = bounds ? Union(*bounds, box) : box;
    }
  }
  characterBounds_ = bounds.value_or(Rect{});
  return *characterBounds_;
}

void ArrangedText::ForEachLineBounds(
    std::function<void(int32_t alignment, const Rect& bounds, bool hasVisibleCharacter)> fn) {
  if (!fn) return;
  EnsureArranged();
  for (const Line& line : lines_) {
    const auto& cs = line.GetCharacters();
    auto visible = std::find_if(cs.begin(), cs.end(), [](const auto& c) { return !c->IsWhitespace(); });
    double x = visible != cs.end() ? (*visible)->Position().x : line.GetLeft();
    double top = line.GetTop() - line.GetBitmapOffset();
    double bottom = top + line.GetHeight();
    fn(line.GetAlignment(),
       Rect{std::min(x, line.GetRight()), std::min(top, bottom), std::max(x, line.GetRight()), std::max(top, bottom)},
       visible != cs.end());
  }
}

}  // namespace bhtext
