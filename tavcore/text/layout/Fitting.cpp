// The public entry of the arrangement with automatic font fitting, and the whole-text bounds.
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tavcore/text/layout/ArrangeState.h"

namespace bhtext {
namespace {

// ICU's symbols take longer to load than a whole arrangement: kept per thread until the default
// locale changes.
UChar32 DefaultDecimalSeparator() {
  thread_local std::string localeName;
  thread_local UChar32 separator = u'.';
  const icu::Locale& locale = icu::Locale::getDefault();
  if (localeName.empty() || localeName != locale.getName()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    const icu::UnicodeString& text = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    separator = U_SUCCESS(status) && text.length() == 1 ? text.char32At(0) : u'.';
    localeName = locale.getName();
  }
  return separator;
}

}  // namespace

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

namespace {

// The middle of the accepted band of filled fractions (0.95 to 1).
constexpr double kAimedFill = 0.975;

}  // namespace

// The content height at `scale` as the last arrangement suggests it: every paragraph keeps its
// words and line heights, which grow with the scale, and wraps onto as many lines as its width
// then needs (greedy breaking leaves some room at the ends of lines).
double ArrangedText::PredictHeight(double scale) const {
  const Margins m = document_ ? model::GetMargins(*document_) : Margins{};
  const double available = width_ - (m.left + m.right);
  const double grow = scale / fitScale_;
  double height = contentHeight_;
  for (size_t i = 0; i < lines_.size();) {
    size_t j = i;
    double width = 0, lineHeight = 0;
    for (; j < lines_.size() && lines_[j].GetParagraphNumber() == lines_[i].GetParagraphNumber(); ++j) {
      width += std::max(lines_[j].GetRight() - lines_[j].GetLeft(), 0.0);
      lineHeight = std::max(lineHeight, lines_[j].GetHeight());
    }
    if (std::isfinite(available) && available > 0) {
      const double wanted = std::max(1.0, std::ceil(width * grow / (available * 0.95)));
      height += (wanted - double(j - i)) * lineHeight;
    }
    i = j;
  }
  return height * grow;
}

// Searches the largest scale whose text fits, between the largest scale seen fitting and the
// smallest seen overflowing. Each try goes where the last arrangement, re-wrapped at the new size
// (PredictHeight), would fill the middle of the accepted band; a guess outside the bracket falls
// back to its middle.
void ArrangedText::FitScale(double ratio, bool overflows) {
  if (!(contentHeight_ > 0)) return;  // nothing laid out, nothing to fit
  double lower = 0, upper = std::numeric_limits<double>::infinity(), best = 0;
  bool savedTruncated = false;
  int32_t savedHidden = -1, savedVisible = -1;
  for (int i = 0;; ++i) {
    if (!wordWasBroken_ && 1 / ratio >= 0.95 && 1 / ratio <= 1.0) return;
    if (i == 20) {
      ArrangeAtScale(best, std::nullopt, true, ratio, overflows);
      return;
    }
    const double scale = fitScale_;
    if (overflows) {
      upper = std::min(upper, scale);
    } else {
      lower = std::max(lower, scale);
      best = std::max(best, scale);
      savedTruncated = isTruncated_;
      savedHidden = firstHiddenIndex_;
      savedVisible = lastVisibleIndex_;
    }
    if (upper - lower <= 0.001) {
      if (overflows) {
        ArrangeAtScale(best, std::nullopt, true, ratio, overflows);
      } else {
        isTruncated_ = savedTruncated;
        firstHiddenIndex_ = savedHidden;
        lastVisibleIndex_ = savedVisible;
      }
      return;
    }
    double next = std::numeric_limits<double>::quiet_NaN();
    // A word broken (or nothing measured) says nothing about the height: only the bracket helps.
    const double aimed = std::isfinite(ratio) && contentHeight_ > 0 ? contentHeight_ * ratio * kAimedFill : 0;
    if (aimed > 0 && !(overflows && ratio >= 1)) {
      double a = std::max(lower, scale * 1e-3), b = std::isfinite(upper) ? upper : scale * std::max(ratio, 1.0) * 4;
      for (int k = 0; k < 60 && b - a > 1e-9 * b; ++k) {
        const double m = 0.5 * (a + b);
        (PredictHeight(m) > aimed ? b : a) = m;
      }
      next = a;
    }
    if (!(next > lower && next < upper)) {
      if (std::isinf(upper)) next = std::max(lower, scale) * 2;
      else next = lower > 0 ? 0.5 * (lower + upper) : 0.5 * upper;
    }
    ArrangeAtScale(next, std::nullopt, true, ratio, overflows);
  }
}

void ArrangedText::EnsureArranged() {
  if (isArranged_ || !document_) return;
  decimalSeparator_ = DefaultDecimalSeparator();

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
    // Scales count from the smallest font at 24 points. The arrangement just made is the search's
    // first point at the scale that gives the document's own sizes, so it is not laid out again.
    fontScale_ = 24.0 / smallest;
    fitScale_ = smallest / 24.0;
    FitScale(ratio, overflows);
  }
  shadow_ = model::GetShadow(*document_);
  shaping_.DropUnused();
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
