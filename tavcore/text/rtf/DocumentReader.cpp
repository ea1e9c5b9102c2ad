#include "tavcore/text/rtf/DocumentReader.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bhtext::rtf {

using namespace tokens;

namespace {

template <class T>
const T& As(const IToken& token) {
  return static_cast<const T&>(token);
}

bool Is(const IToken* token, TokenType type) { return token && token->GetType() == Type(type); }

// Converter names with their IBM and Windows aliases, for code pages that "cpN", "windows-N" and
// "ibm-N" do not open directly.
const std::vector<std::string>& ConverterNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    int32_t count = ucnv_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
      const char* name = ucnv_getAvailableName(i);
      for (const char* standard : {"IBM", "WINDOWS"}) {
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* aliases = ucnv_openStandardNames(name, standard, &status);
        if (U_FAILURE(status)) continue;
        while (const char* alias = uenum_next(aliases, nullptr, &status)) {
          if (U_FAILURE(status)) break;
          list.emplace_back(alias);
        }
        uenum_close(aliases);
      }
    }
    return list;
  }();
  return names;
}

UConverter* TryOpen(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) {
    if (converter) ucnv_close(converter);
    return nullptr;
  }
  return converter;
}

int32_t CharsetCodePage(int32_t charset) {
  static const std::pair<int32_t, int32_t> kTable[] = {
      {0, 1252},   {1, 0},      {2, 0},      {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008}, {81, 10002},
      {83, 10005}, {84, 10004}, {85, 10006}, {86, 10081}, {87, 10021}, {88, 10029}, {89, 10007}, {128, 932},
      {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
      {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850},
  };
  for (const auto& [set, page] : kTable)
    if (set == charset) return page;
  return 0;
}

constexpr int32_t kDefaultCharset = 1;
constexpr int32_t kSymbolCharset = 2;

// The Symbol font's bytes 0x20 to 0xFF as Unicode (the public Adobe Symbol table, with the serif and
// sans-serif signs folded together); 0 where a byte names only a glyph of that font (bracket, arrow and
// integral pieces): it keeps the private-use code that Word and LibreOffice give it (U+F000 plus the
// byte), which a Symbol font draws.
constexpr char16_t kSymbolCharacters[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,  // 0x20
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x2C
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,  // 0x38
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,  // 0x44
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,  // 0x50
    0x2234, 0x005D, 0x22A5, 0x005F, 0,      0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,  // 0x5C
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,  // 0x68
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,       // 0x74
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,       // 0x80
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,       // 0x8C
    0,      0,      0,      0,      0,      0,      0,      0,      0x20AC, 0x03D2, 0x2032, 0x2264,  // 0x98
    0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,  // 0xA4
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,  // 0xB0
    0x2026, 0,      0,      0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,  // 0xBC
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9,  // 0xC8
    0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,  // 0xD4
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0,      0,      0,      0,      0,      0,       // 0xE0
    0,      0,      0,      0,      0,      0x232A, 0x222B, 0x2320, 0,      0x2321, 0,      0,       // 0xEC
    0,      0,      0,      0,      0,      0,      0,      0,                                       // 0xF8
};

char16_t SymbolCharacter(unsigned char byte) {
  const char16_t mapped = byte >= 0x20 ? kSymbolCharacters[byte - 0x20] : 0;
  return mapped != 0 ? mapped : static_cast<char16_t>(0xF000 + byte);
}

// What a font's bytes and letters stand for. Charset 2 is the set of every symbol font; only the Symbol
// font's signs are characters of the public table. Another symbol font's (Wingdings, Webdings, Marlett)
// keep the private-use code that Word and LibreOffice give them, U+F000 plus the byte, which that font
// draws.
enum class Glyphs { Text, Symbol, Private };

// The font is known by its name: LibreOffice declares its Symbol bullets with the Western set.
Glyphs GlyphsOf(const FontEntry& entry) {
  UnicodeString name = entry.name;
  if (name.trim().caseCompare(u"Symbol", U_FOLD_CASE_DEFAULT) == 0) return Glyphs::Symbol;
  return !entry.codePage && entry.charset == kSymbolCharset ? Glyphs::Private : Glyphs::Text;
}

// A character of a symbol font's 8-bit range, as a byte, a letter or its private-use code.
char16_t FontCharacter(Glyphs glyphs, char16_t c) {
  if (glyphs == Glyphs::Text || (c >= 0x100 && (c < 0xF000 || c > 0xF0FF))) return c;
  const auto byte = static_cast<unsigned char>(c & 0xFF);
  if (glyphs == Glyphs::Symbol) return SymbolCharacter(byte);
  // A space is a space in every font, and any font draws it.
  return byte == 0x20 ? u' ' : static_cast<char16_t>(0xF000 + byte);
}

UnicodeString FontText(Glyphs glyphs, const UnicodeString& text) {
  UnicodeString out = text;
  if (glyphs == Glyphs::Text) return out;
  for (int32_t i = 0; i < out.length(); ++i) out.setCharAt(i, FontCharacter(glyphs, out[i]));
  return out;
}

// A symbol font's private-use code (Word's bullet, square, arrow, tick...) is drawn by that font alone. A
// bullet whose font the document no longer names (LibreOffice saves Word's bullets so, with neither the
// level's font nor the marker's) reads as the bullet LibreOffice gives it.
UnicodeString UnfontedBullet(const UnicodeString& text) {
  UnicodeString out = text;
  for (int32_t i = 0; i < out.length(); ++i)
    if (out[i] >= 0xF020 && out[i] <= 0xF0FF) out.setCharAt(i, 0x2022);
  return out;
}

UnicodeString DecodeFontBytes(Glyphs glyphs, const std::string& bytes) {
  UnicodeString out;
  for (const char c : bytes) out.append(FontCharacter(glyphs, static_cast<unsigned char>(c)));
  return out;
}

// The code page of "\\ansi" documents, and of bytes that no converter covers. ICU's own default follows
// the process's locale, which would make a document read differently in another shell.
constexpr int32_t kDefaultCodePage = 1252;

// Decodes bytes with a converter, or the default code page when there is none.
UnicodeString Decode(UConverter* converter, const std::string& bytes) {
  if (bytes.empty()) return {};
  ConverterPtr fallback;
  if (!converter) {
    fallback = OpenCodePageConverter(kDefaultCodePage);
    if (!fallback) return {};
    converter = fallback.get();
  }
  ucnv_reset(converter);
  UnicodeString out;
  int32_t capacity = static_cast<int32_t>(bytes.size()) * 2 + 4;
  char16_t* target = out.getBuffer(capacity);
  char16_t* targetStart = target;
  const char* source = bytes.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, targetStart + capacity, &source, bytes.data() + bytes.size(), nullptr,
                 true, &status);
  out.releaseBuffer(U_SUCCESS(status) ? static_cast<int32_t>(target - targetStart) : 0);
  return out;
}

struct UnassignedContext {
  UConverter* document = nullptr;
  UConverterToUCallback previous = nullptr;
  const void* previousContext = nullptr;
};

// Bytes a font's code page does not assign are tried with the document's code page before ICU
// substitutes them.
void DecodeUnassignedBytes(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits,
                           int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
  const auto* ctx = static_cast<const UnassignedContext*>(context);
  if (reason == UCNV_UNASSIGNED && length > 0) {
    UnicodeString decoded = Decode(ctx->document, std::string(codeUnits, static_cast<size_t>(length)));
    if (!decoded.isEmpty()) {
      *err = U_ZERO_ERROR;
      ucnv_cbToUWriteUChars(args, decoded.getBuffer(), decoded.length(), 0, err);
      return;
    }
  }
  if (ctx->previous) ctx->previous(ctx->previousContext, args, codeUnits, length, reason, err);
}

}  // namespace

void ConverterCloser::operator()(UConverter* converter) const {
  if (converter) ucnv_close(converter);
}

ConverterPtr OpenCodePageConverter(int32_t codePage) {
  std::string n = std::to_string(codePage);
  for (const std::string& name : {"cp" + n, "windows-" + n, "ibm-" + n})
    if (UConverter* c = TryOpen(name)) return ConverterPtr(c);
  const std::string windows = "windows-" + n, ibm = "ibm-" + n;
  for (const std::string& name : ConverterNames()) {
    UConverter* c = nullptr;
    if (name.rfind(windows, 0) == 0) c = TryOpen(name);
    if (!c && name.rfind(ibm, 0) == 0) c = TryOpen(name);
    if (c) return ConverterPtr(c);
  }
  return nullptr;
}

struct DocumentReader::ReadState {
  // The current font's reading. A group's font is the group's own, as every other character property
  // is: the walk of a nested group puts its parent's back at its end.
  struct Font {
    UConverter* converter = nullptr;  // none: the default code page
    Glyphs glyphs = Glyphs::Text;
  };
  Font font;          // the body starts in the document's code page, before any font is chosen
  Font documentFont;  // what "\plain" goes back to: the default font's ("\deffN"), else the document's
  ConverterPtr document;
  int32_t documentCodePage = 0;  // 0: none that a converter opens for
  bool cocoa = false;
  std::unordered_set<const Group*> destinations;

  // The converter of a code page, opened once for a document (groups come back to their fonts often); none
  // for 0 or a code page none opens for. Never the document's own: it decodes the bytes the current one
  // leaves unassigned, from inside the current one's callback.
  UConverter* Converter(int32_t codePage) {
    if (codePage == 0) return nullptr;
    auto [it, added] = converters.try_emplace(codePage);
    if (added) it->second = OpenCodePageConverter(codePage);
    return it->second.get();
  }

  // A font that names no character set (LibreOffice's fonts often name none), and one of the "default"
  // set that Word and WordPad name, has no code page of its own: its bytes are the document's.
  Font ReadingOf(const FontEntry& entry) {
    int32_t codePage = documentCodePage;
    if (entry.codePage)
      codePage = *entry.codePage;
    else if (entry.charset && *entry.charset != kDefaultCharset)
      codePage = CharsetCodePage(*entry.charset);
    return {Converter(codePage), GlyphsOf(entry)};
  }

  void FlushBytes(DocumentReader& reader, std::string& bytes) {
    if (bytes.empty()) return;
    UnicodeString text;
    if (font.glyphs != Glyphs::Text) {
      text = DecodeFontBytes(font.glyphs, bytes);
    } else if (font.converter) {
      UnassignedContext context{document.get()};
      UErrorCode status = U_ZERO_ERROR;
      ucnv_setToUCallBack(font.converter, &DecodeUnassignedBytes, &context, &context.previous,
                          &context.previousContext, &status);
      text = Decode(font.converter, bytes);
      status = U_ZERO_ERROR;
      ucnv_setToUCallBack(font.converter, context.previous, context.previousContext, nullptr, nullptr,
                          &status);
    } else {
      text = Decode(nullptr, bytes);
    }
    bytes.clear();
    reader.OnText(text);
  }

 private:
  std::map<int32_t, ConverterPtr> converters;
};

void DocumentReader::Read(Group* root) {
  if (!root || root->tokens.empty()) return;
  fontList_.Clear();
  colorList_.Clear();

  Group *fontTable = nullptr, *colorTable = nullptr, *expandedColorTable = nullptr, *listTable = nullptr,
        *overrideTable = nullptr, *styleSheet = nullptr;
  for (TokenPtr& token : root->tokens) {
    if (token->GetType() != Type(TokenType::Group)) continue;
    Group* group = static_cast<Group*>(token.get());
    switch (static_cast<TokenType>(group->GetDestinationType())) {
      case TokenType::FontTable:
        if (!fontTable) fontTable = group;
        break;
      case TokenType::ColorTable:
        if (!colorTable) colorTable = group;
        break;
      case TokenType::ExpandedColorTable:
        if (!expandedColorTable) expandedColorTable = group;
        break;
      case TokenType::ListTable:
        if (!listTable) listTable = group;
        break;
      case TokenType::ListOverrideTable:
        if (!overrideTable) overrideTable = group;
        break;
      case TokenType::StyleSheet:
        if (!styleSheet) styleSheet = group;
        break;
      default:
        break;
    }
  }
  if (!fontTable) return;

  ReadState state;
  for (const TokenPtr& token : root->tokens) {
    if (token->GetType() == Type(TokenType::CodePage) && As<CodePage>(*token).ansi) {
      state.font.converter = state.Converter(As<CodePage>(*token).value);
      state.document = OpenCodePageConverter(As<CodePage>(*token).value);
      if (state.document) state.documentCodePage = As<CodePage>(*token).value;
      break;
    }
  }
  state.documentFont = state.font;
  for (const TokenPtr& token : root->tokens)
    if (token->GetType() == Type(TokenType::MacRTF)) state.cocoa = true;

  ReadFontTable(*fontTable, state);
  // "\plain" goes back to the default font, its code page and its signs, as LibreOffice reads it; the
  // text before the first font word is still the document's, and so is a default the table lacks.
  for (const TokenPtr& token : root->tokens) {
    if (token->GetType() != Type(TokenType::DefaultFont)) continue;
    if (fontList_.Entries().count(As<DefaultFont>(*token).value))
      state.documentFont = state.ReadingOf(fontList_.Get(As<DefaultFont>(*token).value));
    break;
  }
  if (colorTable) ReadColorTable(*colorTable);
  colorList_.ResetPosition();
  if (expandedColorTable) ReadExpandedColorTable(*expandedColorTable);
  if (listTable && overrideTable) ReadListTables(*listTable, *overrideTable, *root, state.cocoa);
  OnFont(fontList_.Get(0).name);

  for (const Group* g : {fontTable, colorTable, expandedColorTable, listTable, overrideTable, styleSheet})
    if (g) state.destinations.insert(g);
  WalkGroup(*root, state, 1);
}

void DocumentReader::ReadFontTable(Group& group, ReadState& state) {
  group.Flatten();
  // As in the text, a "\u" character's fallback is dropped: one character until a "\uc" says
  // otherwise (names written as "\uN ?" kept their "?" and named no installed font).
  int uc = 1;
  auto& tokens = group.tokens;
  size_t i = tokens.empty() ? 0 : 1;
  while (i < tokens.size()) {
    size_t end = i;
    while (end < tokens.size() && tokens[end]->GetType() != Type(TokenType::GroupDelimiter)) ++end;
    if (end > i) {
      UnicodeString name;
      std::string bytes;
      int32_t number = -1;
      std::optional<int32_t> charset, codePage;
      int hexToSkip = 0;
      auto flush = [&] {
        if (!bytes.empty()) name.append(Decode(state.font.converter, bytes));
        bytes.clear();
      };
      for (size_t k = i; k < end; ++k) {
        const IToken& token = *tokens[k];
        TokenType type = static_cast<TokenType>(token.GetType());
        if (type != TokenType::HexCharacter) {
          hexToSkip = 0;
          flush();
        } else if (hexToSkip > 0) {
          --hexToSkip;
          continue;
        }
        switch (type) {
          case TokenType::PlainText:
            name.append(As<PlainText>(token).text);
            break;
          case TokenType::CodePage:
            codePage = As<CodePage>(token).value;
            break;
          case TokenType::FontCharacterSet:
            charset = As<FontCharacterSet>(token).value;
            break;
          case TokenType::Font:
            number = As<Font>(token).value;
            break;
          case TokenType::HexCharacter:
            bytes.push_back(static_cast<char>(As<HexCharacter>(token).value));
            break;
          case TokenType::UnicodeCharacter:
            name.append(static_cast<char16_t>(As<UnicodeCharacter>(token).value & 0xffff));
            if (uc >= 1 && k + 1 < end && Is(tokens[k + 1].get(), TokenType::PlainText)) {
              name.append(As<PlainText>(*tokens[k + 1]).text.tempSubString(uc));
              ++k;
            } else if (uc >= 1 && k + 1 < end && Is(tokens[k + 1].get(), TokenType::HexCharacter)) {
              hexToSkip = uc;
            }
            break;
          case TokenType::UnicodeCharacterPlaceholder:
            uc = As<UnicodeCharacterPlaceholder>(token).value;
            break;
          default:
            break;
        }
      }
      flush();
      if (number >= 0 && !name.isEmpty()) fontList_.AddFont(charset, codePage, name, number);
    }
    i = end + 1;
  }
}

void DocumentReader::ReadColorTable(const Group& group) {
  struct Entry {
    float rgb[3] = {0, 0, 0};
    bool set = false;
  };
  std::vector<Entry> entries(1);
  for (size_t i = 1; i < group.tokens.size(); ++i) {
    const IToken& token = *group.tokens[i];
    if (token.GetType() == Type(TokenType::GroupDelimiter)) {
      entries.emplace_back();
    } else if (token.GetType() == Type(TokenType::ColorComponent)) {
      const auto& c = As<ColorComponent>(token);
      entries.back().rgb[std::clamp(c.component, 0, 2)] = static_cast<float>(c.value / 255.0);
      entries.back().set = true;
    }
  }
  for (const Entry& e : entries) {
    if (e.set)
      colorList_.AddRGBA(e.rgb[0], e.rgb[1], e.rgb[2], 1.0f);
    else
      colorList_.AddEmpty();
  }
}

void DocumentReader::ReadExpandedColorTable(const Group& group) {
  struct Entry {
    TokenType space = TokenType::None;
    std::vector<double> components;
  };
  std::vector<Entry> entries(1);
  for (size_t i = 2; i < group.tokens.size(); ++i) {
    const IToken& token = *group.tokens[i];
    switch (static_cast<TokenType>(token.GetType())) {
      case TokenType::ColorSpaceCMYK:
      case TokenType::ColorSpaceP3:
      case TokenType::ColorSpaceSRGB:
      case TokenType::ColorSpaceGenericRGB:
      case TokenType::ColorSpaceGrayscale:
        entries.back().space = static_cast<TokenType>(token.GetType());
        break;
      case TokenType::GroupDelimiter:
        entries.emplace_back();
        break;
      case TokenType::ExpandedColorComponent:
        entries.back().components.push_back(As<ExpandedColorComponent>(token).value);
        break;
      default:
        break;
    }
  }
  for (Entry& e : entries) {
    auto pad = [&](size_t size, double last) {
      while (e.components.size() < size) e.components.push_back(e.components.size() + 1 == size ? last : 0.0);
    };
    auto f = [&](size_t i) { return static_cast<float>(e.components[i]); };
    if (e.components.empty() || e.space == TokenType::None) {
      colorList_.AddEmpty();
    } else if (e.space == TokenType::ColorSpaceCMYK) {
      pad(5, 1.0);
      colorList_.AddCMYK(f(0), f(1), f(2), f(3), f(4));
    } else if (e.space == TokenType::ColorSpaceGrayscale) {
      pad(2, 1.0);
      colorList_.AddGray(f(0), f(1));
    } else {
      pad(4, 1.0);
      colorList_.AddRGBA(f(0), f(1), f(2), f(3));
    }
  }
}

namespace {

// The "\ls" number and the list id of each override of the table, in its order.
std::vector<std::pair<int32_t, int32_t>> ListOverrides(const Group& overrideTable) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const TokenPtr& token : overrideTable.tokens) {
    if (token->GetType() != Type(TokenType::Group)) continue;
    const Group& group = As<Group>(*token);
    if (group.GetDestinationType() != Type(TokenType::ListOverride)) continue;
    const ListID* id = nullptr;
    const ListIndex* number = nullptr;
    for (const TokenPtr& t : group.tokens) {
      if (!id && t->GetType() == Type(TokenType::ListID)) id = &As<ListID>(*t);
      if (!number && t->GetType() == Type(TokenType::ListIndex)) number = &As<ListIndex>(*t);
    }
    if (id && number) out.emplace_back(number->value, id->value);
  }
  return out;
}

const ListID* FirstListId(const Group& list) {
  for (const TokenPtr& token : list.tokens)
    if (token->GetType() == Type(TokenType::ListID)) return &As<ListID>(*token);
  return nullptr;
}

}  // namespace

// LibreOffice names a list level's font by a number past the end of its font table and the real one
// only in the marker it writes for other readers ("\listtext") before each paragraph of the list: the
// font of the first such marker of every list ("\ls" number) and level, found once per document and
// only for a level whose font the table lacks.
struct DocumentReader::ListTextFonts {
  const Group* body = nullptr;
  std::vector<std::pair<int32_t, int32_t>> overrides;  // "\ls" number, list id
  std::optional<std::map<std::pair<int32_t, int32_t>, int32_t>> fonts;

  std::optional<int32_t> Find(int32_t listId, int32_t level) {
    if (!body) return std::nullopt;
    if (!fonts) fonts = Scan(*body);
    for (const auto& [number, id] : overrides) {
      if (id != listId) continue;
      auto it = fonts->find({number, level});
      if (it != fonts->end()) return it->second;
    }
    return std::nullopt;
  }

  static std::map<std::pair<int32_t, int32_t>, int32_t> Scan(const Group& body) {
    std::map<std::pair<int32_t, int32_t>, int32_t> found;
    int32_t number = 0, level = 0, font = -1;
    auto endParagraph = [&] {
      if (font >= 0 && number > 0) found.try_emplace({number, level}, font);
      font = -1;
    };
    for (const TokenPtr& token : body.tokens) {
      switch (static_cast<TokenType>(token->GetType())) {
        case TokenType::ParagraphReset:
          number = level = 0;
          break;
        case TokenType::ListIndex:
          number = As<ListIndex>(*token).value;
          break;
        case TokenType::LevelIndex:
          level = As<LevelIndex>(*token).value;
          break;
        case TokenType::ParagraphBreak:
          endParagraph();
          break;
        case TokenType::Group:
          if (As<Group>(*token).GetDestinationType() == Type(TokenType::ListText))
            for (const TokenPtr& t : As<Group>(*token).tokens)
              if (t->GetType() == Type(TokenType::Font)) font = As<Font>(*t).value;
          break;
        default:
          break;
      }
    }
    endParagraph();
    return found;
  }
};

void DocumentReader::ReadListTables(const Group& listTable, const Group& overrideTable, const Group& body,
                                    bool cocoa) {
  ListTextFonts listTextFonts{&body, ListOverrides(overrideTable), std::nullopt};
  for (const TokenPtr& token : listTable.tokens)
    if (token->GetType() == Type(TokenType::Group) &&
        As<Group>(*token).GetDestinationType() == Type(TokenType::List))
      ReadList(As<Group>(*token), listTextFonts, cocoa);
  for (const auto& [number, id] : listTextFonts.overrides) {
    // An override of a list that was never read names no list.
    auto list = listIds_.find(id);
    if (list == listIds_.end()) continue;
    listOverrides_.emplace(number, list->second);
  }
}

void DocumentReader::ReadList(const Group& list, ListTextFonts& listTextFonts, bool cocoa) {
  // Lists are read whether or not they are marked hybrid: other writers store simple lists without
  // the mark, and their paragraphs still name them.
  int index = OnListBegin();
  if (index < 0) return;
  const ListID* id = FirstListId(list);
  int32_t level = 0;
  for (const TokenPtr& token : list.tokens)
    if (token->GetType() == Type(TokenType::Group) &&
        As<Group>(*token).GetDestinationType() == Type(TokenType::ListLevel)) {
      auto listTextFont = [&] { return id ? listTextFonts.Find(id->value, level) : std::nullopt; };
      ReadListLevel(As<Group>(*token), index, listTextFont, cocoa);
      ++level;
    }
  if (id) listIds_.emplace(id->value, index);
}

void DocumentReader::ReadListLevel(const Group& level, int listIndex,
                                   const std::function<std::optional<int32_t>()>& listTextFont, bool cocoa) {
  int follow = 2, style = 0, start = 1;
  bool bullet = false, haveFollow = false, haveType = false, haveStart = false;
  bool numbered = true;  // number type 255 shows no number, only the text around it
  const Group *numbers = nullptr, *text = nullptr;
  Glyphs glyphs = Glyphs::Text;  // the level's own font's, for its bullet or its text
  bool haveFont = false, fontKnown = false;
  for (const TokenPtr& token : level.tokens) {
    switch (static_cast<TokenType>(token->GetType())) {
      case TokenType::Font:
        if (!haveFont) {
          int32_t font = As<Font>(*token).value;
          if (!fontList_.Entries().count(font)) font = listTextFont().value_or(font);
          fontKnown = fontList_.Entries().count(font) != 0;
          glyphs = GlyphsOf(fontList_.Get(font));
        }
        haveFont = true;
        break;
      case TokenType::LevelFollow:
        if (!haveFollow) {
          int v = As<LevelFollow>(*token).value;
          follow = v == 0 ? 2 : v == 1 ? 1 : 0;
          haveFollow = true;
        }
        break;
      case TokenType::LevelNumberType:
        if (!haveType) {
          switch (As<LevelNumberType>(*token).value) {
            case 1:
              style = 3;
              break;
            case 2:
              style = 4;
              break;
            case 3:
              style = 5;
              break;
            case 4:
              style = 6;
              break;
            case 5:
              style = 2;
              break;
            case 22:
              style = 1;
              break;
            case 58:
              style = 7;
              break;
            case 59:
              style = 8;
              break;
            case 60:
              style = 9;
              break;
            case 61:
              style = 10;
              break;
            case 23:
              bullet = true;
              break;
            case 255:
              numbered = false;
              break;
            default:
              break;
          }
          haveType = true;
        }
        break;
      case TokenType::LevelStartAt:
        if (!haveStart) {
          start = As<LevelStartAt>(*token).value;
          haveStart = true;
        }
        break;
      case TokenType::Group: {
        const Group& g = As<Group>(*token);
        if (!numbers && g.GetDestinationType() == Type(TokenType::LevelNumbers)) numbers = &g;
        if (!text && g.GetDestinationType() == Type(TokenType::LevelText)) text = &g;
        break;
      }
      default:
        break;
    }
  }
  UnicodeString format;
  if (numbers && text) {
    std::vector<int> positions;
    for (const TokenPtr& t : numbers->tokens)
      if (t->GetType() == Type(TokenType::HexCharacter)) positions.push_back(As<HexCharacter>(*t).value - 1);
    int length = -1;
    // The fallback text after a "\u" character is no level text: left in, a "?" would stand
    // where the level numbers point.
    int uc = 1, fallback = 0;
    for (const TokenPtr& t : text->tokens) {
      const int skip = std::exchange(fallback, 0);
      switch (static_cast<TokenType>(t->GetType())) {
        case TokenType::HexCharacter:
          if (length < 0)
            length = As<HexCharacter>(*t).value;
          else
            format.append(static_cast<char16_t>(u'0' + As<HexCharacter>(*t).value));
          break;
        case TokenType::UnicodeCharacter:
          if (length >= 0)
            format.append(
                FontCharacter(glyphs, static_cast<char16_t>(As<UnicodeCharacter>(*t).value & 0xffff)));
          fallback = uc;
          break;
        case TokenType::UnicodeCharacterPlaceholder:
          uc = As<UnicodeCharacterPlaceholder>(*t).value;
          break;
        case TokenType::PlainText:
          if (length >= 0) format.append(FontText(glyphs, As<PlainText>(*t).text.tempSubString(skip)));
          break;
        default:
          break;
      }
    }
    if (length >= 0 && length < format.length()) format.truncate(length);
    if (bullet && !fontKnown) format = UnfontedBullet(format);
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    for (int p : positions) {
      if (p < 0 || p >= format.length()) continue;  // a position outside the text marks nothing
      if (!numbered) {
        format.remove(p, 1);
        continue;
      }
      format.insert(p + 1, u'}');
      format.insert(p, u'{');
    }
  }
  if (cocoa && format == UnicodeString(u"{0}")) bullet = false;
  OnListLevel(listIndex, follow, style, format, bullet, start);
}

void DocumentReader::SelectFont(int32_t number, ReadState& state) {
  const FontEntry& entry = fontList_.Get(number);
  OnFont(entry.name);
  state.font = state.ReadingOf(entry);
}

void DocumentReader::SelectList(int32_t number) {
  if (number < 1) {
    OnListNone();
    return;
  }
  auto it = listOverrides_.find(number);
  // A paragraph that names a list nobody defined is no list paragraph.
  if (it == listOverrides_.end())
    OnListNone();
  else
    OnList(it->second);
}

void DocumentReader::ReadListText(const Group& group, bool cocoa) {
  UnicodeString text;
  for (const TokenPtr& token : group.tokens) {
    switch (static_cast<TokenType>(token->GetType())) {
      case TokenType::PlainText:
        text.append(As<PlainText>(*token).text);
        break;
      case TokenType::FillColor:
        OnListTextColor(colorList_.Get(As<FillColor>(*token).value, false));
        break;
      case TokenType::FontSize: {
        double size = As<FontSize>(*token).value;
        OnListTextSize(std::isfinite(size) && std::fabs(size) < 2e9 ? static_cast<int>(size) : 0);
        break;
      }
      case TokenType::HexCharacter:
        text.append(static_cast<char16_t>(As<HexCharacter>(*token).value));
        break;
      case TokenType::UnicodeCharacter:
        text.append(static_cast<char16_t>(As<UnicodeCharacter>(*token).value & 0xffff));
        break;
      default:
        break;
    }
  }
  if (!text.isEmpty() && cocoa) OnListText(text);
}

void DocumentReader::ReadNestedGroup(Group& group, ReadState& state, int uc) {
  int32_t destination = group.GetDestinationType();
  if (state.cocoa &&
      (destination == Type(TokenType::TabCharacter) || destination == Type(TokenType::ListText))) {
    std::erase_if(group.tokens,
                  [](const TokenPtr& t) { return t->GetType() == Type(TokenType::TabCharacter); });
    destination = group.GetDestinationType();
  }
  if (destination == Type(TokenType::ListText)) {
    ReadListText(group, state.cocoa);
    return;
  }
  if (state.destinations.count(&group)) return;
  const ReadState::Font outer = state.font;
  OnGroupBegin();
  WalkGroup(group, state, uc);
  state.font = outer;
  OnGroupEnd();
}

// One walk over a group's tokens: the code-page bytes not yet decoded and the "\uc" count, which
// a nested group inherits but cannot change for its parent.
struct DocumentReader::GroupWalk {
  ReadState& state;
  int uc;
  std::string pendingBytes{};
  int hexToSkip = 0;  // bytes of a "\u" character's fallback still to drop
};

void DocumentReader::WalkGroup(Group& group, ReadState& state, int uc) {
  GroupWalk walk{state, uc};
  auto& tokens = group.tokens;
  const size_t n = tokens.size();
  for (size_t i = 0; i < n; ++i) {
    IToken& token = *tokens[i];
    const IToken* next = i + 1 < n ? tokens[i + 1].get() : nullptr;
    // Consecutive bytes form one multi-byte character; anything else ends the sequence.
    if (token.GetType() == Type(TokenType::HexCharacter)) {
      if (walk.hexToSkip > 0) {
        --walk.hexToSkip;
        continue;
      }
    } else {
      walk.hexToSkip = 0;
      state.FlushBytes(*this, walk.pendingBytes);
    }
    if (SkipToken(token)) continue;
    if (token.GetType() == Type(TokenType::Group)) {
      ReadNestedGroup(static_cast<Group&>(token), state, walk.uc);
      continue;
    }
    Step step = ReadCharacters(token, next, walk);
    if (step == Step::NotMine) step = ReadPairedSettings(token, next, state);
    if (step == Step::NotMine && !ReadColor(token) && !ReadParagraphSettings(token, state))
      ReadRunSettings(token, state);
    if (step == Step::SkipNext) ++i;
  }
  state.FlushBytes(*this, walk.pendingBytes);
  OnFlush();
}

DocumentReader::Step DocumentReader::ReadCharacters(const IToken& token, const IToken* next,
                                                    GroupWalk& walk) {
  auto character = [this](char16_t c) { OnText(UnicodeString(c)); };
  // The symbol words of the standard stand for one character each.
  static constexpr std::pair<TokenType, char16_t> kSymbols[] = {
      {TokenType::Bullet, 0x2022},
      {TokenType::EnDash, 0x2013},
      {TokenType::EmDash, 0x2014},
      {TokenType::LeftQuote, 0x2018},
      {TokenType::RightQuote, 0x2019},
      {TokenType::LeftDoubleQuote, 0x201C},
      {TokenType::RightDoubleQuote, 0x201D},
      {TokenType::OptionalHyphen, 0x00AD},
      {TokenType::NonBreakingHyphen, 0x2011},
      {TokenType::LineBreak, 0x2028},  // a new line within the paragraph
  };
  for (const auto& [type, symbol] : kSymbols)
    if (token.GetType() == Type(type)) {
      character(symbol);
      return Step::Done;
    }
  switch (static_cast<TokenType>(token.GetType())) {
    case TokenType::PlainText:
      OnText(FontText(walk.state.font.glyphs, As<PlainText>(token).text));
      break;
    case TokenType::GroupDelimiter:
      OnText(u";");
      break;
    case TokenType::NonBreakingSpace:
      OnText(u" ");
      break;
    case TokenType::TabCharacter:
      OnTab();
      break;
    case TokenType::HexCharacter:
      walk.pendingBytes.push_back(static_cast<char>(As<HexCharacter>(token).value));
      break;
    case TokenType::UnicodeCharacterPlaceholder:
      walk.uc = As<UnicodeCharacterPlaceholder>(token).value;
      break;
    case TokenType::UnicodeCharacter:
      character(FontCharacter(walk.state.font.glyphs,
                              static_cast<char16_t>(As<UnicodeCharacter>(token).value & 0xffff)));
      // Readers that know "\u" drop the fallback that follows it for readers that do not.
      if (walk.uc < 1 || !next) break;
      if (Is(next, TokenType::PlainText)) {
        const UnicodeString& fallback = As<PlainText>(*next).text;
        if (fallback.length() > walk.uc)
          OnText(FontText(walk.state.font.glyphs, fallback.tempSubString(walk.uc)));
        return Step::SkipNext;
      }
      if (Is(next, TokenType::HexCharacter)) walk.hexToSkip = walk.uc;
      break;
    default:
      return Step::NotMine;
  }
  return Step::Done;
}

// Settings written as two words in a row.
DocumentReader::Step DocumentReader::ReadPairedSettings(const IToken& token, const IToken* next,
                                                        ReadState& state) {
  const int32_t type = token.GetType();
  switch (static_cast<TokenType>(type)) {
    case TokenType::TabStop:
      OnTabStop(As<TabStop>(token).value, 0);
      return Step::Done;
    case TokenType::TabStopRight:
    case TokenType::TabStopCenter:
    case TokenType::TabStopDecimal: {
      if (!Is(next, TokenType::TabStop)) return Step::Done;
      const int kind = type == Type(TokenType::TabStopRight)    ? 1
                       : type == Type(TokenType::TabStopCenter) ? 2
                                                                : 3;
      OnTabStop(As<TabStop>(*next).value, kind);
      return Step::SkipNext;
    }
    case TokenType::ShadowPosX:
      if (!Is(next, TokenType::ShadowPosY)) return Step::Done;
      OnShadowOffset(As<ShadowPosX>(token).value, As<ShadowPosY>(*next).value);
      return Step::SkipNext;
    case TokenType::ShadowPosY:
      if (!Is(next, TokenType::ShadowPosX)) return Step::Done;
      OnShadowOffset(As<ShadowPosX>(*next).value, As<ShadowPosY>(token).value);
      return Step::SkipNext;
    case TokenType::LineSpacing: {
      const double v = As<LineSpacing>(token).value;
      const bool withMode = Is(next, TokenType::LineSpacingMode);
      if (withMode && As<LineSpacingMode>(*next).value != 0)
        OnLineSpacing(2, v / 12.0);
      else
        OnLineSpacing(v >= 0 ? 1 : 0, v);
      return withMode ? Step::SkipNext : Step::Done;
    }
    case TokenType::RightIndent: {
      const double v = As<RightIndent>(token).value;
      if (state.cocoa)
        OnRightIndent(437.0 - v, true);
      else
        OnRightIndent(v, false);
      return Step::Done;
    }
    default:
      return Step::NotMine;
  }
}

bool DocumentReader::ReadColor(const IToken& token) {
  // Index 0 and an all-zero colour mean "none" for the colours that can be absent.
  auto usable = [&](int32_t index, bool transparent, Color& c) {
    c = colorList_.Get(index, transparent);
    const bool zero = std::fabs(c.red) < 1e-6 && std::fabs(c.green) < 1e-6 && std::fabs(c.blue) < 1e-6 &&
                      std::fabs(c.alpha) < 1e-6;
    return index >= 1 && !zero;
  };
  auto colorOrReset = [&](int32_t index, bool transparent, void (DocumentReader::*onColor)(const Color&),
                          void (DocumentReader::*onReset)()) {
    Color c;
    if (usable(index, transparent, c))
      (this->*onColor)(c);
    else
      (this->*onReset)();
  };
  auto colorOrNothing = [&](int32_t index, bool transparent, void (DocumentReader::*onColor)(const Color&)) {
    Color c;
    if (usable(index, transparent, c)) (this->*onColor)(c);
  };
  switch (static_cast<TokenType>(token.GetType())) {
    case TokenType::BackgroundColor:
      colorOrReset(As<BackgroundColor>(token).value, true, &DocumentReader::OnBackgroundColor,
                   &DocumentReader::OnBackgroundColorReset);
      break;
    case TokenType::HighlightColor:
      colorOrReset(As<HighlightColor>(token).value, true, &DocumentReader::OnHighlightColor,
                   &DocumentReader::OnHighlightColorReset);
      break;
    case TokenType::UnderlineColor:
      colorOrReset(As<UnderlineColor>(token).value, false, &DocumentReader::OnUnderlineColor,
                   &DocumentReader::OnUnderlineColorReset);
      break;
    case TokenType::CellBackgroundColor:
      colorOrNothing(As<CellBackgroundColor>(token).value, true, &DocumentReader::OnCellBackgroundColor);
      break;
    case TokenType::CellBorderColor:
      colorOrNothing(As<CellBorderColor>(token).value, false, &DocumentReader::OnCellBorderColor);
      break;
    case TokenType::FillColor:
      OnFillColor(colorList_.Get(As<FillColor>(token).value, false));
      break;
    case TokenType::ShadowColor:
      OnShadowColor(colorList_.Get(As<ShadowColor>(token).value, false));
      break;
    case TokenType::StrikethroughColor:
      OnStrikethroughColor(colorList_.Get(As<StrikethroughColor>(token).value, false));
      break;
    case TokenType::StrokeColor:
      OnStrokeColor(colorList_.Get(As<StrokeColor>(token).value, false));
      break;
    default:
      return false;
  }
  return true;
}

// Paragraphs, their lists, the document's page and the table structure.
bool DocumentReader::ReadParagraphSettings(const IToken& token, ReadState& state) {
  switch (static_cast<TokenType>(token.GetType())) {
    case TokenType::ParagraphBreak:
      OnFlush();
      OnParagraphBreak();
      break;
    case TokenType::ParagraphReset:
      OnParagraphReset();
      break;
    case TokenType::Font:
      SelectFont(As<Font>(token).value, state);
      break;
    case TokenType::ListIndex:
      SelectList(As<ListIndex>(token).value);
      break;
    case TokenType::LevelIndex:
      OnListLevelIndex(As<LevelIndex>(token).value);
      break;
    case TokenType::Margin: {
      const Margin& m = As<Margin>(token);
      switch (m.side) {
        case Right:
          OnMarginRight(m.value);
          break;
        case Top:
          OnMarginTop(m.value);
          break;
        case Bottom:
          OnMarginBottom(m.value);
          break;
        default:
          OnMarginLeft(m.value);
      }
      break;
    }
    case TokenType::PaperWidth:
      OnPaperWidth(As<PaperWidth>(token).value);
      break;
    case TokenType::AdditionalLineSpacing:
      OnAdditionalLineSpacing(As<AdditionalLineSpacing>(token).value);
      break;
    case TokenType::Alignment:
      OnAlignment(As<Alignment>(token).value);
      break;
    case TokenType::ParDefTab:
      OnDefaultTabWidth(As<ParDefTab>(token).value);
      break;
    case TokenType::ParagraphSpacing:
      OnParagraphSpacing(As<ParagraphSpacing>(token).before, As<ParagraphSpacing>(token).value);
      break;
    case TokenType::LeftIndent:
      OnLeftIndent(As<LeftIndent>(token).value);
      break;
    case TokenType::FirstLineIndent:
      OnFirstLineIndent(As<FirstLineIndent>(token).value);
      break;
    case TokenType::CellEnd:
      if (!IsInTable()) {
        OnFlush();
        OnParagraphBreak();
      }
      OnCellEnd();
      break;
    case TokenType::NestedCellEnd:
      // The text keeps one table level, so a table inside a cell is read as the paragraphs of
      // its outer cell: each inner cell ends its paragraph, and the row's end is its last cell's.
      OnFlush();
      OnParagraphBreak();
      break;
    case TokenType::NestedRowEnd:
      break;
    case TokenType::TableRowDefinition:
      OnRowBegin();
      break;
    case TokenType::CellBorderWidth:
      OnCellBorderWidth(As<CellBorderWidth>(token).value);
      break;
    case TokenType::CellMerge:
      OnCellMerge();
      break;
    case TokenType::CellPad:
      OnCellPadding(As<CellPad>(token).value);
      break;
    case TokenType::CellRightEdge:
      OnCellRightEdge(As<CellRightEdge>(token).value);
      break;
    case TokenType::TableRowHorizontalGap:
      OnRowGap(As<TableRowHorizontalGap>(token).value);
      break;
    case TokenType::TableRowLeft:
      OnRowLeft(As<TableRowLeft>(token).value);
      break;
    case TokenType::RowEnd:
      OnRowEnd();
      break;
    case TokenType::InTable:
      OnInTable();
      break;
    default:
      return false;
  }
  return true;
}

// Character settings of the runs that follow.
bool DocumentReader::ReadRunSettings(const IToken& token, ReadState& state) {
  switch (static_cast<TokenType>(token.GetType())) {
    case TokenType::RunReset:
      // The font is a character property too: its code page and its signs go back to the default font's
      // ("\deffN"), or to the document's when the table has no such font or there is no default.
      state.font = state.documentFont;
      OnRunReset();
      break;
    case TokenType::Bold:
      As<Bold>(token).value ? OnBold() : OnBoldOff();
      break;
    case TokenType::Italic:
      As<Italic>(token).value ? OnItalic() : OnItalicOff();
      break;
    case TokenType::Shadow:
      As<Shadow>(token).value ? OnShadow() : OnShadowOff();
      break;
    case TokenType::Strikethrough:
      As<Strikethrough>(token).value ? OnStrikethrough() : OnStrikethroughOff();
      break;
    case TokenType::Ligatures:
      As<Ligatures>(token).value != 0 ? OnLigatures() : OnLigaturesOff();
      break;
    case TokenType::StrokeThickness:
      OnStrokeWidth(std::fabs(As<StrokeThickness>(token).value));
      break;
    case TokenType::CharacterSpacing:
      OnCharacterSpacing(As<CharacterSpacing>(token).value);
      break;
    case TokenType::FontSize:
      OnFontSize(As<FontSize>(token).value);
      break;
    case TokenType::ShadowRadius:
      OnShadowRadius(As<ShadowRadius>(token).value);
      break;
    case TokenType::ShadowOpacity:
      OnShadowOpacity(As<ShadowOpacity>(token).value);
      break;
    case TokenType::Underline:
      OnUnderline(As<Underline>(token).value);
      break;
    case TokenType::Subscript:
      OnSubscript(As<Subscript>(token).value);
      break;
    case TokenType::Superscript:
      OnSuperscript(As<Superscript>(token).value);
      break;
    case TokenType::ClearScript:
      OnNoSuperSub();
      break;
    case TokenType::AppleTypeServicesF:
      OnFontFeature(As<AppleTypeServicesF>(token).value);
      break;
    case TokenType::AppleTypeServices:
      OnFontFeaturesReset();
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace bhtext::rtf
