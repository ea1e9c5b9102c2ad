#pragma once
// Builds a text document from RTF: paragraphs, runs, their settings, lists and table cells.
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <vector>

#include "tavcore/text/model/TextDocument.h"
#include "tavcore/text/rtf/DocumentReader.h"
#include "tavcore/text/rtf/GroupParser.h"

namespace bhtext {

// The parsed tree of an RTF text (empty when the text holds no group).
std::unique_ptr<rtf::tokens::Group> ParseRtf(const icu::UnicodeString& rtf);

class TextDocumentReader final : public rtf::DocumentReader {
 public:
  // Never null: text that is not RTF gives a document with one empty paragraph.
  std::unique_ptr<TextDocument> Read(const icu::UnicodeString& rtf);

  int OnListBegin() override;
  void OnListLevel(int listIndex, int follow, int numberStyle, const icu::UnicodeString& format, bool bullet,
                   int start) override;
  void OnTabStop(double position, int kind) override;
  void OnAdditionalLineSpacing(double value) override { Paragraph().lineSpacing = value; }
  void OnAlignment(int alignment) override;
  void OnCharacterSpacing(double points) override { Settings().SetKerning(points); }
  void OnDefaultTabWidth(double width) override { Paragraph().defaultTabInterval = width; }
  void OnFontSize(double points) override;
  void OnListLevelIndex(int level) override { Paragraph().listLevel = level; }
  void OnLineSpacing(int mode, double value) override;
  void OnList(int listIndex) override {
    Paragraph().listIndex = listIndex;
    paragraphNamesItsList_ = true;
  }
  void OnPaperWidth(double width) override { document_->GetSettings().paperWidth = width; }
  void OnMarginLeft(double v) override { document_->GetSettings().margins.left = v; }
  void OnMarginRight(double v) override { document_->GetSettings().margins.right = v; }
  void OnMarginTop(double v) override { document_->GetSettings().margins.top = v; }
  void OnMarginBottom(double v) override { document_->GetSettings().margins.bottom = v; }
  void OnParagraphSpacing(bool before, double value) override;
  void OnUnderline(int style) override { Settings().SetUnderline(style != 0); }
  void OnUnderlineColor(const Color& color) override { Settings().SetUnderlineColor(color); }
  void OnUnderlineColorReset() override { Settings().SetUnderlineColor(std::nullopt); }
  void OnHighlightColor(const Color& color) override { Settings().SetBackgroundColor(color); }
  void OnHighlightColorReset() override { Settings().SetBackgroundColor(std::nullopt); }
  void OnBackgroundColor(const Color& color) override { Settings().SetBackgroundColor(color); }
  void OnBackgroundColorReset() override { Settings().SetBackgroundColor(std::nullopt); }
  void OnBold() override { SetBold(true); }
  void OnBoldOff() override { SetBold(false); }
  void OnItalic() override { SetItalic(true); }
  void OnItalicOff() override { SetItalic(false); }
  void OnParagraphBreak() override;
  void OnFlush() override;
  void OnSubscript(int amount) override { Settings().SetSuperscript(-amount); }
  void OnSuperscript(int amount) override { Settings().SetSuperscript(amount); }
  void OnNoSuperSub() override { Settings().SetSuperscript(0); }
  void OnStrikethrough() override { Settings().SetStrikethrough(true); }
  void OnStrikethroughOff() override { Settings().SetStrikethrough(false); }
  void OnText(const icu::UnicodeString& text) override;
  void OnTab() override;
  void OnGroupBegin() override;
  void OnGroupEnd() override;
  void OnListNone() override { Paragraph().listIndex = -1; }
  void OnParagraphReset() override { Paragraph() = ParagraphSettings{}; }
  void OnRunReset() override;
  void OnFillColor(const Color& color) override { Settings().SetFill(MakeSolidFill(color)); }
  void OnLeftIndent(double value) override { Paragraph().headIndent = value; }
  void OnRightIndent(double value, bool cocoa) override;
  void OnFirstLineIndent(double value) override { Paragraph().firstLineHeadIndent = value; }
  void OnStrokeColor(const Color& color) override;
  void OnStrokeWidth(double width) override;
  void OnListTextColor(const Color& color) override { Paragraph().listMarkerColor = color; }
  void OnListTextSize(int points) override;
  void OnListText(const icu::UnicodeString& text) override {
    Paragraph().listMarkerText = text;
    paragraphNamesItsList_ = true;
  }
  void OnRowBegin() override;
  void OnCellBackgroundColor(const Color& color) override {
    document_->GetCurrentCell().backgroundColor = color;
  }
  void OnCellBorderColor(const Color& color) override { document_->GetCurrentCell().borderColor = color; }
  void OnCellBorderWidth(double width) override { document_->GetCurrentCell().borderWidth = width; }
  void OnCellMerge() override { document_->MergeCell(); }
  void OnCellPadding(double value) override { document_->GetCurrentCell().inset = value; }
  void OnCellRightEdge(double value) override { document_->SetCellRightEdge(value); }
  void OnRowGap(double value) override { document_->AddToCellLeftHalf(value); }
  void OnRowLeft(double value) override { document_->AddToCellLeft(value); }
  void OnCellEnd() override;
  void OnRowEnd() override;
  void OnInTable() override { Paragraph().tableCellIndex = document_->GetCellIndex(); }
  bool SkipToken(const rtf::tokens::IToken& token) override;
  bool IsInTable() override { return document_->IsInMergedCell() || document_->IsPastLastCell(); }
  void OnFontFeature(int feature) override;
  void OnFontFeaturesReset() override;
  void OnFont(const icu::UnicodeString& name) override;
  void OnLigatures() override { Settings().SetLigatures(true); }
  void OnLigaturesOff() override { Settings().SetLigatures(false); }

 private:
  struct SavedRunState {
    bool italic, italicSet, bold, boldSet;
    // Taken when the group first changes the settings: most groups only hold text.
    std::optional<RunSettings> runSettings;
  };

  ParagraphSettings& Paragraph() { return currentParagraph_->GetSettings(); }
  // The run settings to change: saved first for the innermost open group that has not saved them.
  RunSettings& Settings();
  // Whether text now may extend the current run's settings (compared only after a change).
  bool RunHasSettings();
  void SetBold(bool bold);
  void SetItalic(bool italic);
  void ApplyListMarkerScale();

  std::unique_ptr<TextDocument> document_;
  ParagraphPtr currentParagraph_;
  double pendingListMarkerSize_ = 0;
  bool hasPendingListMarkerSize_ = false;
  double paragraphFontSize_ = 0;
  bool hasParagraphFontSize_ = false;
  RunPtr currentRun_;
  bool currentRunHasText_ = false;
  // The current run's settings are known to equal runSettings_ (unchanged since they last did).
  bool runHasSettings_ = false;
  RunSettings runSettings_;
  std::vector<SavedRunState> savedStates_;
  bool bold_ = false, boldSet_ = false, italic_ = false, italicSet_ = false;
  // The current paragraph named its list or its marker itself, not only the settings of the one before.
  bool paragraphNamesItsList_ = false;
};

}  // namespace bhtext

namespace bhtext::rtf {

// Keeps only the text: paragraphs end with CR LF.
class PlainTextReader final : public DocumentReader {
 public:
  icu::UnicodeString ReadText(const icu::UnicodeString& rtf);
  void OnText(const icu::UnicodeString& text) override { text_.append(text); }
  void OnParagraphBreak() override { text_.append(u"\r\n"); }

 private:
  icu::UnicodeString text_;
};

}  // namespace bhtext::rtf
