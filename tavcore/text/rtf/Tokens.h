#pragma once
// RTF as a tree of tokens: groups, control words with their parameters, plain text and
// separators. The group parser builds the tree, the reader walk dispatches on each token's type
// number, and the writer builds trees itself and serialises them through each token's RTF form.
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace bhtext::rtf::tokens {

using icu::UnicodeString;

// One number per token class. VerticalTab shares ParagraphBreak's number so that anything
// dispatching on the type reads a vertical tab as a paragraph break.
enum class TokenType : int32_t {
  None = 0,
  ExtendedMarker = 1,
  Group = 2,
  GroupDelimiter = 3,
  PlainText = 4,
  AdditionalLineSpacing = 5,
  Alignment = 6,
  BackgroundColor = 7,
  Bold = 8,
  BorderNil = 9,
  BorderSingleWidth = 10,
  CharacterSpacing = 11,
  CellBackgroundColor = 12,
  CellBorderColor = 13,
  CellBorder = 14,
  CellBorderWidth = 15,
  CellEnd = 16,
  CellMerge = 17,
  CellPad = 18,
  CellRightEdge = 19,
  CodePage = 20,
  ClearScript = 21,
  ColorComponent = 22,
  ColorSpaceCMYK = 23,
  ColorSpaceP3 = 24,
  ColorSpaceSRGB = 25,
  ColorSpaceGenericRGB = 26,
  ColorSpaceGrayscale = 27,
  ColorTable = 28,
  DefaultCharacterSet = 29,
  DocumentVersion = 30,
  EmDash = 31,
  ExpandedColorComponent = 32,
  ExpandedColorTable = 33,
  FillColor = 34,
  FirstLineIndent = 35,
  FontCharacterSet = 36,
  FontFamily = 37,
  Font = 38,
  FontSize = 39,
  FontTable = 40,
  HexCharacter = 41,
  HighlightColor = 42,
  InTable = 43,
  Italic = 44,
  LeftIndent = 45,
  LeftQuote = 46,
  LevelFollow = 48,
  LevelIndex = 49,
  LevelJustification = 50,
  LevelNumbers = 51,
  LevelNumberType = 52,
  LevelStartAt = 53,
  LevelTemplate = 54,
  LevelText = 55,
  LineSpacing = 56,
  LineSpacingMode = 57,
  List = 58,
  ListHybrid = 59,
  ListID = 60,
  ListIndex = 61,
  ListLevel = 62,
  ListName = 63,
  ListText = 64,
  ListOverride = 65,
  ListOverrideCount = 66,
  ListOverrideTable = 67,
  ListSimple = 68,
  ListTable = 69,
  ListTemplate = 70,
  MacRTF = 71,
  Margin = 72,
  NonBreakingSpace = 73,
  PaperWidth = 74,
  ParagraphBreak = 75,
  VerticalTab = 75,
  ParagraphReset = 76,
  ParagraphSpacing = 77,
  ParDefTab = 78,
  RightIndent = 79,
  RightQuote = 80,
  RowEnd = 81,
  RunReset = 82,
  Shadow = 83,
  ShadowColor = 84,
  ShadowOpacity = 85,
  ShadowPosX = 86,
  ShadowPosY = 87,
  ShadowRadius = 88,
  Strikethrough = 89,
  StrikethroughColor = 90,
  StrokeColor = 91,
  StrokeThickness = 92,
  StyleSheet = 93,
  Subscript = 94,
  Superscript = 95,
  TabCharacter = 96,
  TabStop = 97,
  TabStopCenter = 98,
  TabStopRight = 99,
  TabStopDecimal = 100,
  TableRowDefinition = 101,
  TableRowHorizontalGap = 102,
  TableRowLeft = 103,
  Underline = 104,
  UnderlineColor = 105,
  UnicodeCharacter = 106,
  UnicodeCharacterPlaceholder = 107,
  AppleTypeServices = 108,
  AppleTypeServicesF = 109,
  Ligatures = 110,
  LineBreak = 111,
  OptionalHyphen = 112,
  NonBreakingHyphen = 113,
  NestedCellEnd = 114,
  NestedRowEnd = 115,
  Bullet = 116,
  EnDash = 117,
  LeftDoubleQuote = 118,
  RightDoubleQuote = 119,
  DefaultFont = 120,
};

constexpr int32_t Type(TokenType t) { return static_cast<int32_t>(t); }

// Decimal or hexadecimal text to a signed 32-bit number; throws std::invalid_argument ("invalid
// stoi argument") without digits and std::out_of_range ("stoi argument out of range") beyond 32 bits.
int32_t ToInt(const UnicodeString& text, int base);
UnicodeString ToUnicodeString(int32_t value);
// value × scale truncated toward zero, saturated at the 32-bit range (not-a-number gives 0).
int32_t ScaleToInt(double value, double scale);

class IToken {
 public:
  virtual ~IToken() = default;
  virtual int32_t GetType() const = 0;
  virtual bool IsText() const = 0;
  virtual UnicodeString ToRtf() const = 0;

  // A document's tree is tens of thousands of small tokens made and freed one at a time: freed
  // blocks wait on a per-thread list for the next tree before the general heap sees them.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);
};

using TokenPtr = std::unique_ptr<IToken>;

class Group final : public IToken {
 public:
  int32_t GetType() const override { return Type(TokenType::Group); }
  bool IsText() const override { return false; }
  UnicodeString ToRtf() const override { return {}; }

  void Add(TokenPtr token) { tokens.push_back(std::move(token)); }
  void AddText(const UnicodeString& text);
  // The type of the first token that is not an ExtendedMarker; 0 when there is none.
  int32_t GetDestinationType() const;
  // Inlines every nested group, recursively, keeping document order.
  void Flatten();

  std::vector<TokenPtr> tokens;
};

class GroupDelimiter final : public IToken {
 public:
  int32_t GetType() const override { return Type(TokenType::GroupDelimiter); }
  bool IsText() const override { return false; }
  UnicodeString ToRtf() const override { return {}; }
};

class TokenBase : public IToken {
 public:
  explicit TokenBase(int32_t type) : type(type) {}
  int32_t GetType() const override { return type; }
  bool IsText() const override { return false; }
  // groups: the whole word, then one element per capturing group of the word's pattern.
  virtual void Read(const std::vector<UnicodeString>& groups, UnicodeString& remainder) {
    remainder.remove();
    Parse(groups);
  }
  virtual void Parse(const std::vector<UnicodeString>&) {}

  const int32_t type;
};

template <TokenType T>
class TypedToken : public TokenBase {
 public:
  TypedToken() : TokenBase(Type(T)) {}
};

inline const UnicodeString& GroupAt(const std::vector<UnicodeString>& groups, size_t i) {
  static const UnicodeString kEmpty;
  return i < groups.size() ? groups[i] : kEmpty;
}

// How a token class takes the number after its letters, for the lookup's direct construction:
// the same values its Read would give from the captures.
enum class ParameterKind { None, Int, Double, Bool };

template <class D, TokenType T>
class NoValueToken : public TypedToken<T> {
 public:
  static constexpr ParameterKind kParameterKind = ParameterKind::None;
  UnicodeString ToRtf() const override { return UnicodeString(D::kWord, -1, US_INV); }
};

template <class D, TokenType T>
class IntToken : public TypedToken<T> {
 public:
  static constexpr ParameterKind kParameterKind = ParameterKind::Int;
  IntToken() = default;
  explicit IntToken(int32_t v) : value(v) {}
  void Read(const std::vector<UnicodeString>& groups, UnicodeString& remainder) override {
    value = ToInt(GroupAt(groups, 1), 10);
    if (groups.size() >= 3) remainder = groups[2];
  }
  UnicodeString ToRtf() const override {
    return UnicodeString(D::kWord, -1, US_INV) + ToUnicodeString(value);
  }
  int32_t value = 0;
};

// Lengths arrive in twips and are held in points; a class may declare another scale.
template <class D>
constexpr double ScaleOf() {
  if constexpr (requires { D::kScale; })
    return D::kScale;
  else
    return 20.0;
}

template <class D, TokenType T>
class DoubleToken : public TypedToken<T> {
 public:
  static constexpr ParameterKind kParameterKind = ParameterKind::Double;
  DoubleToken() = default;
  explicit DoubleToken(double v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override {
    value = ToInt(GroupAt(groups, 1), 10) / ScaleOf<D>();
  }
  UnicodeString ToRtf() const override {
    return UnicodeString(D::kWord, -1, US_INV) + ToUnicodeString(ScaleToInt(value, ScaleOf<D>()));
  }
  double value = 0.0;
};

template <class D, TokenType T>
class BoolToken : public TypedToken<T> {
 public:
  static constexpr ParameterKind kParameterKind = ParameterKind::Bool;
  BoolToken() = default;
  explicit BoolToken(bool v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override {
    const UnicodeString& g = GroupAt(groups, 1);
    value = g.isEmpty() || g.charAt(0) != u'0';
  }
  UnicodeString ToRtf() const override {
    UnicodeString s(D::kWord, -1, US_INV);
    if (!value) s.append(u'0');
    return s;
  }
  bool value = false;
};

#define TAV_RTF_NOVALUE(Name, Word)                               \
  class Name final : public NoValueToken<Name, TokenType::Name> { \
   public:                                                        \
    static constexpr const char* kWord = Word;                    \
  }
#define TAV_RTF_INT(Name, Word)                               \
  class Name final : public IntToken<Name, TokenType::Name> { \
   public:                                                    \
    using IntToken::IntToken;                                 \
    static constexpr const char* kWord = Word;                \
  }
#define TAV_RTF_DOUBLE(Name, Word)                               \
  class Name final : public DoubleToken<Name, TokenType::Name> { \
   public:                                                       \
    using DoubleToken::DoubleToken;                              \
    static constexpr const char* kWord = Word;                   \
  }
#define TAV_RTF_DOUBLE_SCALED(Name, Word, Scale)                 \
  class Name final : public DoubleToken<Name, TokenType::Name> { \
   public:                                                       \
    using DoubleToken::DoubleToken;                              \
    static constexpr const char* kWord = Word;                   \
    static constexpr double kScale = Scale;                      \
  }
#define TAV_RTF_BOOL(Name, Word)                               \
  class Name final : public BoolToken<Name, TokenType::Name> { \
   public:                                                     \
    using BoolToken::BoolToken;                                \
    static constexpr const char* kWord = Word;                 \
  }

TAV_RTF_NOVALUE(AppleTypeServices, "AppleTypeServices");
TAV_RTF_NOVALUE(BorderNil, "brdrnil");
TAV_RTF_NOVALUE(BorderSingleWidth, "brdrs");
TAV_RTF_NOVALUE(CellEnd, "cell");
TAV_RTF_NOVALUE(CellMerge, "clmrg");
TAV_RTF_NOVALUE(ClearScript, "nosupersub");
TAV_RTF_NOVALUE(ColorSpaceCMYK, "cscmyk");
TAV_RTF_NOVALUE(ColorSpaceGenericRGB, "csgenericrgb");
TAV_RTF_NOVALUE(ColorSpaceGrayscale, "csgray");
TAV_RTF_NOVALUE(ColorSpaceP3, "cspthree");
TAV_RTF_NOVALUE(ColorSpaceSRGB, "cssrgb");
TAV_RTF_NOVALUE(ColorTable, "colortbl");
TAV_RTF_NOVALUE(Bullet, "bullet");
TAV_RTF_NOVALUE(EmDash, "emdash");
TAV_RTF_NOVALUE(EnDash, "endash");
TAV_RTF_NOVALUE(ExpandedColorTable, "expandedcolortbl");
TAV_RTF_NOVALUE(FontTable, "fonttbl");
TAV_RTF_NOVALUE(InTable, "intbl");
TAV_RTF_NOVALUE(LeftQuote, "lquote");
TAV_RTF_NOVALUE(LeftDoubleQuote, "ldblquote");
TAV_RTF_NOVALUE(LevelNumbers, "levelnumbers");
TAV_RTF_NOVALUE(LevelText, "leveltext");
TAV_RTF_NOVALUE(List, "list");
TAV_RTF_NOVALUE(ListHybrid, "listhybrid");
TAV_RTF_NOVALUE(ListLevel, "listlevel");
TAV_RTF_NOVALUE(ListName, "listname");
TAV_RTF_NOVALUE(ListOverride, "listoverride");
TAV_RTF_NOVALUE(ListOverrideTable, "listoverridetable");
TAV_RTF_NOVALUE(ListTable, "listtable");
TAV_RTF_NOVALUE(ListText, "listtext");
TAV_RTF_NOVALUE(NestedCellEnd, "nestcell");
TAV_RTF_NOVALUE(NestedRowEnd, "nestrow");
TAV_RTF_NOVALUE(ParagraphBreak, "par");
TAV_RTF_NOVALUE(ParagraphReset, "pard");
TAV_RTF_NOVALUE(RightQuote, "rquote");
TAV_RTF_NOVALUE(RightDoubleQuote, "rdblquote");
TAV_RTF_NOVALUE(RowEnd, "row");
TAV_RTF_NOVALUE(RunReset, "plain");
TAV_RTF_NOVALUE(StyleSheet, "stylesheet");
TAV_RTF_NOVALUE(TableRowDefinition, "trowd");
TAV_RTF_NOVALUE(TabCharacter, "tab");
TAV_RTF_NOVALUE(TabStopCenter, "tqc");
TAV_RTF_NOVALUE(TabStopDecimal, "tqdec");
TAV_RTF_NOVALUE(TabStopRight, "tqr");
TAV_RTF_NOVALUE(VerticalTab, "\v");
TAV_RTF_NOVALUE(LineBreak, "line");

// The hyphen symbols stand for characters of the text: a space after them is text.
class OptionalHyphen final : public NoValueToken<OptionalHyphen, TokenType::OptionalHyphen> {
 public:
  static constexpr const char* kWord = "-";
  bool IsText() const override { return true; }
};
class NonBreakingHyphen final : public NoValueToken<NonBreakingHyphen, TokenType::NonBreakingHyphen> {
 public:
  static constexpr const char* kWord = "_";
  bool IsText() const override { return true; }
};

TAV_RTF_INT(AppleTypeServicesF, "AppleTypeServicesF");
TAV_RTF_INT(BackgroundColor, "cb");
TAV_RTF_INT(CellBackgroundColor, "clcbpat");
TAV_RTF_INT(CellBorderColor, "brdrcf");
TAV_RTF_INT(DefaultFont, "deff");
TAV_RTF_INT(DocumentVersion, "rtf");
TAV_RTF_INT(FillColor, "cf");
TAV_RTF_INT(Font, "f");
TAV_RTF_INT(FontCharacterSet, "fcharset");
TAV_RTF_INT(HighlightColor, "highlight");
TAV_RTF_INT(LevelFollow, "levelfollow");
TAV_RTF_INT(LevelIndex, "ilvl");
TAV_RTF_INT(LevelStartAt, "levelstartat");
TAV_RTF_INT(LevelTemplate, "leveltemplateid");
TAV_RTF_INT(Ligatures, "CocoaLigature");
TAV_RTF_INT(LineSpacingMode, "slmult");
TAV_RTF_INT(ListID, "listid");
TAV_RTF_INT(ListIndex, "ls");
TAV_RTF_INT(ListOverrideCount, "listoverridecount");
TAV_RTF_INT(ListSimple, "listsimple");
TAV_RTF_INT(ListTemplate, "listtemplateid");
TAV_RTF_INT(MacRTF, "cocoartf");
TAV_RTF_INT(ShadowColor, "shadc");
TAV_RTF_INT(StrikethroughColor, "strikec");
TAV_RTF_INT(StrokeColor, "strokec");
TAV_RTF_INT(UnderlineColor, "ulc");
TAV_RTF_INT(UnicodeCharacter, "u");
TAV_RTF_INT(UnicodeCharacterPlaceholder, "uc");

TAV_RTF_DOUBLE(AdditionalLineSpacing, "slleading");
TAV_RTF_DOUBLE(CellBorderWidth, "brdrw");
TAV_RTF_DOUBLE(CellRightEdge, "cellx");
TAV_RTF_DOUBLE_SCALED(ExpandedColorComponent, "c", 100000.0);
TAV_RTF_DOUBLE(FirstLineIndent, "fi");
TAV_RTF_DOUBLE_SCALED(FontSize, "fs", 2.0);
TAV_RTF_DOUBLE(LeftIndent, "li");
TAV_RTF_DOUBLE(LineSpacing, "sl");
TAV_RTF_DOUBLE(PaperWidth, "paperw");
TAV_RTF_DOUBLE(ParDefTab, "pardeftab");
TAV_RTF_DOUBLE(RightIndent, "ri");
TAV_RTF_DOUBLE_SCALED(ShadowOpacity, "shado", 255.0);
TAV_RTF_DOUBLE(ShadowPosX, "shadx");
TAV_RTF_DOUBLE(ShadowPosY, "shady");
TAV_RTF_DOUBLE(ShadowRadius, "shadr");
TAV_RTF_DOUBLE(StrokeThickness, "strokewidth");
TAV_RTF_DOUBLE(TabStop, "tx");
TAV_RTF_DOUBLE(TableRowHorizontalGap, "trgaph");
TAV_RTF_DOUBLE(TableRowLeft, "trleft");

TAV_RTF_BOOL(Bold, "b");
TAV_RTF_BOOL(Italic, "i");
TAV_RTF_BOOL(Shadow, "shad");
TAV_RTF_BOOL(Strikethrough, "strike");

#undef TAV_RTF_NOVALUE
#undef TAV_RTF_INT
#undef TAV_RTF_DOUBLE
#undef TAV_RTF_DOUBLE_SCALED
#undef TAV_RTF_BOOL

// The marker "\*" of an optional destination.
class ExtendedMarker final : public TypedToken<TokenType::ExtendedMarker> {
 public:
  UnicodeString ToRtf() const override { return u"*"; }
};

class PlainText final : public TypedToken<TokenType::PlainText> {
 public:
  PlainText() = default;
  explicit PlainText(const UnicodeString& t) : text(t) {}
  PlainText(const char16_t* t, int32_t length) : text(t, length) {}
  bool IsText() const override { return true; }
  void Read(const std::vector<UnicodeString>& groups, UnicodeString& remainder) override {
    remainder = GroupAt(groups, 2);
    text = GroupAt(groups, 1);
  }
  UnicodeString ToRtf() const override;
  const UnicodeString& GetText() const { return text; }
  UnicodeString text;
};

class HexCharacter final : public TypedToken<TokenType::HexCharacter> {
 public:
  HexCharacter() = default;
  explicit HexCharacter(uint8_t v) : value(v) {}
  bool IsText() const override { return true; }
  void Read(const std::vector<UnicodeString>& groups, UnicodeString& remainder) override {
    remainder = GroupAt(groups, 2);
    value = static_cast<uint8_t>(ToInt(GroupAt(groups, 1), 16));
  }
  UnicodeString ToRtf() const override;
  uint8_t value = 0;
};

class NonBreakingSpace final : public TypedToken<TokenType::NonBreakingSpace> {
 public:
  bool IsText() const override { return true; }
  void Read(const std::vector<UnicodeString>& groups, UnicodeString& remainder) override {
    remainder = GroupAt(groups, 1);
  }
  UnicodeString ToRtf() const override { return {}; }
};

class Alignment final : public TypedToken<TokenType::Alignment> {
 public:
  enum AlignmentType : int32_t { Left = 0, Center = 1, Right = 2, Justified = 3 };
  Alignment() = default;
  explicit Alignment(int32_t v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t value = Left;
};

enum Side : int32_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

class CellBorder final : public TypedToken<TokenType::CellBorder> {
 public:
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t side = Left;
};

class CellPad final : public TypedToken<TokenType::CellPad> {
 public:
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t side = Left;
  double value = 0.0;
};

class Margin final : public TypedToken<TokenType::Margin> {
 public:
  Margin() = default;
  Margin(int32_t s, double v) : side(s), value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t side = Left;
  double value = 0.0;
};

class CharacterSpacing final : public TypedToken<TokenType::CharacterSpacing> {
 public:
  CharacterSpacing() = default;
  explicit CharacterSpacing(double v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  double value = 0.0;
};

class CodePage final : public TypedToken<TokenType::CodePage> {
 public:
  CodePage() = default;
  CodePage(bool a, int32_t v) : ansi(a), value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  bool ansi = false;
  int32_t value = 0;
};

class ColorComponent final : public TypedToken<TokenType::ColorComponent> {
 public:
  enum ComponentType : int32_t { Red = 0, Green = 1, Blue = 2 };
  ColorComponent() = default;
  ColorComponent(int32_t c, int32_t v) : component(c), value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t component = Red;
  int32_t value = 0;
};

class DefaultCharacterSet final : public TypedToken<TokenType::DefaultCharacterSet> {
 public:
  enum CharacterSetType : int32_t { Ansi = 0, Mac = 1, Pca = 2, Pc = 3 };
  DefaultCharacterSet() = default;
  explicit DefaultCharacterSet(int32_t v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t value = Ansi;
};

class FontFamily final : public TypedToken<TokenType::FontFamily> {
 public:
  enum FamilyType : int32_t { Nil = 0, Roman, Swiss, Modern, Script, Decor, Tech, Bidi };
  FontFamily() = default;
  explicit FontFamily(int32_t v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t value = Nil;
};

class LevelJustification final : public TypedToken<TokenType::LevelJustification> {
 public:
  LevelJustification() = default;
  LevelJustification(bool n, int32_t v) : hasNSuffix(n), value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  bool hasNSuffix = false;
  int32_t value = 0;
};

class LevelNumberType final : public TypedToken<TokenType::LevelNumberType> {
 public:
  LevelNumberType() = default;
  LevelNumberType(bool n, int32_t v) : hasNSuffix(n), value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  bool hasNSuffix = false;
  int32_t value = 0;
};

class ParagraphSpacing final : public TypedToken<TokenType::ParagraphSpacing> {
 public:
  ParagraphSpacing() = default;
  ParagraphSpacing(bool b, double v) : before(b), value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  bool before = false;
  double value = 0.0;
};

class Subscript final : public TypedToken<TokenType::Subscript> {
 public:
  Subscript() = default;
  explicit Subscript(int32_t v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t value = 1;
};

class Superscript final : public TypedToken<TokenType::Superscript> {
 public:
  Superscript() = default;
  explicit Superscript(int32_t v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t value = 1;
};

class Underline final : public TypedToken<TokenType::Underline> {
 public:
  enum UnderlineStyle : int32_t { Off = 0, Single = 1, Dotted = 2, Dash = 3, DashDot = 4, DashDotDot = 5 };
  Underline() = default;
  explicit Underline(int32_t v) : value(v) {}
  void Parse(const std::vector<UnicodeString>& groups) override;
  UnicodeString ToRtf() const override;
  int32_t value = Off;
};

}  // namespace bhtext::rtf::tokens
