#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/datalinks/ElementLinks.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/text/model/TextFill.h"
#include "LinkTestSupport.h"

namespace {

using tav::DataLink;
using namespace linktest;

DataLink LinkOfKind(int kind) {
  DataLink link;
  const auto* field = DataLink::descriptor()->FindFieldByNumber(kind);
  if (field) link.GetReflection()->MutableMessage(&link, field);
  return link;
}

TEST(Controller, ServesEachKindOfTheTableWithOneObjectPerResolver) {
  tav::DataLinkResolver controller;
  EXPECT_EQ(controller.Find(4), nullptr);  // empty until started
  ASSERT_EQ(controller.OnStartup(nullptr, nullptr), 0);
  const std::vector<std::vector<int>> groups = {{19}, {20, 21}, {5}, {4}, {14}, {23, 12}, {32, 30}, {18},
                                                {24, 17}, {15, 16, 22, 26, 25, 10, 13}, {11}, {33, 34}, {3}, {35},
                                                {28}, {27}, {7}};
  std::set<tav::IDataLinkResolver*> objects;
  for (const auto& group : groups) {
    auto first = controller.Find(group.front());
    ASSERT_NE(first, nullptr) << group.front();
    for (int kind : group) EXPECT_EQ(controller.Find(kind), first) << kind;
    objects.insert(first.get());
  }
  EXPECT_EQ(objects.size(), groups.size());
  // Tickers, alternates, screens, visibility and the old chart have no entry yet.
  for (int kind : {0, 1, 2, 6, 8, 9, 29, 31, 36}) EXPECT_EQ(controller.Find(kind), nullptr) << kind;
  EXPECT_EQ(controller.OnShutdown(), 0);
  EXPECT_EQ(controller.Find(4), nullptr);
}

// A stop that comes late asks while the controller shuts down: it finds a resolver it may keep using,
// or none, and never the map half cleared (the thread checker sees it race otherwise).
TEST(Controller, ALookUpDuringTheShutDownFindsAWholeResolverOrNone) {
  tav::DataLinkResolver controller;
  ASSERT_EQ(controller.OnStartup(nullptr, nullptr), 0);
  std::atomic<bool> started{false};
  std::thread late([&] {
    bh::data::Graphics_Fill fill;
    for (int i = 0; i < 20000; ++i) {
      started = true;
      // What it finds is its own: the shut-down letting the table go does not free it under it.
      const auto resolver = controller.Find(4 + i % 20);
      if (resolver) resolver->ResolvePlaceholderFill(tav::DataLink{}, fill);
    }
  });
  while (!started) std::this_thread::yield();
  EXPECT_EQ(controller.OnShutdown(), 0);
  late.join();
  EXPECT_EQ(controller.Find(4), nullptr);
}

TEST(Controller, KindsWithoutResolverAndThePlainFormsChangeNothing) {
  tav::DataLinkResolver controller;
  controller.OnStartup(nullptr, nullptr);
  RuntimeStateStore::Instance().stage_message.Set(std::string("Live message"));
  tav::DataLinkContext context;
  for (int kind : {0, 1, 2, 6, 8, 9, 29}) {
    SCOPED_TRACE(kind);
    const DataLink link = LinkOfKind(kind);
    auto document = Document();
    EXPECT_FALSE(controller.ResolveTextInContext(link, document, context));
    controller.ResolvePlaceholderText(link, document);
    EXPECT_EQ(PlainText(*document), "stored");
    bh::data::Graphics_Fill fill;
    fill.set_enable(true);
    EXPECT_FALSE(controller.ResolveFillInContext(link, fill, context));
    controller.ResolvePlaceholderFill(link, fill);
    EXPECT_FALSE(fill.has_color());
  }
  // The plain forms belong to resolvers: the face answers them with false, even for a served kind.
  const DataLink stage = LinkOfKind(DataLink::kStageMessage);
  auto document = Document();
  EXPECT_FALSE(controller.ResolveText(stage, document));
  EXPECT_EQ(PlainText(*document), "stored");
  EXPECT_TRUE(controller.ResolveTextInContext(stage, document, context));
  EXPECT_EQ(PlainText(*document), "Live message");
  controller.ResolvePlaceholderText(stage, document);
  EXPECT_EQ(PlainText(*document), "TEXT_LINK_STAGE_MESSAGE_title");
  controller.OnShutdown();
  auto after = Document();
  EXPECT_FALSE(controller.ResolveTextInContext(stage, after, context));
  EXPECT_EQ(PlainText(*after), "stored");
  RuntimeStateStore::Instance().stage_message.Set(std::string());
}

TEST(SetDataLinkText, KeepsTheDefaultStyleAndSplitsLines) {
  struct Case {
    const char* text;
    size_t paragraphs;
  };
  for (const Case& c : {Case{"", 1}, Case{"one", 1}, Case{"one\ntwo\nthree", 3}}) {
    bhtext::TextDocument document;
    document.GetAttributes().run.SetFontSize(31);
    document.InsertText(0, u"old\nlines", std::nullopt);
    tav::SetDataLinkText(document, icu::UnicodeString::fromUTF8(c.text), std::nullopt, true);
    EXPECT_EQ(document.GetParagraphCount(), c.paragraphs) << c.text;
    EXPECT_EQ(PlainText(document), c.text);
    EXPECT_TRUE(FirstRun(document).GetMonospacedNumbers());
    EXPECT_EQ(FirstRun(document).GetFontSize(), 31);
  }
  bhtext::TextDocument document;
  document.GetAttributes().run.SetFontSize(20);
  bh::data::Color red;
  red.set_red(1);
  red.set_alpha(1);
  tav::SetDataLinkText(document, u"value", red, false);
  const auto run = FirstRun(document);
  ASSERT_TRUE(run.GetFill());
  EXPECT_EQ(run.GetFill()->GetColor().red, 1.0f);
  EXPECT_EQ(run.GetFontSize(), 20);
  EXPECT_FALSE(run.GetMonospacedNumbers());
}

// A resolver that overrides only the plain form answers the InContext form whatever the context.
TEST(Controller, PlainOverridesAnswerEveryContext) {
  struct Plain : tav::IDataLinkResolver {
    bool ResolveText(const DataLink&, std::shared_ptr<bhtext::TextDocument>& document) override {
      tav::SetDataLinkText(*document, u"plain", std::nullopt, false);
      return true;
    }
  } plain;
  tav::DataLinkContext context;
  context.size.set_width(5);
  context.slide_state.emplace();
  auto document = Document();
  EXPECT_TRUE(plain.ResolveTextInContext(DataLink(), document, context));
  EXPECT_EQ(PlainText(*document), "plain");
  bh::data::Graphics_Fill fill;
  EXPECT_FALSE(plain.ResolveFillInContext(DataLink(), fill, context));
}

}  // namespace
