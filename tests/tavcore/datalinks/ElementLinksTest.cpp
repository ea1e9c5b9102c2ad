#include <gtest/gtest.h>

#include <set>

#include <google/protobuf/util/message_differencer.h>

#include "tavcore/datalinks/ElementLinks.h"
#include "LinkTestSupport.h"

namespace {

using tav::DataLink;
using namespace linktest;

// Answers every kind with "<op> <kind>" as text and a colour whose red is the kind; records calls.
struct Recorder : tav::IDataLinkResolver {
  std::vector<std::string> calls;
  std::set<int> textKinds{3, 4}, fillKinds{21};
  bool ResolveTextInContext(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document,
                            const tav::DataLinkContext& context) override {
    const int kind = link.PropertyType_case();
    calls.push_back("text " + std::to_string(kind) + " " + std::to_string(static_cast<int>(context.size.width())));
    if (!textKinds.count(kind)) return false;
    tav::SetDataLinkText(*document, icu::UnicodeString::fromUTF8("live " + std::to_string(kind)), std::nullopt, false);
    return true;
  }
  void ResolvePlaceholderText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) override {
    calls.push_back("placeholder text " + std::to_string(link.PropertyType_case()));
    tav::SetDataLinkText(*document, u"sample", std::nullopt, false);
  }
  bool ResolveFillInContext(const DataLink& link, bh::data::Graphics_Fill& fill, const tav::DataLinkContext&) override {
    const int kind = link.PropertyType_case();
    calls.push_back("fill " + std::to_string(kind));
    if (!fillKinds.count(kind)) return false;
    fill.mutable_color()->set_red(static_cast<float>(kind));
    return true;
  }
};

DataLink ClockLink() {
  DataLink link;
  link.mutable_clock_text();
  return link;
}
DataLink Rss() {
  DataLink link;
  link.mutable_rss_feed();
  return link;
}
DataLink AlternateText(const std::string& uuid, const std::string& name) {
  DataLink link;
  link.mutable_alternate_text()->mutable_other_element_uuid()->set_string(uuid);
  link.mutable_alternate_text()->set_other_element_name(name);
  return link;
}
DataLink AlternateFill(const std::string& uuid, const std::string& name) {
  DataLink link;
  link.mutable_alternate_fill()->mutable_other_element_uuid()->set_string(uuid);
  link.mutable_alternate_fill()->set_other_element_name(name);
  return link;
}

bool Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

TEST(ElementLinks, WithoutLinksTheElementIsCopiedExactly) {
  bh::data::Slide slide;
  auto element = Element("A", "a", "own");
  *slide.add_elements() = element;
  Recorder recorder;
  EXPECT_TRUE(Same(tav::ResolveAlternateElementLinks(&recorder, element, slide, std::nullopt, false), element));
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(ElementLinks, TheFirstTextAndTheFirstFillWin) {
  bh::data::Slide slide;
  auto element = Element("A", "a", "own");
  *element.add_data_links() = ClockLink();
  *element.add_data_links() = Rss();
  Recorder recorder;
  const auto result = tav::ResolveAlternateElementLinks(&recorder, element, slide, std::nullopt, false);
  EXPECT_EQ(PlainText(result.element().text()), "live 4");
  // The clock gives no fill, so the feed is still asked for one, and never for text.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"fill 4", "text 4 400", "fill 27"}));
}

TEST(ElementLinks, AlternateSearchesCoverNamesCyclesLinksAndFills) {
  bh::data::Slide slide;
  auto byName = Element("X", "Named", "named text");
  auto cycleA = Element("CA", "ca", "cycle a");
  *cycleA.add_data_links() = AlternateText("CB", "");
  auto cycleB = Element("CB", "cb", "cycle b");
  *cycleB.add_data_links() = AlternateText("CA", "");
  auto timer = Element("T", "timer", "timer stored");
  timer.add_data_links()->mutable_timer_text();
  auto coloured = Element("F", "fill", "");
  coloured.mutable_element()->mutable_fill()->mutable_color()->set_green(0.5f);
  for (const auto& e : {byName, cycleA, cycleB, timer, coloured}) *slide.add_elements() = e;

  struct Case {
    const char* name;
    DataLink link;
    const char* text;  // expected own text after resolving
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"by name when no UUID matches", AlternateText("nobody", "Named"), "named text", {"fill 2"}},
      {"a cycle ends with the element's own text", AlternateText("CA", ""), "own", {"fill 2", "text 2 400"}},
      {"a target's timer link is applied here", AlternateText("T", ""), "live 3", {"fill 2", "text 3 400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto element = Element("E", "e", "own");
    *element.add_data_links() = c.link;
    Recorder recorder;
    const auto result = tav::ResolveAlternateElementLinks(&recorder, element, slide, std::nullopt, false);
    EXPECT_EQ(PlainText(result.element().text()), c.text);
    EXPECT_EQ(recorder.calls, c.calls);
  }

  auto element = Element("E", "e", "own");
  *element.add_data_links() = AlternateFill("F", "");
  Recorder recorder;
  const auto result = tav::ResolveAlternateElementLinks(&recorder, element, slide, std::nullopt, false);
  EXPECT_FLOAT_EQ(result.element().fill().color().green(), 0.5f);
  EXPECT_EQ(PlainText(result.element().text()), "own");

  const auto found = tav::FindAlternateText(slide, AlternateText("CA", ""));
  EXPECT_FALSE(found);
  EXPECT_FALSE(tav::FindAlternateFill(slide, AlternateText("X", "")));  // another kind: nothing
  const auto timerLink = tav::FindAlternateText(slide, AlternateText("T", ""));
  ASSERT_TRUE(timerLink);
  EXPECT_TRUE(std::get<const DataLink*>(*timerLink)->has_timer_text());
}

TEST(ElementLinks, PlaceholderModeAndAMissingResolver) {
  bh::data::Slide slide;
  auto source = Element("S", "source", "source text");
  *slide.add_elements() = source;
  auto element = Element("E", "e", "own");
  *element.add_data_links() = ClockLink();
  Recorder recorder;
  auto result = tav::ResolveAlternateElementLinks(&recorder, element, slide, std::nullopt, true);
  EXPECT_EQ(PlainText(result.element().text()), "sample");

  auto copying = Element("E", "e", "own");
  *copying.add_data_links() = AlternateText("S", "");
  result = tav::ResolveAlternateElementLinks(&recorder, copying, slide, std::nullopt, true);
  EXPECT_EQ(PlainText(result.element().text()), "source text");

  // No resolver: text as stored; an element without a fill now carries an empty one.
  result = tav::ResolveAlternateElementLinks(nullptr, element, slide, std::nullopt, false);
  EXPECT_EQ(PlainText(result.element().text()), "own");
  EXPECT_TRUE(result.element().has_fill());
  EXPECT_EQ(result.element().fill().FillType_case(), bh::data::Graphics_Fill::FILLTYPE_NOT_SET);
}

}  // namespace
