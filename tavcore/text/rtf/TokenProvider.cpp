#include "tavcore/text/rtf/TokenProvider.h"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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
  Tail tail = Tail::None;
  // A capture the pattern takes from the letters themselves ("l" of "ql", "tw" of "expndtw");
  // without one the tail is group 1.
  bool hasLetterGroup = false;
  UnicodeString letterGroup;
};

namespace {

using Table = std::unordered_map<std::string_view, TokenProvider::TokenInfo>;

// Keys view into names that live as long as the table.
Table& TheTable() {
  static Table table;
  return table;
}

std::deque<std::string>& TheNames() {
  static std::deque<std::string> names;
  return names;
}

std::once_flag g_built;

template <class T>
void Add(std::string letters, Tail tail, const char* letterGroup = nullptr) {
  TokenProvider::TokenInfo info;
  info.factory = []() -> std::unique_ptr<TokenBase> { return std::make_unique<T>(); };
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

bool RestMatchesDot(const UnicodeString& word, int32_t from) {
  for (int32_t i = from; i < word.length(); ++i)
    if (IsLineTerminator(word.charAt(i))) return false;
  return true;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Number of digits of an optionally signed number starting at `from`, with the sign; 0 when none.
int32_t SignedLength(const UnicodeString& word, int32_t from, bool allowSign) {
  int32_t i = from;
  if (allowSign && i < word.length() && word.charAt(i) == u'-') ++i;
  int32_t digitsStart = i;
  while (i < word.length() && IsDigit(word.charAt(i))) ++i;
  return i > digitsStart ? i - from : 0;
}

// A read-only alias of the word from `start`, `length` units or to its end.
void Capture(std::vector<UnicodeString>& groups, const UnicodeString& word, int32_t start,
             int32_t length = -1) {
  groups.emplace_back(false, word.getBuffer() + start, length < 0 ? word.length() - start : length);
}

template <class T>
std::unique_ptr<TokenBase> Made(std::vector<UnicodeString>& groups, UnicodeString& remainder) {
  auto token = std::make_unique<T>();
  token->Read(groups, remainder);
  return token;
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
  Add<DocumentVersion>("rtf", Tail::Unsigned);
  Add<EmDash>("emdash", Tail::None);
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
  Add<PaperWidth>("paperw", Tail::Signed);
  Add<ParagraphBreak>("par", Tail::None);
  Add<ParagraphReset>("pard", Tail::None);
  for (const char* s : {"a", "b"}) Add<ParagraphSpacing>(std::string("s") + s, Tail::Signed, s);
  Add<ParDefTab>("pardeftab", Tail::Signed);
  Add<RightIndent>("ri", Tail::Signed);
  Add<RightQuote>("rquote", Tail::None);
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
  std::call_once(g_built, &TokenProvider::BuildTable);
  remainder.remove();
  const int32_t length = word.length();
  if (length == 0) return nullptr;
  // Reused per thread. The captures are read-only aliases into the word and the table, read only
  // during this call; they are made once the word is known to be taken.
  thread_local std::vector<UnicodeString> groups;
  auto whole = [&]() -> std::vector<UnicodeString>& {
    groups.clear();
    Capture(groups, word, 0);
    return groups;
  };

  // The words that are not letters: "\*", "\'xx", "\~", the hyphens, the escapes and the vertical tab.
  char16_t first = word.charAt(0);
  switch (first) {
    case u'*':
      if (length != 1) return nullptr;
      return Made<ExtendedMarker>(whole(), remainder);
    case u'\'':
      if (length < 3 || !IsHex(word.charAt(1)) || !IsHex(word.charAt(2)) || !RestMatchesDot(word, 3))
        return nullptr;
      Capture(whole(), word, 1, 2);
      Capture(groups, word, 3);
      return Made<HexCharacter>(groups, remainder);
    case u'~':
      if (!RestMatchesDot(word, 1)) return nullptr;
      Capture(whole(), word, 1);
      return Made<NonBreakingSpace>(groups, remainder);
    case u'{':
    case u'}':
    case u'\\':
      if (!RestMatchesDot(word, 1)) return nullptr;
      Capture(whole(), word, 0, 1);
      Capture(groups, word, 1);
      return Made<PlainText>(groups, remainder);
    case u'\v':
      if (length != 1) return nullptr;
      return Made<VerticalTab>(whole(), remainder);
    case u'-':
      if (length != 1) return nullptr;
      return Made<OptionalHyphen>(whole(), remainder);
    case u'_':
      if (length != 1) return nullptr;
      return Made<NonBreakingHyphen>(whole(), remainder);
    default:
      break;
  }

  int32_t letters = 0;
  char key[24];
  while (letters < length) {
    char16_t c = word.charAt(letters);
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) break;
    if (letters == static_cast<int32_t>(sizeof key)) return nullptr;  // longer than every word of the table
    key[letters++] = static_cast<char>(c);
  }
  if (letters == 0) return nullptr;
  const Table& table = TheTable();
  auto it = table.find(std::string_view(key, static_cast<size_t>(letters)));
  if (it == table.end()) return nullptr;
  const TokenInfo& info = it->second;
  whole();
  if (info.hasLetterGroup) Capture(groups, info.letterGroup, 0);

  const int32_t tail = length - letters;
  switch (info.tail) {
    case Tail::None:
      if (tail != 0) return nullptr;
      break;
    case Tail::OptionalZero:
      if (tail > 1 || (tail == 1 && word.charAt(letters) != u'0')) return nullptr;
      Capture(groups, word, letters);
      break;
    case Tail::Digits:
      for (int32_t i = letters; i < length; ++i)
        if (!IsDigit(word.charAt(i))) return nullptr;
      Capture(groups, word, letters);
      break;
    case Tail::Signed:
    case Tail::Unsigned:
      if (tail == 0 || SignedLength(word, letters, info.tail == Tail::Signed) != tail) return nullptr;
      Capture(groups, word, letters);
      break;
    case Tail::SignedRest: {
      int32_t number = SignedLength(word, letters, true);
      if (number == 0 || !RestMatchesDot(word, letters + number)) return nullptr;
      Capture(groups, word, letters, number);
      Capture(groups, word, letters + number);
      break;
    }
  }
  std::unique_ptr<TokenBase> token = info.factory();
  token->Read(groups, remainder);
  return token;
}

}  // namespace bhtext::rtf
