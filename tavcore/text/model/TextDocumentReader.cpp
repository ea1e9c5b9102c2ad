#include "tavcore/text/model/TextDocumentReader.h"

#include <cmath>

#include "tavcore/text/fonts/FontLibrary.h"

namespace bhtext {
namespace {

// The face of the family in the asked style; when no installed face has it, the description
// itself carries the style so that nothing the document asked for is lost.
FontDescriptor Styled(const FontDescriptor& d, bool bold, bool italic) {
  FontDescriptor styled = WithStyle(d, bold, italic);
  if (styled.IsBold() == bold && styled.GetItalic() == italic) return styled;
  int32_t weight = styled.IsBold() == bold ? styled.GetWeight() : bold ? kWeightBold : kWeightRegular;
  styled.SetWeight(weight).SetItalic(italic);
  return styled;
}

}  // namespace

std::unique_ptr<rtf::tokens::Group> ParseRtf(const icu::UnicodeString& rtf) { return rtf::ParseGroups(rtf); }

std::unique_ptr<TextDocument> TextDocumentReader::Read(const icu::UnicodeString& rtf) {
  document_ = std::make_unique<TextDocument>(true);
  currentParagraph_ = document_->GetParagraph(0);
  currentRun_ = currentParagraph_->GetRun(0);
  currentRunHasText_ = false;
  runSettings_ = currentRun_->GetSettings();
  runHasSettings_ = false;
  // Nothing of an earlier read carries over.
  savedStates_.clear();
  bold_ = boldSet_ = italic_ = italicSet_ = false;
  hasPendingListMarkerSize_ = hasParagraphFontSize_ = false;
  paragraphNamesItsList_ = false;
  if (auto tree = ParseRtf(rtf)) DocumentReader::Read(tree.get());
  // LibreOffice and Word end their last paragraph with a break: the empty paragraph after it only takes
  // over the settings of the one before, and is no item of its list.
  if (!paragraphNamesItsList_ && currentParagraph_->GetText().isEmpty())
    currentParagraph_->GetSettings().listIndex = -1;
  document_->MergeRuns();
  currentParagraph_.reset();
  currentRun_.reset();
  return std::move(document_);
}

int TextDocumentReader::OnListBegin() {
  document_->GetLists().emplace_back();
  return static_cast<int>(document_->GetLists().size()) - 1;
}

void TextDocumentReader::OnListLevel(int listIndex, int follow, int numberStyle,
                                     const icu::UnicodeString& format, bool bullet, int start) {
  auto& lists = document_->GetLists();
  if (listIndex < 0 || static_cast<size_t>(listIndex) >= lists.size()) return;
  ListLevelStyle& level = AddLevel(lists[static_cast<size_t>(listIndex)]);
  level.SetFollow(follow);
  level.SetIsBullet(bullet);
  level.SetStartAt(start);
  level.SetNumberStyle(numberStyle);
  level.SetMarkerTemplate(format);
}

void TextDocumentReader::OnTabStop(double position, int kind) {
  Paragraph().tabStops.push_back({position, kind});
}

void TextDocumentReader::OnAlignment(int alignment) {
  Paragraph().alignment = alignment >= kAlignLeft && alignment <= kAlignJustified ? alignment : kAlignLeft;
}

void TextDocumentReader::OnFontSize(double points) {
  if (!hasParagraphFontSize_) {
    paragraphFontSize_ = points;
    hasParagraphFontSize_ = true;
  }
  ApplyListMarkerScale();
  Settings().SetFontSize(points);
}

void TextDocumentReader::OnListTextSize(int points) {
  pendingListMarkerSize_ = points;
  hasPendingListMarkerSize_ = true;
  ApplyListMarkerScale();
}

void TextDocumentReader::ApplyListMarkerScale() {
  if (!hasPendingListMarkerSize_ || !hasParagraphFontSize_) return;
  if (paragraphFontSize_ != 0) Paragraph().SetListMarkerScale(pendingListMarkerSize_ / paragraphFontSize_);
  hasPendingListMarkerSize_ = hasParagraphFontSize_ = false;
}

void TextDocumentReader::OnLineSpacing(int mode, double value) {
  ParagraphSettings& p = Paragraph();
  if (mode == kLineHeightMultiple) {
    p.lineHeightMode = kLineHeightMultiple;
    p.lineHeight = value;
  } else if (value >= 0) {
    p.lineHeightMode = kLineHeightAtLeast;
    p.lineHeight = value;
  } else {
    p.lineHeightMode = kLineHeightExactly;
    p.lineHeight = std::fabs(value);
  }
}

void TextDocumentReader::OnParagraphSpacing(bool before, double value) {
  (before ? Paragraph().spacingBefore : Paragraph().spacingAfter) = value;
}

void TextDocumentReader::OnRightIndent(double value, bool cocoa) {
  Paragraph().tailIndent = value;
  Paragraph().tailIndentFromLeadingEdge = cocoa ? 1 : 0;
}

void TextDocumentReader::OnStrokeColor(const Color& color) {
  Settings().SetStroke({runSettings_.GetStroke().width, color});
}

void TextDocumentReader::OnStrokeWidth(double width) {
  Settings().SetStroke({width, runSettings_.GetStroke().color});
}

void TextDocumentReader::OnText(const icu::UnicodeString& text) {
  static const icu::UnicodeString kPlaceholder(u"Double-click to edit"), kNothing;
  const icu::UnicodeString& content = text == kPlaceholder ? kNothing : text;
  if (!currentRunHasText_ && currentRun_ && currentRun_->GetKind() == kPlainRun) {
    currentRun_->GetSettings() = runSettings_;
    runHasSettings_ = true;
    auto& plain = static_cast<PlainTextRun&>(*currentRun_);
    // Consecutive pieces of one run (such as the halves of a surrogate pair) stay together.
    plain.SetText(content);
    currentRunHasText_ = true;
    return;
  }
  if (currentRun_ && currentRun_->GetKind() == kPlainRun && RunHasSettings() &&
      currentParagraph_->Runs().back() == currentRun_) {
    static_cast<PlainTextRun&>(*currentRun_).AppendText(content);
    return;
  }
  auto run = std::make_shared<PlainTextRun>(content, runSettings_);
  currentParagraph_->AppendRun(run);
  currentRun_ = run;
  runHasSettings_ = true;
}

bool TextDocumentReader::RunHasSettings() {
  if (!runHasSettings_) runHasSettings_ = currentRun_->GetSettings() == runSettings_;
  return runHasSettings_;
}

void TextDocumentReader::OnTab() {
  if (!currentRunHasText_) OnText(icu::UnicodeString());
  currentParagraph_->AppendRun(std::make_shared<TabRun>(1, runSettings_));
  currentRunHasText_ = true;
}

void TextDocumentReader::OnFlush() {
  if (!currentRunHasText_) OnText(icu::UnicodeString());
}

void TextDocumentReader::OnParagraphBreak() {
  hasPendingListMarkerSize_ = hasParagraphFontSize_ = false;
  paragraphNamesItsList_ = false;
  const RunSettings& runSettings = currentRun_ ? currentRun_->GetSettings() : runSettings_;
  currentParagraph_ = document_->CreateParagraph(currentParagraph_->GetSettings(), runSettings, true);
  currentRun_ = currentParagraph_->GetRun(0);
  currentRunHasText_ = false;
  runHasSettings_ = false;
}

RunSettings& TextDocumentReader::Settings() {
  if (!savedStates_.empty() && !savedStates_.back().runSettings)
    savedStates_.back().runSettings = runSettings_;
  runHasSettings_ = false;
  return runSettings_;
}

void TextDocumentReader::OnGroupBegin() {
  savedStates_.push_back({italic_, italicSet_, bold_, boldSet_, std::nullopt});
}

void TextDocumentReader::OnGroupEnd() {
  if (savedStates_.empty()) return;
  SavedRunState& state = savedStates_.back();
  if (state.runSettings) {
    runSettings_ = std::move(*state.runSettings);
    runHasSettings_ = false;
  }
  italic_ = state.italic;
  italicSet_ = state.italicSet;
  bold_ = state.bold;
  boldSet_ = state.boldSet;
  savedStates_.pop_back();
}

void TextDocumentReader::OnRunReset() {
  Settings() = RunSettings{};
  boldSet_ = italicSet_ = false;
}

void TextDocumentReader::SetBold(bool bold) {
  Settings().SetFont(Styled(runSettings_.GetFont(), bold, runSettings_.GetFont().GetItalic()));
  bold_ = bold;
  boldSet_ = true;
}

void TextDocumentReader::SetItalic(bool italic) {
  Settings().SetFont(Styled(runSettings_.GetFont(), runSettings_.GetFont().IsBold(), italic));
  italic_ = italic;
  italicSet_ = true;
}

void TextDocumentReader::OnFont(const icu::UnicodeString& name) {
  FontDescriptor font = runSettings_.GetFont();
  font.SetFamilyName(name).SetPostScriptName(name);
  ResolveInstalledFont(font);
  if (boldSet_ || italicSet_)
    font = Styled(font, boldSet_ ? bold_ : font.IsBold(), italicSet_ ? italic_ : font.GetItalic());
  Settings().SetFont(std::move(font));
}

void TextDocumentReader::OnFontFeature(int feature) {
  int type = static_cast<int>(static_cast<unsigned>(feature) >> 16);
  int selector = feature & 0xffff;
  if (type == 37) {
    if (selector == 1 || selector == 2)
      Settings().SetCapitalization(kSmallCaps);
    else if (selector == 0)
      Settings().SetCapitalization(document_->GetAttributes().run.GetCapitalization());
  } else if (type == 6) {
    if (selector >= 1 && selector <= 3)
      Settings().SetMonospacedNumbers(false);
    else if (selector == 0)
      Settings().SetMonospacedNumbers(true);
  }
}

void TextDocumentReader::OnFontFeaturesReset() {
  Settings().SetCapitalization(document_->GetAttributes().run.GetCapitalization());
  Settings().SetMonospacedNumbers(document_->GetAttributes().run.GetMonospacedNumbers());
}

void TextDocumentReader::OnRowBegin() {
  document_->BeginTableRow();
  Paragraph().tableCellIndex = document_->GetCellIndex();
}

void TextDocumentReader::OnCellEnd() {
  document_->NextCell();
  Paragraph().tableCellIndex = document_->GetCellIndex();
}

void TextDocumentReader::OnRowEnd() {
  document_->LeaveTable();
  Paragraph().tableCellIndex = document_->GetCellIndex();
}

bool TextDocumentReader::SkipToken(const rtf::tokens::IToken& token) {
  using rtf::tokens::TokenType;
  if (document_->IsInMergedCell()) return token.GetType() != rtf::tokens::Type(TokenType::CellEnd);
  if (document_->IsPastLastCell()) return token.GetType() != rtf::tokens::Type(TokenType::RowEnd);
  return false;
}

}  // namespace bhtext

namespace bhtext::rtf {

icu::UnicodeString PlainTextReader::ReadText(const icu::UnicodeString& rtf) {
  text_.remove();
  if (auto tree = ParseRtf(rtf)) Read(tree.get());
  return text_;
}

}  // namespace bhtext::rtf
