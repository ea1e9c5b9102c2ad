#pragma once
// One level of a bulleted or numbered list. Its marker template holds the whole marker: prefix,
// bullet character or "{level}" placeholder, suffix, with literal braces doubled.
#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <vector>

#include "tavcore/text/model/ListNumbering.h"

namespace bhtext {

// Levels come from documents and can be huge; markers show the numbers of this many levels at most,
// so numbering walks no further than this one by one.
inline constexpr int32_t kMaxShownListLevels = 64;

class ListLevelStyle {
 public:
  ListLevelStyle();

  int32_t GetFollow() const { return follow_; }
  void SetFollow(int32_t follow) { follow_ = follow; }
  int32_t GetNumberStyle() const { return numberStyle_; }
  int32_t GetBulletKind() const { return bulletKind_; }
  bool IsBullet() const { return isBullet_ != 0; }
  icu::UnicodeString GetPrefix() const { return prefix_; }
  icu::UnicodeString GetSuffix() const { return suffix_; }
  icu::UnicodeString GetMarkerTemplate() const { return markerTemplate_; }
  int32_t GetStartAt() const { return startAt_; }
  int32_t GetLevelIndex() const { return levelIndex_; }

  void SetNumberStyle(int32_t style);
  void SetBulletKind(int32_t kind);
  void SetIsBullet(bool bullet);
  void SetLevelIndex(int32_t index);
  void SetStartAt(int32_t number) { startAt_ = number; }
  void SetMarkerTemplate(const icu::UnicodeString& text);
  void SetPrefix(const icu::UnicodeString& prefix) { prefix_ = prefix; }
  void SetSuffix(const icu::UnicodeString& suffix) { suffix_ = suffix; }

  icu::UnicodeString BuildMarkerTemplate(int32_t value) const;
  void ParseMarkerTemplate();
  // The marker of the item at `itemIndex` (0 for the first item of the list).
  icu::UnicodeString FormatMarker(int32_t itemIndex) const;

  bool operator==(const ListLevelStyle& other) const;

 private:
  int32_t follow_ = 2;
  int32_t numberStyle_ = kListDecimal;
  int32_t bulletKind_ = 0;
  int32_t isBullet_ = 1;
  icu::UnicodeString prefix_;
  icu::UnicodeString suffix_;
  icu::UnicodeString markerTemplate_;
  int32_t startAt_ = 1;
  int32_t levelIndex_ = 0;
};

using TextList = std::vector<ListLevelStyle>;

// Appends a copy of the last level (or a default one) numbered by its index; returns it.
ListLevelStyle& AddLevel(TextList& list);
ListLevelStyle& AddLevel(TextList& list, const ListLevelStyle& level);
// The level at the index; one level is appended when the index is past the end.
ListLevelStyle& LevelAt(TextList& list, int32_t level);

icu::UnicodeString BulletString(int32_t kind);
icu::UnicodeString FormatPlaceholders(const icu::UnicodeString& pattern,
                                      const std::vector<icu::Formattable>& args);
icu::UnicodeString EscapeBraces(const icu::UnicodeString& text);
icu::UnicodeString UnescapeBraces(const icu::UnicodeString& text);

}  // namespace bhtext
