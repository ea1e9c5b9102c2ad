#pragma once
// The text of a list item's number in a numbering style.
#include <unicode/unistr.h>

#include <cstdint>

namespace bhtext {

enum ListNumberStyle : int32_t {
  kListDecimal = 0,
  kListDecimalLeadingZero = 1,
  kListOrdinal = 2,
  kListUpperRoman = 3,
  kListLowerRoman = 4,
  kListUpperLatin = 5,
  kListLowerLatin = 6,
  kListLowerCyrillic = 7,
  kListUpperCyrillic = 8,
  kListLowerGreek = 9,
  kListUpperGreek = 10,
};

// Roman numerals and letter styles repeat their symbols without bound; beyond this number they
// fall back to decimal so that a stored start number cannot make a marker of millions of letters.
constexpr int32_t kMaxStyledListNumber = 3999;

icu::UnicodeString FormatListNumber(int32_t number, int32_t style);

}  // namespace bhtext
