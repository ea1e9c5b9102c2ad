#pragma once
// The abstract RTF reader. Read() walks a parsed token tree and reports what it recognises
// through one virtual operation per kind of content; every default does nothing, so a concrete
// reader overrides only what it keeps (the text engine's document builder, the plain-text reader).
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "tavcore/text/base/Color.h"
#include "tavcore/text/rtf/ColorList.h"
#include "tavcore/text/rtf/FontList.h"
#include "tavcore/text/rtf/Tokens.h"

struct UConverter;

namespace bhtext::rtf {

using icu::UnicodeString;

class DocumentReader {
 public:
  DocumentReader() = default;
  virtual ~DocumentReader() = default;
  DocumentReader(const DocumentReader&) = delete;
  DocumentReader& operator=(const DocumentReader&) = delete;

  // Reads the tree made by ParseGroups (which it may change: the font table is flattened, Cocoa
  // list-text groups lose their tabs). A null root reads nothing. Never throws.
  void Read(tokens::Group* root);

  // Handler operations, in the order of the reader's interface.
  virtual int OnListBegin() { return -1; }
  virtual void OnListLevel(int listIndex, int follow, int numberStyle, const UnicodeString& format,
                           bool bullet, int start) {
    (void)listIndex, (void)follow, (void)numberStyle, (void)format, (void)bullet, (void)start;
  }
  virtual void OnTabStop(double position, int kind) { (void)position, (void)kind; }
  virtual void OnAdditionalLineSpacing(double value) { (void)value; }
  virtual void OnAlignment(int alignment) { (void)alignment; }
  virtual void OnCharacterSpacing(double points) { (void)points; }
  virtual void OnDefaultTabWidth(double width) { (void)width; }
  virtual void OnFontSize(double points) { (void)points; }
  virtual void OnListLevelIndex(int level) { (void)level; }
  virtual void OnLineSpacing(int mode, double value) { (void)mode, (void)value; }
  virtual void OnList(int listIndex) { (void)listIndex; }
  virtual void OnPaperWidth(double width) { (void)width; }
  virtual void OnMarginLeft(double value) { (void)value; }
  virtual void OnMarginRight(double value) { (void)value; }
  virtual void OnMarginTop(double value) { (void)value; }
  virtual void OnMarginBottom(double value) { (void)value; }
  virtual void OnParagraphSpacing(bool before, double value) { (void)before, (void)value; }
  virtual void OnShadowRadius(double radius) { (void)radius; }
  virtual void OnShadowColor(const Color& color) { (void)color; }
  virtual void OnShadowOpacity(double opacity) { (void)opacity; }
  virtual void OnShadowOffset(double x, double y) { (void)x, (void)y; }
  virtual void OnUnderline(int style) { (void)style; }
  virtual void OnUnderlineColor(const Color& color) { (void)color; }
  virtual void OnUnderlineColorReset() {}
  virtual void OnHighlightColor(const Color& color) { (void)color; }
  virtual void OnHighlightColorReset() {}
  virtual void OnBackgroundColor(const Color& color) { (void)color; }
  virtual void OnBackgroundColorReset() {}
  virtual void OnBold() {}
  virtual void OnBoldOff() {}
  virtual void OnItalic() {}
  virtual void OnItalicOff() {}
  virtual void OnParagraphBreak() {}
  virtual void OnFlush() {}
  virtual void OnSubscript(int amount) { (void)amount; }
  virtual void OnSuperscript(int amount) { (void)amount; }
  virtual void OnNoSuperSub() {}
  virtual void OnShadow() {}
  virtual void OnShadowOff() {}
  virtual void OnStrikethrough() {}
  virtual void OnStrikethroughOff() {}
  virtual void OnText(const UnicodeString& text) { (void)text; }
  virtual void OnTab() {}
  virtual void OnGroupBegin() {}
  virtual void OnGroupEnd() {}
  virtual void OnListNone() {}
  virtual void OnParagraphReset() {}
  virtual void OnRunReset() {}
  virtual void OnFillColor(const Color& color) { (void)color; }
  virtual void OnLeftIndent(double value) { (void)value; }
  virtual void OnRightIndent(double value, bool cocoa) { (void)value, (void)cocoa; }
  virtual void OnFirstLineIndent(double value) { (void)value; }
  virtual void OnStrikethroughColor(const Color& color) { (void)color; }
  virtual void OnStrokeColor(const Color& color) { (void)color; }
  virtual void OnStrokeWidth(double width) { (void)width; }
  virtual void OnListTextColor(const Color& color) { (void)color; }
  virtual void OnListTextSize(int points) { (void)points; }
  virtual void OnListText(const UnicodeString& text) { (void)text; }
  virtual void OnRowBegin() {}
  virtual void OnCellBackgroundColor(const Color& color) { (void)color; }
  virtual void OnCellBorderColor(const Color& color) { (void)color; }
  virtual void OnCellBorderWidth(double width) { (void)width; }
  virtual void OnCellMerge() {}
  virtual void OnCellPadding(double value) { (void)value; }
  virtual void OnCellRightEdge(double value) { (void)value; }
  virtual void OnRowGap(double value) { (void)value; }
  virtual void OnRowLeft(double value) { (void)value; }
  virtual void OnCellEnd() {}
  virtual void OnRowEnd() {}
  virtual void OnInTable() {}
  virtual bool SkipToken(const tokens::IToken& token) { return (void)token, false; }
  virtual bool IsInTable() { return false; }
  virtual void OnFontFeature(int feature) { (void)feature; }
  virtual void OnFontFeaturesReset() {}
  virtual void OnFont(const UnicodeString& name) { (void)name; }
  virtual void OnLigatures() {}
  virtual void OnLigaturesOff() {}

 protected:
  const FontList& Fonts() const { return fontList_; }
  const ColorList& Colors() const { return colorList_; }

 private:
  struct ReadState;
  void ReadFontTable(tokens::Group& group, ReadState& state);
  void ReadColorTable(const tokens::Group& group);
  void ReadExpandedColorTable(const tokens::Group& group);
  struct ListTextFonts;
  void ReadListTables(const tokens::Group& listTable, const tokens::Group& overrideTable,
                      const tokens::Group& body, bool cocoa);
  void ReadList(const tokens::Group& list, ListTextFonts& listTextFonts, bool cocoa);
  void ReadListLevel(const tokens::Group& level, int listIndex,
                     const std::function<std::optional<int32_t>()>& listTextFont, bool cocoa);
  struct GroupWalk;
  enum class Step { NotMine, Done, SkipNext };  // SkipNext: the token took its successor too
  void WalkGroup(tokens::Group& group, ReadState& state, int uc);
  Step ReadCharacters(const tokens::IToken& token, const tokens::IToken* next, GroupWalk& walk);
  Step ReadPairedSettings(const tokens::IToken& token, const tokens::IToken* next, ReadState& state);
  bool ReadColor(const tokens::IToken& token);
  bool ReadParagraphSettings(const tokens::IToken& token, ReadState& state);
  bool ReadRunSettings(const tokens::IToken& token, ReadState& state);
  void ReadNestedGroup(tokens::Group& group, ReadState& state, int uc);
  void ReadListText(const tokens::Group& group, bool cocoa);
  void SelectFont(int32_t number, ReadState& state);
  void SelectList(int32_t number);

  FontList fontList_;
  ColorList colorList_;
  std::map<int32_t, int32_t> listIds_;
  std::map<int32_t, int32_t> listOverrides_;
};

// An owned ICU converter for a Windows code page, or null when none opens.
struct ConverterCloser {
  void operator()(UConverter* converter) const;
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;
ConverterPtr OpenCodePageConverter(int32_t codePage);

}  // namespace bhtext::rtf
