#include "tavcore/text/layout/LineBreaking.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

namespace bhtext {

bool IsBreakingWhitespace(UChar32 c) {
  return u_isUWhiteSpace(c) && c != 0x00A0 && c != 0x202F && c != 0x2007;
}

std::vector<int32_t> LineBreakOpportunities(const icu::UnicodeString& text, int32_t start) {
  // Making a line break iterator loads ICU's rules and dictionaries; each thread keeps one.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createLineInstance(icu::Locale::getDefault(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  std::vector<int32_t> opportunities;
  if (iterator) {
    iterator->setText(text);
    for (int32_t b = iterator->following(std::max(start, 0));
         b != icu::BreakIterator::DONE && b < text.length(); b = iterator->next())
      opportunities.push_back(b);
  } else {
    // Without ICU's rules: after every run of breaking whitespace.
    for (int32_t i = start; i < text.length(); i = text.moveIndex32(i, 1)) {
      int32_t next = text.moveIndex32(i, 1);
      if (next < text.length() && IsBreakingWhitespace(text.char32At(i)) &&
          !IsBreakingWhitespace(text.char32At(next)))
        opportunities.push_back(next);
    }
  }
  opportunities.push_back(text.length());
  return opportunities;
}

LineFitter::LineFitter(std::vector<int32_t> opportunities, int32_t start, double x, double limit)
    : owned_(std::move(opportunities)), opportunities_(owned_), start_(start), x_(x), limit_(limit), m_(x) {}

LineFitter::LineFitter(std::span<const int32_t> opportunities, int32_t start, double x, double limit)
    : opportunities_(std::upper_bound(opportunities.begin(), opportunities.end(), start),
                     opportunities.end()),
      start_(start),
      x_(x),
      limit_(limit),
      m_(x) {}

void LineFitter::AddOpportunityBeforeText(double extent) {
  breakSeen_ = true;
  breakIndex_ = 0;
  breakExtent_ = extent;
}

std::optional<LineEnd> LineFitter::Add(int32_t index, UChar32 c, double advance, double kerning,
                                       double annotationWidth) {
  if (index < start_) return std::nullopt;
  if (overWide_ && index > overWideIndex_) return LineEnd{index, index, extent_, -1};
  if (annotationWidth > 0) {
    x_ = std::max(x_, v_);
    v_ = x_ + annotationWidth;
  }
  if (c != 0x2028) x_ += advance;
  if (!u_isUWhiteSpace(c)) m_ = x_;
  double previous = extent_;
  extent_ = std::max(v_, m_);
  while (nextOpportunity_ < opportunities_.size() && opportunities_[nextOpportunity_] < index)
    ++nextOpportunity_;
  if (nextOpportunity_ < opportunities_.size() && opportunities_[nextOpportunity_] == index) {
    ++nextOpportunity_;
    breakSeen_ = true;
    breakIndex_ = index;
    breakExtent_ = extent_;
  }
  if (c == 0x2028) return LineEnd{index + 1, index, extent_, -1};
  if (extent_ > limit_ && !overWide_) {
    wordWasBroken_ = !breakSeen_;
    if (breakSeen_) return LineEnd{breakIndex_, breakIndex_, breakExtent_, -1};
    // The cut falls before the character that overflowed: characters arrive by cluster, so a
    // surrogate pair, a ligature or a base with its marks is never split between two lines.
    if (lastFitted_ >= start_ && index > start_) return LineEnd{index, index, previous, -1};
    // A first cluster wider than the line has the line to itself, up to where the next cluster
    // starts (its marks and the second half of a pair stay with it).
    overWide_ = true;
    overWideIndex_ = index;
  }
  lastFitted_ = index;
  if (advance > 0) x_ += kerning;
  return std::nullopt;
}

LineEnd LineFitter::Finish(int32_t count) const { return {count, count, std::max(v_, m_), count}; }

}  // namespace bhtext
