#pragma once
// What the arrangement reads of the rich text model, in one place: the document, paragraph, run
// and settings types come from the model; the few document fields read here go through these
// accessors.
#include "tavcore/text/model/TextDocument.h"

namespace bhtext::model {

struct Margins {
  double left = 0, top = 0, right = 0, bottom = 0;
};

inline Margins GetMargins(const TextDocument& d) {
  const auto& m = d.GetSettings().margins;
  return {m[0], m[1], m[2], m[3]};
}
inline int32_t GetVerticalAlignment(const TextDocument& d) { return d.GetSettings().verticalAlignment; }
inline int32_t GetScaleBehavior(const TextDocument& d) { return d.GetSettings().scaleBehavior; }
inline double GetPaperWidth(const TextDocument& d) { return d.GetSettings().paperWidth; }
inline bool GetMarginsSet(const TextDocument& d) { return d.GetSettings().marginsSet; }
inline const TextShadow& GetShadow(const TextDocument& d) { return d.GetSettings().shadow; }
inline std::optional<Color> GetChordColor(const TextDocument& d) { return d.GetSettings().chordZiv.color; }
inline const std::vector<std::vector<ListLevelStyle>>& GetLists(const TextDocument& d) { return d.GetLists(); }
// A level beyond the list's levels is made from its last one.
inline ListLevelStyle GetListLevelStyle(const std::vector<ListLevelStyle>& list, int32_t level) {
  if (list.empty()) return {};
  return list[std::min<size_t>(static_cast<size_t>(level), list.size() - 1)];
}
inline int32_t LevelFollow(const ListLevelStyle& s) { return s.follow; }
inline int32_t LevelNumberStyle(const ListLevelStyle& s) { return s.numberStyle; }
inline const icu::UnicodeString& LevelMarkerTemplate(const ListLevelStyle& s) { return s.markerTemplate; }
inline int32_t LevelStartAt(const ListLevelStyle& s) { return s.startAt; }
inline icu::UnicodeString ListNumberText(int32_t n, const ListLevelStyle& s) {
  return FormatListNumber(n, s.numberStyle);
}
inline icu::UnicodeString MarkerText(const ListLevelStyle& s, const std::vector<icu::UnicodeString>& numbers) {
  return FormatPlaceholders(s.markerTemplate, numbers);
}
inline bool FillsEqual(const std::shared_ptr<TextFillBase>& a, const std::shared_ptr<TextFillBase>& b) {
  if (!a || !b) return !a && !b;
  return a->GetKind() == b->GetKind() && a->Equals(*b);
}
inline bool ColorsEqual(const Color& a, const Color& b) { return bhtext::ColorsEqual(a, b); }

}  // namespace bhtext::model
