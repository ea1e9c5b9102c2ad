#include "tavcore/text/rtf/FontList.h"

#include <functional>

namespace bhtext::rtf {

size_t FontEntryHash::operator()(const FontEntry& e) const {
  size_t h = std::hash<int32_t>()(e.charset.value_or(0));
  h = h * 31 + std::hash<int32_t>()(e.codePage.value_or(0));
  return h * 31 + static_cast<size_t>(e.name.hashCode());
}

void FontList::Clear() {
  byNumber_.clear();
  byEntry_.clear();
}

int32_t FontList::Add(const FontEntry& entry, int32_t number) {
  if (number < 0) number = byNumber_.empty() ? 0 : byNumber_.rbegin()->first + 1;
  if (!byNumber_.emplace(number, entry).second) return -1;
  byEntry_.emplace(entry, number);
  return number;
}

void FontList::AddFont(std::optional<int32_t> charset, std::optional<int32_t> codePage,
                       const icu::UnicodeString& name, int32_t number) {
  if (byNumber_.count(number)) return;
  Add(FontEntry{charset, codePage, name}, number);
}

int32_t FontList::NumberOf(const FontEntry& entry) {
  auto it = byEntry_.find(entry);
  if (it != byEntry_.end()) return it->second;
  return Add(entry, -1);
}

const FontEntry& FontList::Get(int32_t number) const {
  // The PostScript name of the text engine's default font description (Arial Regular).
  static const FontEntry kDefault{std::nullopt, std::nullopt, icu::UnicodeString(u"ArialMT")};
  auto it = byNumber_.find(number);
  return it == byNumber_.end() ? kDefault : it->second;
}

}  // namespace bhtext::rtf
