#pragma once
// The markers of a document's list paragraphs, counted in the order of its paragraphs: what the
// arrangement draws and what the stored text writes for other readers.
#include <unicode/unistr.h>

#include <cstdint>
#include <map>
#include <vector>

#include "tavcore/text/model/ListLevelStyle.h"
#include "tavcore/text/model/ParagraphSettings.h"

namespace bhtext {

// Each list counts on over the paragraphs between its items, of other lists or of none, as
// LibreOffice and Word number a list that another interrupts. Under an item, a deeper level starts
// again at its start number; the outer levels show the number of their latest item ("2.1" under
// item 2).
class ListMarkers {
 public:
  // Counts the paragraph and gives its marker: the level style's template filled with the numbers
  // of every level down to the paragraph's; empty for a paragraph outside the document's lists.
  icu::UnicodeString Next(const std::vector<TextList>& lists, const ParagraphSettings& paragraph,
                          const ListLevelStyle& style);

 private:
  struct Count {
    std::map<int32_t, int32_t> next;   // the next number of each level
    std::map<int32_t, int32_t> shown;  // the number each level showed last
    int32_t previousLevel = -1;
  };
  std::map<int32_t, Count> counts_;  // by list index
};

}  // namespace bhtext
