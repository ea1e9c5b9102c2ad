#include "tavcore/text/model/ParagraphSettings.h"

#include <algorithm>
#include <cmath>

namespace bhtext {

ParagraphSettings& ParagraphSettings::SetListMarkerScale(double scale) {
  listMarkerScale = scale > 9.99 ? 9.99 : scale < 0.01 ? 0.01 : scale;
  return *this;
}

double ParagraphSettings::GetLineHeight(double naturalHeight, bool tall) const {
  double f = tall ? 2.25 : 1.0;
  switch (lineHeightMode) {
    case kLineHeightMultiple:
      return naturalHeight * (f + lineHeight - 1.0) + lineSpacing;
    case kLineHeightAtLeast:
      return std::max(lineHeight, f * naturalHeight) + lineSpacing;
    default:
      return lineHeight + lineSpacing;
  }
}

TabStop NextTabStop(const std::vector<TabStop>& stops, double position, double interval, bool useDefaults) {
  std::vector<TabStop> sorted = stops;
  std::sort(sorted.begin(), sorted.end());
  auto it = std::upper_bound(sorted.begin(), sorted.end(), TabStop{position, kTabLeft});
  if (it != sorted.end()) return *it;
  if (!useDefaults || !(interval > 0)) return {position, kTabLeft};
  double d =
      position >= 0 ? std::ceil(position / interval) * interval : std::floor(position / interval) * interval;
  if (d != position) return {d, kTabLeft};
  return {position >= 0 ? d + interval : d - interval, kTabLeft};
}

TabStop PreviousTabStop(const std::vector<TabStop>& stops, double position, double interval,
                        bool useDefaults) {
  std::vector<TabStop> sorted = stops;
  std::sort(sorted.begin(), sorted.end());
  auto it = std::lower_bound(sorted.begin(), sorted.end(), TabStop{position, kTabLeft});
  if (it != sorted.begin()) return *std::prev(it);
  if (!useDefaults || !(interval > 0)) return {position, kTabLeft};
  double d =
      position >= 0 ? std::floor(position / interval) * interval : std::ceil(position / interval) * interval;
  if (d != position) return {d, kTabLeft};
  return {position >= 0 ? d - interval : d + interval, kTabLeft};
}

}  // namespace bhtext
