#pragma once
// What the arrangement reads of the rich text model, in one place.
#include <unicode/fmtable.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "tavcore/text/model/ListLevelStyle.h"
#include "tavcore/text/model/ListNumbering.h"
#include "tavcore/text/model/TextDocument.h"
#include "tavcore/text/model/TextFill.h"

namespace bhtext::model {

inline const Margins& GetMargins(const TextDocument& d) { return d.GetSettings().margins; }
inline int32_t GetVerticalAlignment(const TextDocument& d) { return d.GetSettings().verticalAlignment; }
inline int32_t GetScaleBehavior(const TextDocument& d) { return d.GetSettings().scaleBehavior; }
inline double GetPaperWidth(const TextDocument& d) { return d.GetSettings().paperWidth; }
inline bool GetMarginsSet(const TextDocument& d) { return d.GetSettings().marginsSet; }
inline const TextShadow& GetShadow(const TextDocument& d) { return d.GetSettings().shadow; }
inline std::optional<Color> GetChordColor(const TextDocument& d) { return d.GetSettings().chordZiv.color; }
inline const std::vector<TextList>& GetLists(const TextDocument& d) { return d.GetLists(); }
// A level beyond the list's levels is made from its last one.
inline ListLevelStyle GetListLevelStyle(const TextList& list, int32_t level) {
  if (list.empty()) return {};
  return list[std::min<size_t>(static_cast<size_t>(std::max(level, 0)), list.size() - 1)];
}
inline int32_t LevelFollow(const ListLevelStyle& s) { return s.GetFollow(); }
inline bool FillsEqual(const TextFillPtr& a, const TextFillPtr& b) { return bhtext::FillsEqual(a, b); }
inline bool ColorsEqual(const Color& a, const Color& b) { return bhtext::ColorsEqual(a, b); }

}  // namespace bhtext::model
