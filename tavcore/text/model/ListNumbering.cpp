#include "tavcore/text/model/ListNumbering.h"

#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdlib>

namespace bhtext {
namespace {

icu::UnicodeString Decimal(int64_t n) {
  UErrorCode status = U_ZERO_ERROR;
  static thread_local icu::number::LocalizedNumberFormatter formatter =
      icu::number::NumberFormatter::withLocale(icu::Locale("en", "US"));
  return formatter.formatInt(n, status).toString(status);
}

icu::UnicodeString Roman(int64_t n, bool upper) {
  if (n == 0) return upper ? u"NULLA" : u"nulla";
  struct Entry {
    int value;
    const char16_t* lower;
    const char16_t* upper;
  };
  static constexpr Entry kTable[] = {
      {1000, u"m", u"M"}, {900, u"cm", u"CM"}, {500, u"d", u"D"},  {400, u"cd", u"CD"}, {100, u"c", u"C"},
      {90, u"xc", u"XC"}, {50, u"l", u"L"},    {40, u"xl", u"XL"}, {10, u"x", u"X"},    {9, u"ix", u"IX"},
      {5, u"v", u"V"},    {4, u"iv", u"IV"},   {1, u"i", u"I"}};
  icu::UnicodeString out;
  if (n < 0) out.append(u'-');
  int64_t rest = n < 0 ? -n : n;
  for (const Entry& e : kTable)
    while (rest >= e.value) {
      out.append(upper ? e.upper : e.lower);
      rest -= e.value;
    }
  return out;
}

icu::UnicodeString Letters(int64_t n, const char16_t* alphabet) {
  const int64_t size = static_cast<int64_t>(std::char_traits<char16_t>::length(alphabet));
  int64_t index = ((n - 1) % size + size) % size;
  int64_t count =
      std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::llabs(n) / static_cast<double>(size))));
  icu::UnicodeString out;
  for (int64_t i = 0; i < count; ++i) out.append(alphabet[index]);
  return out;
}

}  // namespace

icu::UnicodeString FormatListNumber(int32_t number, int32_t style) {
  const int64_t n = number;
  const int64_t magnitude = std::llabs(n);
  if (style >= kListUpperRoman && style <= kListUpperGreek && magnitude > kMaxStyledListNumber)
    return Decimal(n);
  switch (style) {
    case kListDecimal:
      return Decimal(n);
    case kListDecimalLeadingZero:
      if (magnitude < 10)
        return (n < 0 ? icu::UnicodeString(u"-0") : icu::UnicodeString(u"0")) + Decimal(magnitude);
      return Decimal(n);
    case kListOrdinal: {
      const char16_t* suffix = u"th";
      if (magnitude % 100 < 11 || magnitude % 100 > 13) {
        if (magnitude % 10 == 1)
          suffix = u"st";
        else if (magnitude % 10 == 2)
          suffix = u"nd";
        else if (magnitude % 10 == 3)
          suffix = u"rd";
      }
      return Decimal(n) + suffix;
    }
    case kListUpperRoman:
      return Roman(n, true);
    case kListLowerRoman:
      return Roman(n, false);
    case kListUpperLatin:
      return Letters(n, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    case kListLowerLatin:
      return Letters(n, u"abcdefghijklmnopqrstuvwxyz");
    case kListLowerCyrillic:
      return Letters(n, u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    case kListUpperCyrillic:
      return Letters(n, u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    case kListLowerGreek:
      return Letters(n, u"αβγδεζηθικλμνξοπρστυφχψω");
    case kListUpperGreek:
      return Letters(n, u"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ");
    default:
      return {};
  }
}

}  // namespace bhtext
