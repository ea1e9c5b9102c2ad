#include "tavcore/text/model/ListMarkers.h"

#include <algorithm>
#include <limits>

namespace bhtext {
namespace {

// A level beyond the list's levels counts from its last one's start.
int32_t StartAt(const TextList& list, int32_t level) {
  if (list.empty()) return 1;
  return list[std::min(static_cast<size_t>(level), list.size() - 1)].GetStartAt();
}

}  // namespace

icu::UnicodeString ListMarkers::Next(const std::vector<TextList>& lists, const ParagraphSettings& paragraph,
                                     const ListLevelStyle& style) {
  if (!paragraph.IsListItem() || static_cast<size_t>(paragraph.listIndex) >= lists.size()) return {};
  const TextList& list = lists[static_cast<size_t>(paragraph.listIndex)];
  Count& count = counts_[paragraph.listIndex];
  const int32_t level = paragraph.listLevel;
  auto restart = [&](int32_t k) {
    count.next[k] = StartAt(list, k);
    count.shown.erase(k);
  };
  // Levels come from documents and can be huge: only the levels a marker can show are restarted one
  // by one, and the paragraph's own level.
  for (int32_t k = count.previousLevel + 1; k <= level && k < kMaxShownListLevels; ++k) restart(k);
  if (level >= kMaxShownListLevels && level > count.previousLevel) restart(level);
  std::vector<icu::Formattable> numbers;
  for (int32_t k = 0; k <= level && k < kMaxShownListLevels; ++k) {
    auto shown = count.shown.find(k);
    auto next = count.next.find(k);
    const int32_t n = k < level && shown != count.shown.end() ? shown->second
                      : next != count.next.end()              ? next->second
                                                              : 1;
    numbers.emplace_back(FormatListNumber(n, style.GetNumberStyle()));
  }
  auto next = count.next.find(level);
  const int32_t shown = next != count.next.end() ? next->second : 1;
  count.shown[level] = shown;
  count.next[level] = shown == std::numeric_limits<int32_t>::max() ? shown : shown + 1;
  count.previousLevel = level;
  return FormatPlaceholders(style.GetMarkerTemplate(), numbers);
}

}  // namespace bhtext
