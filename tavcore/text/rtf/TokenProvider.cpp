#include "tavcore/text/rtf/TokenProvider.h"

#include <array>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bhtext::rtf {

using namespace tokens;
using icu::UnicodeString;

namespace {

// How the characters after a word's letters are captured. Each rule is the exact language of the
// table pattern's tail, so the index gives the same token the pattern would.
enum class Tail {
  None,          // nothing may follow
  Signed,        // (-?[0-9]+)
  Unsigned,      // ([0-9]+)
  OptionalZero,  // (0?)
  Digits,        // ([0-9]*)
  SignedRest,    // (-?[0-9]+)(.*)
};

}  // namespace

struct TokenProvider::TokenInfo {
  std::unique_ptr<TokenBase> (*factory)() = nullptr;
  // Builds the token straight from the word's number (its kParameterKind), without captures;
  // null for the classes that read their captures themselves.
  std::unique_ptr<TokenBase> (*withNumber)(int32_t) = nullptr;
  Tail tail = Tail::None;
  // A capture the pattern takes from the letters themselves ("l" of "ql", "tw" of "expndtw");
  // without one the tail is group 1.
  bool hasLetterGroup = false;
  UnicodeString letterGroup;
};

namespace {

// Open addressing on a hash of the letters that the scan of the word computes as it goes: a probe
// costs no second pass over the word and no division.
constexpr uint32_t HashStep(uint32_t hash, char c) { return (hash ^ static_cast<uint8_t>(c)) * 16777619u; }
constexpr uint32_t kHashStart = 2166136261u;

class Table {
 public:
  static constexpr size_t kSlots = 512;  // a power of two, over three times the words

  void emplace(std::string_view key, TokenProvider::TokenInfo info) {
    uint32_t hash = kHashStart;
    for (char c : key) hash = HashStep(hash, c);
    for (size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      if (!slots_[i].used) {
        slots_[i] = {true, key, std::move(info)};
        return;
      }
      if (slots_[i].key == key) return;  // the first entry of a word stays
    }
  }
  const TokenProvider::TokenInfo* find(std::string_view key, uint32_t hash) const {
    for (size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.key == key) return &slot.info;
    }
  }

 private:
  struct Slot {
    bool used = false;
    std::string_view key;
    TokenProvider::TokenInfo info;
  };
  std::array<Slot, kSlots> slots_{};
};

// Keys view into names that live as long as the table.
Table& TheTable() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static Table& table = *new Table;
  return table;
}

std::deque<std::string>& TheNames() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static std::deque<std::string>& names = *new std::deque<std::string>;
  return names;
}

template <class T>
void Add(std::string letters, Tail tail, const char* letterGroup = nullptr) {
  TokenProvider::TokenInfo info;
  info.factory = []() -> std::unique_ptr<TokenBase> { return std::make_unique<T>(); };
  if constexpr (requires { T::kParameterKind; }) {
    // Only where the class's Read takes exactly this tail: a number its Read would not find
    // keeps the generic road (and its error).
    constexpr ParameterKind kind = T::kParameterKind;
    const bool direct = (kind == ParameterKind::None && tail == Tail::None) ||
                        (kind == ParameterKind::Int &&
                         (tail == Tail::Signed || tail == Tail::Unsigned || tail == Tail::SignedRest)) ||
                        (kind == ParameterKind::Double && (tail == Tail::Signed || tail == Tail::Unsigned)) ||
                        (kind == ParameterKind::Bool && tail == Tail::OptionalZero);
    if (!letterGroup && direct)
      info.withNumber = [](int32_t number) -> std::unique_ptr<TokenBase> {
        if constexpr (T::kParameterKind == ParameterKind::Int)
          return std::make_unique<T>(number);
        else if constexpr (T::kParameterKind == ParameterKind::Double)
          return std::make_unique<T>(number / ScaleOf<T>());  // as DoubleToken::Parse divides
        else if constexpr (T::kParameterKind == ParameterKind::Bool)
          return std::make_unique<T>(number != 0);
        else
          return std::make_unique<T>();
      };
  }
  info.tail = tail;
  if (letterGroup) {
    info.hasLetterGroup = true;
    info.letterGroup = UnicodeString(letterGroup, -1, US_INV);
  }
  TheTable().emplace(TheNames().emplace_back(std::move(letters)), std::move(info));
}

// ICU's '.' stops at line terminators.
bool IsLineTerminator(UChar32 c) {
  return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

using Word = std::u16string_view;

// The word from `from` (at most its length) to its end.
Word From(Word word, size_t from) { return Word(word.data() + from, word.size() - from); }

bool RestMatchesDot(Word word, size_t from) {
  for (size_t i = from; i < word.size(); ++i)
    if (IsLineTerminator(word[i])) return false;
  return true;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
int HexValue(char16_t c) { return IsDigit(c) ? c - u'0' : (c | 0x20) - u'a' + 10; }

// Number of digits of an optionally signed number starting at `from`, with the sign; 0 when none.
size_t SignedLength(Word word, size_t from, bool allowSign) {
  size_t i = from;
  if (allowSign && i < word.size() && word[i] == u'-') ++i;
  size_t digitsStart = i;
  while (i < word.size() && IsDigit(word[i])) ++i;
  return i > digitsStart ? i - from : 0;
}

// The value of an optionally signed run of digits SignedLength measured, with ToInt's range check.
int32_t NumberOf(Word digits) {
  size_t i = 0;
  const bool negative = !digits.empty() && digits[0] == u'-';
  if (negative) ++i;
  int64_t value = 0;
  for (; i < digits.size(); ++i) {
    value = value * 10 + (digits[i] - u'0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
      throw std::out_of_range("stoi argument out of range");
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) throw std::out_of_range("stoi argument out of range");
  return static_cast<int32_t>(value);
}

// A read-only alias of the word from `start`, `length` units or to its end.
void Capture(std::vector<UnicodeString>& groups, Word word, size_t start, size_t length = Word::npos) {
  const Word part = word.substr(start, length);
  groups.emplace_back(false, part.data(), static_cast<int32_t>(part.size()));
}

}  // namespace

void TokenProvider::BuildTable() {
  Add<AdditionalLineSpacing>("slleading", Tail::Signed);
  for (const char* q : {"l", "c", "j", "r"}) Add<Alignment>(std::string("q") + q, Tail::None, q);
  Add<AppleTypeServices>("AppleTypeServices", Tail::None);
  Add<AppleTypeServicesF>("AppleTypeServicesF", Tail::Unsigned);
  Add<BackgroundColor>("cb", Tail::Unsigned);
  Add<Bold>("b", Tail::OptionalZero);
  Add<BorderNil>("brdrnil", Tail::None);
  Add<BorderSingleWidth>("brdrs", Tail::None);
  Add<CellBackgroundColor>("clcbpat", Tail::Unsigned);
  for (const char* s : {"l", "r", "t", "b"}) Add<CellBorder>(std::string("clbrdr") + s, Tail::None, s);
  Add<CellBorderColor>("brdrcf", Tail::Unsigned);
  Add<CellBorderWidth>("brdrw", Tail::Signed);
  Add<CellEnd>("cell", Tail::None);
  Add<CellMerge>("clmrg", Tail::None);
  for (const char* s : {"l", "r", "t", "b"}) Add<CellPad>(std::string("clpad") + s, Tail::Signed, s);
  Add<CellRightEdge>("cellx", Tail::Signed);
  Add<CharacterSpacing>("expnd", Tail::Signed, "");
  Add<CharacterSpacing>("expndtw", Tail::Signed, "tw");
  Add<ClearScript>("nosupersub", Tail::None);
  Add<CodePage>("ansicpg", Tail::Unsigned, "ansi");
  Add<CodePage>("cpg", Tail::Unsigned, "");
  for (const char* c : {"red", "green", "blue"}) Add<ColorComponent>(c, Tail::Unsigned, c);
  Add<ColorSpaceCMYK>("cscmyk", Tail::None);
  Add<ColorSpaceGenericRGB>("csgenericrgb", Tail::None);
  Add<ColorSpaceGrayscale>("csgray", Tail::None);
  Add<ColorSpaceP3>("cspthree", Tail::None);
  Add<ColorSpaceSRGB>("cssrgb", Tail::None);
  Add<ColorTable>("colortbl", Tail::None);
  for (const char* s : {"ansi", "mac", "pca", "pc"}) Add<DefaultCharacterSet>(s, Tail::None, s);
  Add<DefaultFont>("deff", Tail::Unsigned);
  Add<DocumentVersion>("rtf", Tail::Unsigned);
  Add<Bullet>("bullet", Tail::None);
  Add<EmDash>("emdash", Tail::None);
  Add<EnDash>("endash", Tail::None);
  Add<ExpandedColorComponent>("c", Tail::Signed);
  Add<ExpandedColorTable>("expandedcolortbl", Tail::None);
  Add<FillColor>("cf", Tail::Unsigned);
  Add<FirstLineIndent>("fi", Tail::Signed);
  Add<Font>("f", Tail::Unsigned);
  Add<FontCharacterSet>("fcharset", Tail::Unsigned);
  for (const char* s : {"nil", "roman", "swiss", "modern", "script", "decor", "tech", "bidi"})
    Add<FontFamily>(std::string("f") + s, Tail::None, s);
  Add<FontSize>("fs", Tail::Signed);
  Add<FontTable>("fonttbl", Tail::None);
  Add<HighlightColor>("highlight", Tail::Unsigned);
  Add<InTable>("intbl", Tail::None);
  Add<Italic>("i", Tail::OptionalZero);
  Add<LeftIndent>("li", Tail::Signed);
  Add<LeftQuote>("lquote", Tail::None);
  Add<LeftDoubleQuote>("ldblquote", Tail::None);
  Add<LevelFollow>("levelfollow", Tail::Unsigned);
  Add<LevelIndex>("ilvl", Tail::Unsigned);
  Add<LevelJustification>("leveljc", Tail::Unsigned, "");
  Add<LevelJustification>("leveljcn", Tail::Unsigned, "n");
  Add<LevelNumbers>("levelnumbers", Tail::None);
  Add<LevelNumberType>("levelnfc", Tail::Unsigned, "");
  Add<LevelNumberType>("levelnfcn", Tail::Unsigned, "n");
  Add<LevelStartAt>("levelstartat", Tail::Unsigned);
  Add<LevelTemplate>("leveltemplateid", Tail::Unsigned);
  Add<LevelText>("leveltext", Tail::None);
  Add<Ligatures>("CocoaLigature", Tail::Unsigned);
  Add<LineBreak>("line", Tail::None);
  Add<LineSpacing>("sl", Tail::Signed);
  Add<LineSpacingMode>("slmult", Tail::Unsigned);
  Add<List>("list", Tail::None);
  Add<ListHybrid>("listhybrid", Tail::None);
  Add<ListID>("listid", Tail::Unsigned);
  Add<ListIndex>("ls", Tail::Unsigned);
  Add<ListLevel>("listlevel", Tail::None);
  Add<ListName>("listname", Tail::None);
  Add<ListOverride>("listoverride", Tail::None);
  Add<ListOverrideCount>("listoverridecount", Tail::Unsigned);
  Add<ListOverrideTable>("listoverridetable", Tail::None);
  Add<ListSimple>("listsimple", Tail::Unsigned);
  Add<ListTable>("listtable", Tail::None);
  Add<ListTemplate>("listtemplateid", Tail::Unsigned);
  Add<ListText>("listtext", Tail::None);
  Add<MacRTF>("cocoartf", Tail::Unsigned);
  for (const char* s : {"l", "r", "t", "b"}) Add<Margin>(std::string("marg") + s, Tail::Signed, s);
  Add<NestedCellEnd>("nestcell", Tail::None);
  Add<NestedRowEnd>("nestrow", Tail::None);
  Add<PaperWidth>("paperw", Tail::Signed);
  Add<ParagraphBreak>("par", Tail::None);
  Add<ParagraphReset>("pard", Tail::None);
  for (const char* s : {"a", "b"}) Add<ParagraphSpacing>(std::string("s") + s, Tail::Signed, s);
  Add<ParDefTab>("pardeftab", Tail::Signed);
  Add<RightIndent>("ri", Tail::Signed);
  Add<RightQuote>("rquote", Tail::None);
  Add<RightDoubleQuote>("rdblquote", Tail::None);
  Add<RowEnd>("row", Tail::None);
  Add<RunReset>("plain", Tail::None);
  Add<Shadow>("shad", Tail::OptionalZero);
  Add<ShadowColor>("shadc", Tail::Unsigned);
  Add<ShadowOpacity>("shado", Tail::Signed);
  Add<ShadowPosX>("shadx", Tail::Signed);
  Add<ShadowPosY>("shady", Tail::Signed);
  Add<ShadowRadius>("shadr", Tail::Signed);
  Add<Strikethrough>("strike", Tail::OptionalZero);
  Add<StrikethroughColor>("strikec", Tail::Unsigned);
  Add<StrokeColor>("strokec", Tail::Unsigned);
  Add<StrokeThickness>("strokewidth", Tail::Signed);
  Add<StyleSheet>("stylesheet", Tail::None);
  Add<Subscript>("sub", Tail::Digits);
  Add<Superscript>("super", Tail::Digits);
  Add<TableRowDefinition>("trowd", Tail::None);
  Add<TableRowHorizontalGap>("trgaph", Tail::Signed);
  Add<TableRowLeft>("trleft", Tail::Signed);
  Add<TabCharacter>("tab", Tail::None);
  Add<TabStop>("tx", Tail::Signed);
  Add<TabStopCenter>("tqc", Tail::None);
  Add<TabStopDecimal>("tqdec", Tail::None);
  Add<TabStopRight>("tqr", Tail::None);
  Add<Underline>("ul", Tail::OptionalZero);
  for (const char* s : {"none", "d", "dash", "dashd", "dashdd"})
    Add<Underline>(std::string("ul") + s, Tail::None, s);
  Add<UnderlineColor>("ulc", Tail::Unsigned);
  Add<UnicodeCharacter>("u", Tail::SignedRest);
  Add<UnicodeCharacterPlaceholder>("uc", Tail::Unsigned);
}

std::unique_ptr<TokenBase> TokenProvider::GetToken(const UnicodeString& word, UnicodeString& remainder) {
  remainder.remove();
  std::u16string_view rest;
  std::unique_ptr<TokenBase> token =
      GetToken(std::u16string_view(word.getBuffer(), static_cast<size_t>(word.length())), rest);
  remainder.setTo(rest.data(), static_cast<int32_t>(rest.size()));
  return token;
}

std::unique_ptr<TokenBase> TokenProvider::GetToken(std::u16string_view word, std::u16string_view& remainder) {
  // Built once, by whichever thread asks first (a static's initialisation is thread-safe).
  static const Table& table = (BuildTable(), TheTable());
  remainder = {};
  const size_t length = word.size();
  if (length == 0) return nullptr;

  // The words that are not letters: "\*", "\'xx", "\~", the hyphens, the escapes and the vertical tab.
  const char16_t first = word[0];
  switch (first) {
    case u'*':
      if (length != 1) return nullptr;
      return std::make_unique<ExtendedMarker>();
    case u'\'':
      if (length < 3 || !IsHex(word[1]) || !IsHex(word[2]) || !RestMatchesDot(word, 3)) return nullptr;
      remainder = From(word, 3);
      return std::make_unique<HexCharacter>(static_cast<uint8_t>(HexValue(word[1]) * 16 + HexValue(word[2])));
    case u'~':
      if (!RestMatchesDot(word, 1)) return nullptr;
      remainder = From(word, 1);
      return std::make_unique<NonBreakingSpace>();
    case u'{':
    case u'}':
    case u'\\':
      if (!RestMatchesDot(word, 1)) return nullptr;
      remainder = From(word, 1);
      return std::make_unique<PlainText>(UnicodeString(first));
    case u'\v':
      if (length != 1) return nullptr;
      return std::make_unique<VerticalTab>();
    case u'-':
      if (length != 1) return nullptr;
      return std::make_unique<OptionalHyphen>();
    case u'_':
      if (length != 1) return nullptr;
      return std::make_unique<NonBreakingHyphen>();
    default:
      break;
  }

  size_t letters = 0;
  char key[24];
  uint32_t hash = kHashStart;
  while (letters < length) {
    const char16_t c = word[letters];
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) break;
    if (letters == sizeof key) return nullptr;  // longer than every word of the table
    key[letters++] = static_cast<char>(c);
    hash = HashStep(hash, static_cast<char>(c));
  }
  if (letters == 0) return nullptr;
  const TokenInfo* found = table.find(std::string_view(key, letters), hash);
  if (!found) return nullptr;
  const TokenInfo& info = *found;

  // The tail's language; `number` is the part a number is read from, `rest` what the token leaves.
  const size_t tail = length - letters;
  Word number = From(word, letters), rest;
  switch (info.tail) {
    case Tail::None:
      if (tail != 0) return nullptr;
      break;
    case Tail::OptionalZero:
      if (tail > 1 || (tail == 1 && word[letters] != u'0')) return nullptr;
      break;
    case Tail::Digits:
      for (size_t i = letters; i < length; ++i)
        if (!IsDigit(word[i])) return nullptr;
      break;
    case Tail::Signed:
    case Tail::Unsigned:
      if (tail == 0 || SignedLength(word, letters, info.tail == Tail::Signed) != tail) return nullptr;
      break;
    case Tail::SignedRest: {
      const size_t digits = SignedLength(word, letters, true);
      if (digits == 0 || !RestMatchesDot(word, letters + digits)) return nullptr;
      number = Word(word.data() + letters, digits);
      rest = From(word, letters + digits);
      break;
    }
  }

  if (info.withNumber) {
    switch (info.tail) {
      case Tail::None:
        return info.withNumber(0);
      case Tail::OptionalZero:
        return info.withNumber(number.empty() ? 1 : 0);
      case Tail::Signed:
      case Tail::Unsigned:
        return info.withNumber(NumberOf(number));
      case Tail::SignedRest: {
        std::unique_ptr<TokenBase> token = info.withNumber(NumberOf(number));
        remainder = rest;
        return token;
      }
      case Tail::Digits:
        break;
    }
  }

  // Reused per thread. The captures are read-only aliases into the word and the table, read only
  // during this call.
  thread_local std::vector<UnicodeString> groups;
  groups.clear();
  Capture(groups, word, 0);
  if (info.hasLetterGroup)
    groups.emplace_back(false, info.letterGroup.getBuffer(), info.letterGroup.length());
  if (info.tail == Tail::SignedRest) {
    Capture(groups, number, 0);
    Capture(groups, rest, 0);
  } else if (info.tail != Tail::None) {
    Capture(groups, number, 0);
  }
  std::unique_ptr<TokenBase> token = info.factory();
  UnicodeString left;
  token->Read(groups, left);
  // Every capture a token leaves over is the end of the word.
  if (!left.isEmpty()) remainder = From(word, length - static_cast<size_t>(left.length()));
  return token;
}

}  // namespace bhtext::rtf
