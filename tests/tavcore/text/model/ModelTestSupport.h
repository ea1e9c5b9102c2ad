#pragma once
// Builders and views of text documents for the model tests.
#include <string>
#include <vector>

#include "tavcore/text/model/TextDocument.h"
#include "tavcore/text/model/TextStrings.h"

namespace bhtext::testing {

inline icu::UnicodeString U(const char* s) { return icu::UnicodeString::fromUTF8(s); }
inline std::string S(const icu::UnicodeString& s) { return ToUtf8(s); }

// A document of plain paragraphs, one run each (paragraphs are separated by '|').
inline std::unique_ptr<TextDocument> Doc(const std::string& text) {
  auto doc = std::make_unique<TextDocument>(true);
  doc->InsertText(0, U(text.c_str()).findAndReplace(u"|", u"\n"), std::nullopt);
  return doc;
}

// Runs of each paragraph as 'a','b' with tab runs shown as <tab*n>, paragraphs joined by '|'.
inline std::string Runs(const TextDocument& doc) {
  std::string out;
  for (size_t p = 0; p < doc.GetParagraphCount(); ++p) {
    if (p) out += "|";
    auto paragraph = doc.GetParagraph(static_cast<int>(p));
    for (size_t r = 0; r < paragraph->GetRunCount(); ++r) {
      auto run = paragraph->GetRun(r);
      if (r) out += ",";
      out += run->GetKind() == kTabRun ? "<tab*" + std::to_string(run->GetLength()) + ">"
                                       : "'" + S(run->GetText()) + "'";
    }
  }
  return out;
}

inline RunSettings Bold() {
  RunSettings s;
  s.SetFont(FontDescriptor(u"Arial", u"Bold", u"Arial-BoldMT", 700, 5, false, 0));
  return s;
}

inline RunSettings Red() {
  RunSettings s;
  s.SetFill(MakeSolidFill({1, 0, 0, 1}));
  return s;
}

}  // namespace bhtext::testing
