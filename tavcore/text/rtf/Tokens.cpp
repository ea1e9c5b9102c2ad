#include "tavcore/text/rtf/Tokens.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace bhtext::rtf::tokens {
namespace {

UnicodeString Word(const char* word) { return UnicodeString(word, -1, US_INV); }

UnicodeString Word(const char* word, int32_t value) { return Word(word) + ToUnicodeString(value); }

int32_t SideOf(const UnicodeString& g) {
  switch (g.isEmpty() ? 0 : g.charAt(0)) {
    case u'r':
      return Right;
    case u't':
      return Top;
    case u'b':
      return Bottom;
    default:
      return Left;
  }
}

const char* SideSuffix(int32_t side) {
  switch (side) {
    case Right:
      return "r";
    case Top:
      return "t";
    case Bottom:
      return "b";
    default:
      return "l";
  }
}

int DigitValue(char16_t c, int base) {
  int d = c >= u'0' && c <= u'9'   ? c - u'0'
          : c >= u'a' && c <= u'z' ? c - u'a' + 10
          : c >= u'A' && c <= u'Z' ? c - u'A' + 10
                                   : 99;
  return d < base ? d : -1;
}

// Block sizes up to 128 bytes in steps of 16 (every token class fits), at most 4 MiB of them kept
// per thread. Sanitized builds use the heap alone, so that a freed token stays visible to them.
constexpr size_t kBlockStep = 16, kBlockSizes = 8, kKeptBytes = size_t{4} << 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAV_RTF_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAV_RTF_SANITIZED 1
#endif
#endif
#ifdef TAV_RTF_SANITIZED
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible, so that tokens freed while the thread's other objects are destroyed
// still find it; `closed` sends them to the heap once the lists are gone.
struct FreeBlocks {
  FreeBlock* heads[kBlockSizes];
  size_t keptBytes;
  bool closed;
};
thread_local FreeBlocks t_freeBlocks{};

struct FreeBlocksOwner {
  ~FreeBlocksOwner() {
    for (FreeBlock*& head : t_freeBlocks.heads)
      while (head) {
        FreeBlock* next = head->next;
        ::operator delete(head);
        head = next;
      }
    t_freeBlocks.keptBytes = 0;
    t_freeBlocks.closed = true;
  }
};
thread_local FreeBlocksOwner t_freeBlocksOwner;

}  // namespace

void* IToken::operator new(size_t size) {
  const size_t index = (size - 1) / kBlockStep;
  if (index >= kBlockSizes) return ::operator new(size);
  if (FreeBlock* block = t_freeBlocks.heads[index]) {
    t_freeBlocks.heads[index] = block->next;
    t_freeBlocks.keptBytes -= (index + 1) * kBlockStep;
    return block;
  }
  return ::operator new((index + 1) * kBlockStep);
}

void IToken::operator delete(void* block, size_t size) {
  const size_t index = (size - 1) / kBlockStep;
  const size_t bytes = (index + 1) * kBlockStep;
  if (!kKeepBlocks || index >= kBlockSizes || t_freeBlocks.closed || t_freeBlocks.keptBytes + bytes > kKeptBytes) {
    ::operator delete(block);
    return;
  }
  (void)&t_freeBlocksOwner;  // constructed in this thread, so that its end frees the lists
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = t_freeBlocks.heads[index];
  t_freeBlocks.heads[index] = freed;
  t_freeBlocks.keptBytes += bytes;
}

int32_t ToInt(const UnicodeString& text, int base) {
  int32_t i = 0, n = text.length();
  while (i < n && (text.charAt(i) == u' ' || (text.charAt(i) >= u'\t' && text.charAt(i) <= u'\r'))) ++i;
  bool negative = false;
  if (i < n && (text.charAt(i) == u'-' || text.charAt(i) == u'+')) negative = text.charAt(i++) == u'-';
  if (base == 16 && i + 1 < n && text.charAt(i) == u'0' && (text.charAt(i + 1) | 0x20) == u'x' && i + 2 < n &&
      DigitValue(text.charAt(i + 2), 16) >= 0)
    i += 2;
  int64_t value = 0;
  bool any = false, overflow = false;
  for (; i < n; ++i) {
    int d = DigitValue(text.charAt(i), base);
    if (d < 0) break;
    any = true;
    if (!overflow) {
      value = value * base + d;
      if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) overflow = true;
    }
  }
  if (!any) throw std::invalid_argument("invalid stoi argument");
  if (negative) value = -value;
  if (overflow || value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    throw std::out_of_range("stoi argument out of range");
  return static_cast<int32_t>(value);
}

UnicodeString ToUnicodeString(int32_t value) {
  char buffer[16];
  int length = std::snprintf(buffer, sizeof buffer, "%d", value);
  return UnicodeString(buffer, length, US_INV);
}

int32_t ScaleToInt(double value, double scale) {
  double scaled = std::trunc(value * scale);
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(scaled);
}

void Group::AddText(const UnicodeString& text) { tokens.push_back(std::make_unique<PlainText>(text)); }

int32_t Group::GetDestinationType() const {
  for (const TokenPtr& token : tokens)
    if (token->GetType() != Type(TokenType::ExtendedMarker)) return token->GetType();
  return 0;
}

void Group::Flatten() {
  std::vector<TokenPtr> flat;
  flat.reserve(tokens.size());
  // Depth-first without recursion: a stack of (group, next index).
  std::vector<std::pair<Group*, size_t>> stack{{this, 0}};
  std::vector<std::unique_ptr<Group>> emptied;
  while (!stack.empty()) {
    auto& [group, index] = stack.back();
    if (index == group->tokens.size()) {
      stack.pop_back();
      continue;
    }
    TokenPtr& token = group->tokens[index++];
    if (token->GetType() == Type(TokenType::Group)) {
      Group* nested = static_cast<Group*>(token.get());
      emptied.emplace_back(static_cast<Group*>(token.release()));
      stack.emplace_back(nested, 0);
    } else {
      flat.push_back(std::move(token));
    }
  }
  tokens = std::move(flat);
}

UnicodeString PlainText::ToRtf() const {
  UnicodeString out;
  out.getBuffer(text.length() + 8);
  out.releaseBuffer(0);
  for (int32_t i = 0; i < text.length(); ++i) {
    char16_t c = text.charAt(i);
    if (c == u'\\' || c == u'{' || c == u'}') out.append(u'\\');
    out.append(c);
  }
  return out;
}

UnicodeString HexCharacter::ToRtf() const {
  static const char kHex[] = "0123456789abcdef";
  UnicodeString s(u"'");
  s.append(static_cast<char16_t>(kHex[value >> 4]));
  s.append(static_cast<char16_t>(kHex[value & 15]));
  return s;
}

void Alignment::Parse(const std::vector<UnicodeString>& groups) {
  const UnicodeString& g = GroupAt(groups, 1);
  switch (g.isEmpty() ? 0 : g.charAt(0)) {
    case u'c':
      value = Center;
      break;
    case u'r':
      value = Right;
      break;
    case u'j':
      value = Justified;
      break;
    default:
      value = Left;
  }
}

UnicodeString Alignment::ToRtf() const {
  switch (value) {
    case Center:
      return u"qc";
    case Right:
      return u"qr";
    case Justified:
      return u"qj";
    default:
      return u"ql";
  }
}

void CellBorder::Parse(const std::vector<UnicodeString>& groups) { side = SideOf(GroupAt(groups, 1)); }
UnicodeString CellBorder::ToRtf() const { return Word("clbrdr") + Word(SideSuffix(side)); }

void CellPad::Parse(const std::vector<UnicodeString>& groups) {
  side = SideOf(GroupAt(groups, 1));
  value = ToInt(GroupAt(groups, 2), 10) / 20.0;
}
UnicodeString CellPad::ToRtf() const {
  return Word("clpad") + Word(SideSuffix(side)) + ToUnicodeString(ScaleToInt(value, 20.0));
}

void Margin::Parse(const std::vector<UnicodeString>& groups) {
  side = SideOf(GroupAt(groups, 1));
  value = ToInt(GroupAt(groups, 2), 10) / 20.0;
}
UnicodeString Margin::ToRtf() const {
  return Word("marg") + Word(SideSuffix(side)) + ToUnicodeString(ScaleToInt(value, 20.0));
}

void CharacterSpacing::Parse(const std::vector<UnicodeString>& groups) {
  bool twips = GroupAt(groups, 1) == UnicodeString(u"tw");
  value = ToInt(GroupAt(groups, 2), 10) / (twips ? 20.0 : 4.0);
}
UnicodeString CharacterSpacing::ToRtf() const {
  return Word("expnd", ScaleToInt(value, 4.0)) + Word("\\expndtw", ScaleToInt(value, 20.0));
}

void CodePage::Parse(const std::vector<UnicodeString>& groups) {
  ansi = GroupAt(groups, 1) == UnicodeString(u"ansi");
  value = ToInt(GroupAt(groups, 2), 10);
}
UnicodeString CodePage::ToRtf() const { return Word(ansi ? "ansicpg" : "cpg", value); }

void ColorComponent::Parse(const std::vector<UnicodeString>& groups) {
  const UnicodeString& g = GroupAt(groups, 1);
  component = g == UnicodeString(u"green") ? Green : g == UnicodeString(u"blue") ? Blue : Red;
  value = ToInt(GroupAt(groups, 2), 10);
}
UnicodeString ColorComponent::ToRtf() const {
  return Word(component == Green ? "green" : component == Blue ? "blue" : "red", value);
}

void DefaultCharacterSet::Parse(const std::vector<UnicodeString>& groups) {
  const UnicodeString& g = GroupAt(groups, 1);
  value = g == UnicodeString(u"mac")   ? Mac
          : g == UnicodeString(u"pca") ? Pca
          : g == UnicodeString(u"pc")  ? Pc
                                       : Ansi;
}
UnicodeString DefaultCharacterSet::ToRtf() const {
  static const char* const kWords[] = {"ansi", "mac", "pca", "pc"};
  return Word(kWords[value >= 0 && value < 4 ? value : 0]);
}

static const char* const kFamilies[] = {"nil", "roman", "swiss", "modern", "script", "decor", "tech", "bidi"};

void FontFamily::Parse(const std::vector<UnicodeString>& groups) {
  value = Nil;
  for (int i = 0; i < 8; ++i)
    if (GroupAt(groups, 1) == Word(kFamilies[i])) value = i;
}
UnicodeString FontFamily::ToRtf() const {
  return Word("f") + Word(kFamilies[value >= 0 && value < 8 ? value : 0]);
}

void LevelJustification::Parse(const std::vector<UnicodeString>& groups) {
  hasNSuffix = GroupAt(groups, 1) == UnicodeString(u"n");
  int32_t v = ToInt(GroupAt(groups, 2), 10);
  if (v <= 2) value = v;
}
UnicodeString LevelJustification::ToRtf() const { return Word(hasNSuffix ? "leveljcn" : "leveljc", value); }

void LevelNumberType::Parse(const std::vector<UnicodeString>& groups) {
  hasNSuffix = GroupAt(groups, 1) == UnicodeString(u"n");
  int32_t v = ToInt(GroupAt(groups, 2), 10);
  if (v <= 255) value = v;
}
UnicodeString LevelNumberType::ToRtf() const { return Word(hasNSuffix ? "levelnfcn" : "levelnfc", value); }

void ParagraphSpacing::Parse(const std::vector<UnicodeString>& groups) {
  before = GroupAt(groups, 1) == UnicodeString(u"b");
  value = ToInt(GroupAt(groups, 2), 10) / 20.0;
}
UnicodeString ParagraphSpacing::ToRtf() const { return Word(before ? "sb" : "sa", ScaleToInt(value, 20.0)); }

void Subscript::Parse(const std::vector<UnicodeString>& groups) {
  const UnicodeString& g = GroupAt(groups, 1);
  value = g.isEmpty() ? 1 : ToInt(g, 10);
}
UnicodeString Subscript::ToRtf() const { return value == 1 ? Word("sub") : Word("sub", value); }

void Superscript::Parse(const std::vector<UnicodeString>& groups) {
  const UnicodeString& g = GroupAt(groups, 1);
  value = g.isEmpty() ? 1 : ToInt(g, 10);
}
UnicodeString Superscript::ToRtf() const { return value == 1 ? Word("super") : Word("super", value); }

void Underline::Parse(const std::vector<UnicodeString>& groups) {
  const UnicodeString& g = GroupAt(groups, 1);
  if (g.isEmpty())
    value = Single;
  else if (g == UnicodeString(u"0") || g == UnicodeString(u"none"))
    value = Off;
  else if (g == UnicodeString(u"d"))
    value = Dotted;
  else if (g == UnicodeString(u"dash"))
    value = Dash;
  else if (g == UnicodeString(u"dashd"))
    value = DashDot;
  else if (g == UnicodeString(u"dashdd"))
    value = DashDotDot;
}
UnicodeString Underline::ToRtf() const {
  static const char* const kWords[] = {"ul0", "ul", "uld", "uldash", "uldashd", "uldashdd"};
  return Word(kWords[value >= 0 && value < 6 ? value : 0]);
}

}  // namespace bhtext::rtf::tokens
