#pragma once
// Building slides, elements and texts for the link tests, and reading texts back.
#include <memory>
#include <string>

#include "slide.pb.h"
#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/runtime/Event.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tavcore/text/model/RunSettings.h"

namespace linktest {

inline bh::data::Graphics_Text TextOf(const std::string& utf8) {
  bhtext::TextDocument document;
  document.InsertText(0, icu::UnicodeString::fromUTF8(utf8), std::nullopt);
  return bhtext::ToGraphicsText(document);
}

inline std::string PlainText(const bh::data::Graphics_Text& text) {
  auto document = bhtext::ProtoReader().Read(text);
  std::string out;
  if (document) document->GetText().toUTF8String(out);
  return out;
}

inline std::string PlainText(const bhtext::TextDocument& document) {
  std::string out;
  document.GetText().toUTF8String(out);
  return out;
}

inline std::shared_ptr<bhtext::TextDocument> Document(const std::string& utf8 = "stored") {
  auto document = std::make_shared<bhtext::TextDocument>();
  document->InsertText(0, icu::UnicodeString::fromUTF8(utf8), std::nullopt);
  return document;
}

// The settings of the document's first run.
inline bhtext::RunSettings FirstRun(const bhtext::TextDocument& document) {
  auto paragraph = document.GetParagraph(0);
  return paragraph && paragraph->GetRunCount() ? paragraph->GetRun(0)->GetSettings() : bhtext::RunSettings();
}

inline bh::data::Slide_Element Element(const std::string& uuid, const std::string& name, const std::string& text) {
  bh::data::Slide_Element element;
  auto* graphics = element.mutable_element();
  graphics->mutable_uuid()->set_string(uuid);
  graphics->set_name(name);
  *graphics->mutable_text() = TextOf(text);
  graphics->mutable_bounds()->mutable_size()->set_width(400);
  graphics->mutable_bounds()->mutable_size()->set_height(100);
  return element;
}

// Waits until every delivery of the event raised so far has run.
template <typename E>
void Settle(E& event) {
  event.WaitForPendingRaise();
}

}  // namespace linktest
