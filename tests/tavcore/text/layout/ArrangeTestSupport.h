#pragma once
// Documents for the arrangement tests, and the font library they are laid out with.
#include <gtest/gtest.h>

#include <string>

#include "tavcore/text/layout/ArrangedText.h"

namespace arrangetest {

using namespace bhtext;

// The installed fonts, loaded once for the whole test program.
class FontsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    FontLibrary::Initialize<AvailableFonts>("/nonexistent");
    FontLibrary::Instance();
  }
};

inline RunSettings Settings(const char16_t* family = u"Liberation Sans", double size = 20) {
  RunSettings s;
  s.SetFont(FontDescriptor(family, u"Regular", u"", 400, 5, false, 0)).SetFontSize(size);
  return s;
}

class DocBuilder {
 public:
  DocBuilder() : doc_(std::make_shared<TextDocument>(false)) { doc_->GetSettings().verticalAlignment = 0; }

  DocBuilder& Paragraph(const ParagraphSettings& settings = {}) {
    paragraph_ = std::make_shared<bhtext::Paragraph>(settings);
    doc_->AppendParagraph(paragraph_);
    return *this;
  }
  DocBuilder& Text(const icu::UnicodeString& text, const RunSettings& settings = Settings()) {
    if (!paragraph_) Paragraph();
    paragraph_->AppendRun(std::make_shared<PlainTextRun>(text, settings));
    return *this;
  }
  DocBuilder& Tabs(int count, const RunSettings& settings = Settings()) {
    if (!paragraph_) Paragraph();
    paragraph_->AppendRun(std::make_shared<TabRun>(count, settings));
    return *this;
  }
  DocumentSettings& Document() { return doc_->GetSettings(); }
  std::vector<TextList>& Lists() { return doc_->GetLists(); }
  std::shared_ptr<TextDocument> Build() { return doc_; }

 private:
  std::shared_ptr<TextDocument> doc_;
  std::shared_ptr<bhtext::Paragraph> paragraph_;
};

inline std::shared_ptr<ArrangedText> Arrange(std::shared_ptr<TextDocument> doc, double width, double height,
                                             bool chords = false) {
  auto text = std::make_shared<ArrangedText>();
  text->SetDocument(std::move(doc));
  text->SetShowChords(chords);
  text->SetSize(width, height);
  text->EnsureArranged();
  return text;
}

// The text of a line, from its non-annotation characters' source indexes.
inline std::string LineText(const Line& line, const icu::UnicodeString& source) {
  std::string out;
  for (const auto& c : line.GetCharacters()) {
    if (c->IsAnnotation() || !c->HasSourceIndex()) continue;
    icu::UnicodeString(source.char32At(c->GetSourceIndex())).toUTF8String(out);
  }
  return out;
}

}  // namespace arrangetest
