#pragma once
// The settings of one paragraph: alignment, line height, spacing, indents, list membership,
// tab stops and table cell.
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tavcore/text/base/Color.h"

namespace bhtext {

enum ParagraphAlignment : int32_t { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kAlignJustified = 3 };
enum LineHeightMode : int32_t { kLineHeightExactly = 0, kLineHeightAtLeast = 1, kLineHeightMultiple = 2 };
enum TabStopAlignment : int32_t { kTabLeft = 0, kTabRight = 1, kTabCenter = 2, kTabDecimal = 3 };

struct TabStop {
  double position = 0.0;
  int32_t alignment = kTabLeft;
  // By position, then alignment; unordered positions (NaN) are neither less nor greater.
  friend bool operator<(const TabStop& a, const TabStop& b) {
    if (a.position < b.position) return true;
    if (b.position < a.position) return false;
    if (a.position != b.position) return false;
    return a.alignment < b.alignment;
  }
  friend bool operator==(const TabStop&, const TabStop&) = default;
};

// Next and previous stop on a line: explicit stops first, then (with defaults) implicit stops
// every `interval` points.
TabStop NextTabStop(const std::vector<TabStop>& stops, double position, double interval, bool useDefaults);
TabStop PreviousTabStop(const std::vector<TabStop>& stops, double position, double interval,
                        bool useDefaults);

struct ParagraphSettings {
  int32_t alignment = kAlignLeft;
  int32_t lineHeightMode = kLineHeightAtLeast;
  double lineHeight = 1.0;
  double lineSpacing = 0.0;
  double spacingBefore = 0.0;
  double spacingAfter = 0.0;
  double headIndent = 0.0;
  double tailIndent = 0.0;
  int32_t tailIndentFromLeadingEdge = 0;
  double firstLineHeadIndent = 0.0;
  int32_t listIndex = -1;
  int32_t listLevel = -1;
  std::optional<Color> listMarkerColor;
  double listMarkerScale = 1.0;
  std::vector<TabStop> tabStops;
  int32_t tableCellIndex = -1;
  std::optional<icu::UnicodeString> listMarkerText;
  double defaultTabInterval = 80.0;

  // Kept within 0.01 ... 9.99.
  ParagraphSettings& SetListMarkerScale(double scale);
  bool IsListItem() const { return listIndex >= 0 && listLevel >= 0; }
  bool IsInTable() const { return tableCellIndex >= 0; }
  // One line's height; `tall` for a line that carries chords above its text.
  double GetLineHeight(double naturalHeight, bool tall) const;
  TabStop NextTabStop(double position, bool useDefaults) const {
    return bhtext::NextTabStop(tabStops, position, defaultTabInterval, useDefaults);
  }
  TabStop PreviousTabStop(double position, double interval, bool useDefaults) const {
    return bhtext::PreviousTabStop(tabStops, position, interval, useDefaults);
  }
};

}  // namespace bhtext
