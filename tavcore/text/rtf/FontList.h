#pragma once
// The numbered font table that an RTF document declares at its head and refers to by "\fN".
// Readers fill it from the document; the writer numbers fonts in order of first use.
#include <unicode/unistr.h>

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

namespace bhtext::rtf {

struct FontEntry {
  std::optional<int32_t> charset;
  std::optional<int32_t> codePage;
  icu::UnicodeString name;

  friend bool operator==(const FontEntry& a, const FontEntry& b) {
    return a.charset == b.charset && a.codePage == b.codePage && a.name == b.name;
  }
};

struct FontEntryHash {
  size_t operator()(const FontEntry& e) const;
};

class FontList {
 public:
  void Clear();
  // Adds under `number`, or the next free number when negative; -1 when the number is taken.
  int32_t Add(const FontEntry& entry, int32_t number);
  // The reader's form: a number already defined keeps its first entry.
  void AddFont(std::optional<int32_t> charset, std::optional<int32_t> codePage,
               const icu::UnicodeString& name, int32_t number);
  // The number an equal entry was first added under, adding it when new.
  int32_t NumberOf(const FontEntry& entry);
  // The entry of a number, or the default entry ("ArialMT") when absent.
  const FontEntry& Get(int32_t number) const;

  const std::map<int32_t, FontEntry>& Entries() const { return byNumber_; }

 private:
  std::map<int32_t, FontEntry> byNumber_;
  std::unordered_map<FontEntry, int32_t, FontEntryHash> byEntry_;
};

}  // namespace bhtext::rtf
