#pragma once
// Turns a text document into RTF. The caller describes the document as a sequence of calls
// (begin, lists, page, then per paragraph its properties, its runs' properties and their text);
// the writer keeps the body as tokens, numbers the fonts, colours and lists the body names, and
// EndDocument() assembles header, tables and body into one RTF text (with Cocoa's expanded colour
// table and list tables).
#include <unicode/unistr.h>

#include <cstdint>
#include <map>
#include <vector>

#include "tavcore/text/base/Color.h"
#include "tavcore/text/rtf/ColorList.h"
#include "tavcore/text/rtf/FontList.h"
#include "tavcore/text/rtf/Tokens.h"

namespace bhtext::rtf {

using icu::UnicodeString;

class IDocumentWriter {
 public:
  virtual ~IDocumentWriter() = default;
  virtual void BeginDocument() = 0;
  virtual UnicodeString EndDocument() = 0;
  virtual void AddListLevel(int32_t listIndex, int32_t follow, int32_t numberStyle, const UnicodeString& text,
                            bool bullet, int32_t startAt) = 0;
  virtual void BeginList(int32_t listIndex) = 0;
  virtual void AddTabStop(double position, int32_t alignment) = 0;
  virtual void SetFontSize(int32_t size) = 0;
  virtual void SetAlignment(int32_t alignment) = 0;
  virtual void SetParagraphSpacing(bool before, double spacing) = 0;
  virtual void SetCharacterSpacing(double spacing) = 0;
  virtual void SetDefaultTabInterval(double interval) = 0;
  virtual void SetLineSpacing(int32_t mode, double value) = 0;
  virtual void SetListLevel(int32_t level) = 0;
  virtual void SetList(int32_t listIndex) = 0;
  virtual void SetAdditionalLineSpacing(double spacing) = 0;
  virtual void SetShadowRadius(double radius) = 0;
  virtual void SetShadowColor(const Color& color) = 0;
  virtual void SetShadowOpacity(double opacity) = 0;
  virtual void SetShadowOffset(double x, double y) = 0;
  virtual void SetUnderlineStyle(int32_t style) = 0;
  virtual void SetUnderlineColor(const Color& color) = 0;
  virtual void ClearUnderlineColor() = 0;
  virtual void SetHighlightColor(const Color& color) = 0;
  virtual void ClearHighlightColor() = 0;
  virtual void SetBackgroundColor(const Color& color) = 0;
  virtual void ClearBackgroundColor() = 0;
  virtual void BoldOn() = 0;
  virtual void BoldOff() = 0;
  virtual void ItalicOn() = 0;
  virtual void ItalicOff() = 0;
  virtual void UnderlineOn() = 0;
  virtual void UnderlineOff() = 0;
  virtual void SetSubscript(int32_t amount) = 0;
  virtual void SetSuperscript(int32_t amount) = 0;
  virtual void ClearScript() = 0;
  virtual void ShadowOn() = 0;
  virtual void ShadowOff() = 0;
  virtual void StrikethroughOn() = 0;
  virtual void StrikethroughOff() = 0;
  virtual void LigaturesOn() = 0;
  virtual void LigaturesOff() = 0;
  virtual void SmallCapsOn() = 0;
  virtual void SmallCapsOff() = 0;
  virtual void MonospacedNumbersOn() = 0;
  virtual void MonospacedNumbersOff() = 0;
  virtual void AddText(const UnicodeString& text) = 0;
  virtual void AddTabs(int32_t count) = 0;
  virtual void ResetParagraph() = 0;
  virtual void ResetRun() = 0;
  virtual void ClearList() = 0;
  virtual void SetPaperWidth(double width) = 0;
  virtual void SetLeftMargin(double margin) = 0;
  virtual void SetRightMargin(double margin) = 0;
  virtual void SetTopMargin(double margin) = 0;
  virtual void SetBottomMargin(double margin) = 0;
  virtual void SetLeftIndent(double indent) = 0;
  virtual void SetFirstLineIndent(double indent) = 0;
  virtual void SetRightIndent(double indent) = 0;
  virtual void SetTextColor(const Color& color) = 0;
  virtual void SetStrikethroughColor(const Color& color) = 0;
  virtual void SetStrokeColor(const Color& color) = 0;
  virtual void SetStrokeWidth(double width) = 0;
  virtual void AddListText(const Color& color, double size, const UnicodeString& text) = 0;
  virtual void BeginParagraph() = 0;
  virtual void SetFont(const UnicodeString& name) = 0;
};

struct ListLevelDefinition {
  int32_t follow = 0;
  int32_t numberFormat = 0;
  UnicodeString text;
  int32_t startAt = 1;
};

struct ListDefinition {
  int32_t id = 0;
  std::vector<ListLevelDefinition> levels;
};

class DocumentWriter final : public IDocumentWriter {
 public:
  void BeginDocument() override;
  // The whole RTF text; empty without BeginDocument. Throws std::out_of_range for a list level
  // placeholder number beyond 32 bits.
  UnicodeString EndDocument() override;
  void AddListLevel(int32_t listIndex, int32_t follow, int32_t numberStyle, const UnicodeString& text,
                    bool bullet, int32_t startAt) override;
  void BeginList(int32_t listIndex) override;
  void AddTabStop(double position, int32_t alignment) override;
  void SetFontSize(int32_t size) override;
  void SetAlignment(int32_t alignment) override;
  void SetParagraphSpacing(bool before, double spacing) override;
  void SetCharacterSpacing(double spacing) override;
  void SetDefaultTabInterval(double interval) override;
  void SetLineSpacing(int32_t mode, double value) override;
  void SetListLevel(int32_t level) override;
  void SetList(int32_t listIndex) override;
  void SetAdditionalLineSpacing(double spacing) override;
  void SetShadowRadius(double radius) override;
  void SetShadowColor(const Color& color) override;
  void SetShadowOpacity(double opacity) override;
  void SetShadowOffset(double x, double y) override;
  void SetUnderlineStyle(int32_t style) override;
  void SetUnderlineColor(const Color& color) override;
  void ClearUnderlineColor() override;
  void SetHighlightColor(const Color& color) override;
  void ClearHighlightColor() override;
  void SetBackgroundColor(const Color& color) override;
  void ClearBackgroundColor() override;
  void BoldOn() override;
  void BoldOff() override;
  void ItalicOn() override;
  void ItalicOff() override;
  void UnderlineOn() override;
  void UnderlineOff() override;
  void SetSubscript(int32_t amount) override;
  void SetSuperscript(int32_t amount) override;
  void ClearScript() override;
  void ShadowOn() override;
  void ShadowOff() override;
  void StrikethroughOn() override;
  void StrikethroughOff() override;
  void LigaturesOn() override;
  void LigaturesOff() override;
  void SmallCapsOn() override;
  void SmallCapsOff() override;
  void MonospacedNumbersOn() override;
  void MonospacedNumbersOff() override;
  void AddText(const UnicodeString& text) override;
  void AddTabs(int32_t count) override;
  void ResetParagraph() override;
  void ResetRun() override;
  void ClearList() override;
  void SetPaperWidth(double width) override;
  void SetLeftMargin(double margin) override;
  void SetRightMargin(double margin) override;
  void SetTopMargin(double margin) override;
  void SetBottomMargin(double margin) override;
  void SetLeftIndent(double indent) override;
  void SetFirstLineIndent(double indent) override;
  void SetRightIndent(double indent) override;
  void SetTextColor(const Color& color) override;
  void SetStrikethroughColor(const Color& color) override;
  void SetStrokeColor(const Color& color) override;
  void SetStrokeWidth(double width) override;
  void AddListText(const Color& color, double size, const UnicodeString& text) override;
  void BeginParagraph() override;
  void SetFont(const UnicodeString& name) override;

 private:
  template <class T, class... Args>
  void Append(Args&&... args) {
    body_.Add(std::make_unique<T>(std::forward<Args>(args)...));
  }

  bool begun_ = false;
  bool firstParagraph_ = true;
  FontList fonts_;
  ColorList colors_;
  std::map<int32_t, ListDefinition> lists_;
  tokens::Group body_;
};

// The RTF text of a token group; an absent or empty group writes nothing, not even braces.
UnicodeString WriteGroup(const tokens::Group* group);
// Appends the tokens that write `text` as RTF document text: ASCII runs as text, every other
// UTF-16 unit as "\uN" with one "?" placeholder.
void AddEscapedText(tokens::Group& group, const UnicodeString& text);
void AddListLevels(tokens::Group& listGroup, const ListDefinition& definition);
UnicodeString UnescapeBraces(const UnicodeString& text);

}  // namespace bhtext::rtf
