#pragma once
// Greedy line breaking: where a line may end (ICU's line break rules, so CJK and Thai lines break
// between characters and Latin lines after spaces), and the measuring that ends a line at the
// last opportunity that fits.
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bhtext {

// The indexes after `start` before which a line may end, ascending; the text's length last.
std::vector<int32_t> LineBreakOpportunities(const icu::UnicodeString& text, int32_t start);

// (next line start, line end, width, paragraph end or -1).
struct LineEnd {
  int32_t nextStart = 0;
  int32_t end = 0;
  double width = 0;
  int32_t paragraphEnd = -1;
  bool operator==(const LineEnd&) const = default;
};

// Measures the characters of one line in logical order until one no longer fits.
class LineFitter {
 public:
  // `x` is the pen at the line's start, `limit` the width the line may reach.
  LineFitter(std::vector<int32_t> opportunities, int32_t start, double x, double limit);
  // Over opportunities of the whole text that the caller keeps for the fitter's life; those up to
  // `start` are passed over at once.
  LineFitter(std::span<const int32_t> opportunities, int32_t start, double x, double limit);
  LineFitter(const LineFitter&) = delete;
  LineFitter& operator=(const LineFitter&) = delete;

  double GetX() const { return x_; }
  void SetX(double x) { x_ = x; }
  // A marker ending in whitespace may end the line before any text.
  void AddOpportunityBeforeText(double extent);
  void SetMarkerExtent(double m) { m_ = m; }

  // Feeds one character; a result ends the line. `annotationWidth` > 0 for a character that
  // carries a chord; `kerning` is added after a character that advances.
  std::optional<LineEnd> Add(int32_t index, UChar32 c, double advance, double kerning,
                             double annotationWidth);
  // Every character fitted (or a cluster wider than the line came last): the paragraph is one
  // line from here.
  LineEnd Finish(int32_t count) const;
  // The line had to be cut inside a word.
  bool WordWasBroken() const { return wordWasBroken_; }

 private:
  std::vector<int32_t> owned_;
  std::span<const int32_t> opportunities_;
  size_t nextOpportunity_ = 0;
  int32_t start_;
  double x_;
  double limit_;
  double m_;
  double v_ = 0;
  double extent_ = 0;
  bool breakSeen_ = false;
  int32_t breakIndex_ = 0;
  double breakExtent_ = 0;
  int32_t lastFitted_ = -1;
  bool wordWasBroken_ = false;
  bool overWide_ = false;
  int32_t overWideIndex_ = 0;
};

// Whitespace that lets a line break: Unicode white space except the no-break spaces.
bool IsBreakingWhitespace(UChar32 c);

}  // namespace bhtext
