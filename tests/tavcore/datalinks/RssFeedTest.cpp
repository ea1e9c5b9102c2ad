// RSS feed links: the reading rules against python3-feedparser, the cache, the refresh passes on the
// manual clock, and the stdlib stand-in's feeds, redirects and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "FeedServerStandIn.h"
#include "LinkTestSupport.h"
#include "platform/clock/Clock.h"
#include "support/Command.h"
#include "tavcore/datalinks/FeedResolvers.h"
#include "tavcore/runtime/JsonHelpers.h"
#include "tavcore/runtime/Log.h"

namespace {

using feedtest::FeedServer;
using feedtest::JsonQuoted;
using Content = bh::data::Slide_Element_DataLink_RSSFeed;

tav::DataLink RssLink(const std::string& address, int content = 0, const std::string& delimiter = " | ") {
  tav::DataLink link;
  auto* feed = link.mutable_rss_feed();
  if (!address.empty()) feed->mutable_url()->set_absolute_string(address);
  feed->set_content(static_cast<Content::ContentType>(content));
  feed->set_text_delimiter(delimiter);
  return link;
}

// The first request of an address starts its fetch and leaves the text; the cache answers once it ended.
std::string ResolveRss(tav::RSSFeedDataLinkResolver& resolver, const tav::DataLink& link) {
  auto document = linktest::Document();
  bool resolved = false;
  for (int i = 0; i < 3000 && !(resolved = resolver.ResolveText(link, document)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the fetch's end, bounded
  EXPECT_TRUE(resolved);
  return linktest::PlainText(*document);
}

std::string RssItemXml(const std::string& title) { return "<item><title>" + title + "</title></item>"; }
std::string RssXml(const std::string& items) {
  return "<rss version=\"2.0\"><channel>" + items + "</channel></rss>";
}

TEST(RssParse, TitlesAndDescriptionsEqualFeedparsers) {
  tavtest::ScratchDir scratch;
  const std::string json =
      tavtest::RunChecked("/usr/bin/python3 " + std::string(TAV_SOURCE_DIR) +
                          "/tests/tavcore/datalinks/rss_reference.py " + scratch.path().string());
  rapidjson::Document reference;
  ASSERT_TRUE(tav::JsonParse(json, reference)) << json;
  ASSERT_GE(reference.MemberCount(), 4u);
  for (auto it = reference.MemberBegin(); it != reference.MemberEnd(); ++it) {
    const std::string name = it->name.GetString();
    const auto feed =
        tav::RSSFeedDataLinkResolver::ParseFeed(name, feedtest::ReadWhole(scratch / (name + ".xml")));
    ASSERT_TRUE(feed.has_value()) << name;
    ASSERT_EQ(feed->channels.size(), 1u) << name;
    const auto& items = feed->channels[0].items;
    const auto& titles = it->value["titles"];
    const auto& descriptions = it->value["descriptions"];
    ASSERT_EQ(items.size(), titles.Size()) << name;
    for (rapidjson::SizeType i = 0; i < titles.Size(); ++i) {
      EXPECT_EQ(items[i].title, titles[i].GetString()) << name << " " << i;
      EXPECT_EQ(items[i].description, descriptions[i].GetString()) << name << " " << i;
    }
  }
}

// The reading rules feedparser does not share: first child only, HTML untouched, several channels,
// refusals of the whole feed.
TEST(RssParse, OwnRules) {
  tavtest::ScratchDir scratch;
  tavtest::RunChecked("/usr/bin/python3 " + std::string(TAV_SOURCE_DIR) +
                      "/tests/tavcore/datalinks/rss_reference.py " + scratch.path().string());
  auto parse = [&](const std::string& name) {
    return tav::RSSFeedDataLinkResolver::ParseFeed(name, feedtest::ReadWhole(scratch / (name + ".xml")));
  };
  auto compose = [](const tav::RSSFeed& feed, int content, const std::string& delimiter) {
    return tav::RSSFeedDataLinkResolver::ComposeText(feed, RssLink("x", content, delimiter).rss_feed());
  };
  const auto channels = parse("channels");
  ASSERT_TRUE(channels);
  ASSERT_EQ(channels->channels.size(), 3u);
  EXPECT_EQ(compose(*channels, 0, "D"), "ADB");
  EXPECT_EQ(compose(*channels, 1, "D"), "A: xDyDB: ");
  EXPECT_EQ(compose(*channels, 7, "D"), "ADB");  // other content values read as titles only
  EXPECT_EQ(compose(*channels, 0, ""), "AB");
  const auto empty = parse("empty_channel");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->channels.size(), 1u);
  EXPECT_EQ(compose(*empty, 1, "D"), "");
  EXPECT_EQ(compose(*parse("html_description"), 1, ""), "T: <b>bold</b> text");
  // A title whose first child is an element counts as no title; the description carries the item.
  EXPECT_EQ(compose(*parse("first_child_element"), 1, ""), "kept");
  EXPECT_EQ(compose(*parse("mixed_case"), 0, ""), "Upper");
  for (const char* refused : {"no_text_item", "atom", "bad_xml"}) EXPECT_FALSE(parse(refused)) << refused;
}

// libxml2's own reports go to the standard error of the thread that parses unless it is kept quiet:
// a feed that is not XML is one line of the core's log, on a thread that never parsed before.
// A text box shows a bounded text: items are kept while their texts come to the bound, the item that
// reaches it included, and the composed text is cut there; a feed within the bound is whole.
TEST(RssParse, ItemsAreKeptUpToTheBound) {
  constexpr size_t bound = tav::kMaxFeedTextBytes;
  auto item = [](size_t size, char c) { return "<item><title>" + std::string(size, c) + "</title></item>"; };
  struct Case {
    std::string items;
    size_t keptItems;
    bool cut;
    std::string text;
  };
  const Case cases[] = {
      {item(bound - 1, 'a'), 1, false, std::string(bound - 1, 'a')},
      {item(bound, 'a'), 1, false, std::string(bound, 'a')},
      {item(bound + 1, 'a'), 1, true, std::string(bound, 'a')},
      {item(bound - 1, 'a') + item(1, 'b'), 2, false, std::string(bound - 1, 'a') + "b"},
      {item(bound, 'a') + item(1, 'b'), 1, true, std::string(bound, 'a')},
  };
  for (const Case& c : cases) {
    bool cut = false;
    const auto feed = tav::RSSFeedDataLinkResolver::ParseFeed(
        "http://feed.test/big", "<rss><channel>" + c.items + "</channel></rss>", &cut);
    ASSERT_TRUE(feed) << c.items.size();
    ASSERT_EQ(feed->channels.size(), 1u);
    EXPECT_EQ(feed->channels[0].items.size(), c.keptItems) << c.items.size();
    EXPECT_EQ(cut, c.cut) << c.items.size();
    bh::data::Slide_Element_DataLink_RSSFeed link;
    EXPECT_EQ(tav::RSSFeedDataLinkResolver::ComposeText(*feed, link), c.text) << c.items.size();
  }
}

TEST(RssParse, AnUnreadableFeedIsALogLineAndNothingOnStandardError) {
  tavtest::ScratchDir scratch;
  const std::string errors = (scratch.path() / "stderr").string();
  feedtest::LogCapture log;
  fflush(stderr);
  const int saved = dup(2);
  const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 2);
  std::optional<tav::RSSFeed> parsed;
  std::thread([&] {
    parsed = tav::RSSFeedDataLinkResolver::ParseFeed("http://feed.test/x", "<rss><channel><item>");
  }).join();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  EXPECT_FALSE(parsed);
  EXPECT_EQ(feedtest::ReadWhole(errors), "");
  EXPECT_NE(log.Text().find("Invalid RSS feed at \"http://feed.test/x\": "), std::string::npos) << log.Text();
}

class RssServed : public ::testing::Test {
 protected:
  tavplatform::clock::ScopedManualClock clock_;
  FeedServer server_{"{}"};

  void Routes(const std::string& json) { server_.SetRoutes(json); }
  // Lets the refresh thread run one pass and come back to its wait.
  void RefreshPass() {
    ASSERT_TRUE(clock_->AwaitWaiters(1));
    clock_->Advance(10'000'000'000);
    ASSERT_TRUE(clock_->AwaitWaitersAt(1, clock_->NowNs() + 10'000'000'000, 30000));
  }
};

TEST_F(RssServed, FirstRequestFetchesOnceThenTheCacheAnswersUntilTheNextPass) {
  Routes(R"({"/a": {"body": )" + JsonQuoted(RssXml(RssItemXml("one") + RssItemXml("two"))) + R"(},
            "/b": {"body": )" +
         JsonQuoted(RssXml(RssItemXml("bee"))) + "}}");
  tav::RSSFeedDataLinkResolver resolver;
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/a"))), "one | two");
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/a"), 0, "+")), "one+two");
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/b"))), "bee");
  EXPECT_EQ(server_.RequestCount(), 2u);

  Routes(R"({"/a": {"body": )" + JsonQuoted(RssXml(RssItemXml("three"))) + R"(},
            "/b": {"status": 500, "body": "down"}})");
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/a"))), "one | two");  // no pass yet
  RefreshPass();
  EXPECT_EQ(server_.RequestCount(), 4u);  // every address once per pass
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/a"))), "three");
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/b"))), "bee");  // a failed pass keeps the items
}

TEST_F(RssServed, AFailedFirstFetchShowsNothingUntilAPassSucceeds) {
  feedtest::LogCapture log;
  Routes(R"({"/f": {"status": 404, "body": ")" + std::string(300, 'q') + R"("}, "/e": {"status": 204}})");
  tav::RSSFeedDataLinkResolver resolver;
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/f"))), "");
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/e"))), "");
  const std::string warnings = log.Text();
  EXPECT_NE(warnings.find("Unable to retrieve RSS feed at \"" + server_.Url("/f") + "\": 404 "),
            std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find(std::string(200, 'q') + "..."), std::string::npos);
  EXPECT_EQ(warnings.find(std::string(201, 'q')), std::string::npos);
  EXPECT_EQ(warnings.find("/e"), std::string::npos)
      << warnings;  // an empty body is a parse failure, no warning of ours
  Routes(R"({"/f": {"body": )" + JsonQuoted(RssXml(RssItemXml("back"))) + "}}");
  RefreshPass();
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/f"))), "back");
}

// A silent server holds no caller: each first request returns at once, leaving the element's text, and
// the fetches run side by side (the trigger loop makes slides; one fetch after another held every cue).
TEST_F(RssServed, FirstRequestsOfSilentFeedsWaitForNothing) {
  Routes(R"({"/s0": {"hang": true}, "/s1": {"hang": true}, "/s2": {"hang": true}, "/s3": {"hang": true},
            "/s4": {"hang": true}})");
  const uint64_t before = tav::RSSFeedDataLinkResolver::FirstFetchesEnded();
  {
    tav::RSSFeedDataLinkResolver resolver;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 5; ++i) {
        auto document = linktest::Document();
        const std::string own = linktest::PlainText(*document);
        EXPECT_FALSE(resolver.ResolveText(RssLink(server_.Url("/s" + std::to_string(i))), document));
        EXPECT_EQ(linktest::PlainText(*document), own);
      }
    }
    // All five under way at once, each once (the stand-in logs a request before it answers).
    for (int i = 0; i < 3000 && server_.RequestCount() < 5; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server_.RequestCount(), 5u);
  }  // the resolver goes once its fetches have timed out
  EXPECT_EQ(tav::RSSFeedDataLinkResolver::FirstFetchesEnded(), before + 5);
}

TEST_F(RssServed, RedirectsSizesAndEntities) {
  const std::string under(tav::RSSFeedDataLinkResolver::kMaxFeedBytes - 200, ' ');
  const std::string over(tav::RSSFeedDataLinkResolver::kMaxFeedBytes + 1, ' ');
  std::ofstream(server_.File("under.xml")) << RssXml(RssItemXml("fits")) << under;
  std::ofstream(server_.File("over.xml")) << RssXml(RssItemXml("too big")) << over;
  const std::string entity =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY file SYSTEM \"file:///etc/hostname\">"
      "<!ENTITY net SYSTEM \"" +
      server_.Url("/second") +
      "\">]>"
      "<rss><channel><item><title>&file;</title><description>&net;</description></item>"
      "<item><title>safe</title></item></channel></rss>";
  Routes(R"({"/to-file": {"redirect": "file:///etc/hostname"},
            "/to-http": {"redirect": ")" +
         server_.Url("/plain") + R"("},
            "/plain": {"body": )" +
         JsonQuoted(RssXml(RssItemXml("followed"))) + R"(},
            "/under": {"body_file": ")" +
         server_.File("under.xml").string() + R"("},
            "/over": {"body_file": ")" +
         server_.File("over.xml").string() + R"("},
            "/entity": {"body": )" +
         JsonQuoted(entity) + "}}");
  tav::RSSFeedDataLinkResolver resolver;
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/to-file"))), "");
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/to-http"))), "followed");
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/under"))), "fits");
  EXPECT_EQ(ResolveRss(resolver, RssLink(server_.Url("/over"))), "");
  const std::string shown = ResolveRss(resolver, RssLink(server_.Url("/entity"), 1));
  const std::string hostname = tavtest::RunCommand("cat /etc/hostname").output;
  if (hostname.size() > 1) {
    EXPECT_EQ(shown.find(hostname.substr(0, hostname.size() - 1)), std::string::npos) << shown;
  }
  EXPECT_EQ(server_.Requests().find("/second"), std::string::npos);
}

TEST(RssPlaceholder, LabelAndPathWithoutARequest) {
  struct Case {
    const char* address;
    const char* text;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/news/feed.xml?x=1", "TEXT_LINK_TEXT_TICKER_RSS_SOURCE_title /news/feed.xml"},
      {"http://127.0.0.1:9", "TEXT_LINK_TEXT_TICKER_RSS_SOURCE_title /"},
      {"", "TEXT_LINK_TEXT_TICKER_RSS_SOURCE_title /"},
      {"not a uri with spaces", "TEXT_LINK_TEXT_TICKER_RSS_SOURCE_title /"}};
  auto fetches = std::make_shared<int>(0);
  struct Counting : tav::IWebFetch {
    std::shared_ptr<int> count;
    tav::WebResponse Get(const tav::WebRequest&) override {
      ++*count;
      return {};
    }
  };
  auto fetcher = std::make_shared<Counting>();
  fetcher->count = fetches;
  tav::RSSFeedDataLinkResolver resolver(fetcher);
  for (const Case& c : cases) {
    auto document = linktest::Document();
    resolver.ResolvePlaceholderText(RssLink(c.address), document);
    EXPECT_EQ(linktest::PlainText(*document), c.text) << c.address;
  }
  EXPECT_EQ(*fetches, 0);
}

}  // namespace
