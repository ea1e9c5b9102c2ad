// The Planning Center client's REST side: records read from answers in the service's shapes, pages,
// authorisation, 429 back-off on the manual clock, and path segments, against the stdlib stand-in.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "FeedServerStandIn.h"
#include "platform/clock/Clock.h"
#include "tavcore/datalinks/PlanningCenterClient.h"
#include "tavcore/runtime/JsonHelpers.h"
#include "tavcore/runtime/Log.h"

namespace {

using feedtest::FeedServer;

rapidjson::Document PcoJson(const std::string& text) {
  rapidjson::Document document;
  EXPECT_TRUE(tav::JsonParse(text, document)) << text;
  return document;
}

TEST(PcoRecords, TimesAndPlanTimes) {
  struct Case {
    const char* text;
    bool read;
    pco::Ticks ticks;
  };
  const Case cases[] = {{"2024-01-05T10:00:00Z", true, 17'044'488'000'000'000},
                        {"2024-01-05t10:00:00z", true, 17'044'488'000'000'000},
                        {"1970-01-01T00:00:01Z", true, 10'000'000},
                        {"1969-12-31T23:59:59Z", true, -10'000'000},
                        {"2024-01-05T10:00:00.000Z", false, 0},
                        {"2024-01-05T10:00:00+01:00", false, 0},
                        {" 2024-01-05T10:00:00Z", false, 0}};
  for (const Case& c : cases) {
    const auto value = PcoJson(std::string("{\"t\":\"") + c.text + "\"}");
    pco::Ticks ticks = 0;
    EXPECT_EQ(pco::ReadTime(value, "/t", ticks), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(ticks, c.ticks) << c.text;
    }
  }
  const auto data = PcoJson(R"([
    {"id":"1","attributes":{"starts_at":"2024-01-05T10:00:00Z","ends_at":"2024-01-05T11:00:00Z",
     "live_starts_at":null,"live_ends_at":"2024-01-05T10:00:00+01:00","time_type":"service"}},
    {"id":"2","attributes":{"starts_at":"2024-01-05T10:00:00.000Z","ends_at":"2024-01-05T11:00:00Z"}}])");
  std::vector<pco::PlanTime> times;
  EXPECT_FALSE(pco::ReadPlanTimes(times, data, nullptr));
  ASSERT_EQ(times.size(), 2u);  // the failing record stays with what was read before the failure
  EXPECT_EQ(times[0].time_type, "service");
  EXPECT_FALSE(times[0].live_starts_at.has_value());
  EXPECT_FALSE(times[0].live_ends_at.has_value());
  EXPECT_EQ(times[1].id, "2");
  std::vector<pco::PlanTime> none;
  EXPECT_TRUE(pco::ReadPlanTimes(none, PcoJson("[]"), nullptr));
  EXPECT_TRUE(none.empty());
}

TEST(PcoRecords, ItemTimesAttachToTheFirstMatchingItem) {
  const auto data = PcoJson(R"([
    {"id":"a","attributes":{"length":300,"sequence":2,"service_position":"during"}},
    {"id":"b","attributes":{"length":60,"sequence":1,"service_position":"pre"}},
    {"id":"a","attributes":{"length":5,"sequence":3,"service_position":"post"}}])");
  const auto included = PcoJson(R"([
    {"type":"ItemTime","attributes":{"live_start_at":"2024-01-05T10:00:00Z","live_end_at":null},
     "relationships":{"item":{"data":{"id":"a"}},"plan_time":{"data":{"id":"p"}}}},
    {"type":"ItemTime","attributes":{},"relationships":{"item":{"data":{"id":"zz"}},"plan_time":{"data":{"id":"p"}}}},
    {"type":"ItemTime","attributes":{},"relationships":{"item":{"data":{"id":"b"}}}},
    {"type":"Song","attributes":{},"relationships":{"item":{"data":{"id":"b"}},"plan_time":{"data":{"id":"p"}}}}])");
  std::vector<pco::PlanItem> items;
  ASSERT_TRUE(pco::ReadPlanItems(items, data, &included));
  ASSERT_EQ(items.size(), 3u);
  ASSERT_EQ(items[0].item_times.size(), 1u);
  EXPECT_EQ(*items[0].item_times[0].live_start_at, 17'044'488'000'000'000);
  EXPECT_FALSE(items[0].item_times[0].live_end_at.has_value());
  EXPECT_TRUE(items[1].item_times.empty());
  EXPECT_TRUE(items[2].item_times.empty());
  std::vector<pco::PlanItem> without;
  EXPECT_TRUE(pco::ReadPlanItems(without, data, nullptr));
  const auto fractional = PcoJson(R"([{"id":"a","attributes":{"length":1.5,"sequence":1,"service_position":""}}])");
  std::vector<pco::PlanItem> bad;
  EXPECT_FALSE(pco::ReadPlanItems(bad, fractional, nullptr));
}

TEST(PcoRecords, OrganizationNeedsABooleanClock) {
  pco::Organization organization;
  EXPECT_FALSE(pco::ReadOrganization(
      organization,
      PcoJson(R"({"attributes":{"legacy_id":"7","secret":"s","time_zone":"Europe/Berlin","twenty_four_hour_time":null}})"),
      nullptr));
  EXPECT_EQ(organization.legacy_id, "7");
  EXPECT_EQ(organization.secret, "s");
  EXPECT_EQ(organization.time_zone, "Europe/Berlin");
  EXPECT_TRUE(pco::ReadOrganization(
      organization,
      PcoJson(R"({"attributes":{"legacy_id":"7","secret":"s","time_zone":"UTC","twenty_four_hour_time":true}})"),
      nullptr));
  EXPECT_TRUE(organization.twenty_four_hour_time);
}

class PcoServed : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAV_PCO_API_BASE", server_.Url("").c_str(), 1);
    setenv("TAV_PCO_WEB_ORIGIN", "http://services.origin.test", 1);
  }
  void TearDown() override {
    unsetenv("TAV_PCO_API_BASE");
    unsetenv("TAV_PCO_WEB_ORIGIN");
  }
  static std::string ItemsPage(int from, int to, const std::string& next) {
    std::string data, included;
    for (int i = from; i < to; ++i) {
      const std::string id = std::to_string(i);
      data += std::string(data.empty() ? "" : ",") + R"({"id":")" + id + R"(","attributes":{"length":)" + id +
              R"(,"sequence":)" + id + R"(,"service_position":"during"}})";
      included += std::string(included.empty() ? "" : ",") +
                  R"({"type":"ItemTime","attributes":{"live_start_at":null,"live_end_at":null},)"
                  R"("relationships":{"item":{"data":{"id":")" + id + R"("}},"plan_time":{"data":{"id":"p"}}}})";
    }
    std::string page = R"({"data":[)" + data + R"(],"included":[)" + included + "]";
    if (!next.empty()) page += R"(,"links":{"next":")" + next + "\"}";
    return page + "}";
  }

  tavplatform::clock::ScopedManualClock clock_;
  FeedServer server_{"{}"};
};

TEST_F(PcoServed, ItemsOverTwoPagesWithHeadersAndEscapedSegments) {
  const std::string base = "/services/v2/service_types/1%2F..%2Fx/plans/42/items?include=item_times";
  server_.SetRoutes("{" + feedtest::JsonQuoted(base) + ": {\"body\": " +
                    feedtest::JsonQuoted(ItemsPage(0, 25, server_.Url("/page2"))) + "}, \"/page2\": {\"body\": " +
                    feedtest::JsonQuoted(ItemsPage(25, 30, "")) + "}}");
  feedtest::LogCapture log;
  pco::PCOConsumer client;
  client.SetAccessToken("token-value-123");
  client.SetCookies({true, {{"session", "cookie value;1", "example.test", 0}}});
  std::vector<pco::PlanItem> items;
  ASSERT_TRUE(client.GetPlanItems(items, "1/../x", "42"));
  ASSERT_EQ(items.size(), 30u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(items[i].length, i);
    EXPECT_EQ(items[i].item_times.size(), 1u) << i;
  }
  const std::string seen = server_.Requests();
  EXPECT_NE(seen.find(R"("Authorization": "Bearer token-value-123")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("Cookie": "session=cookie%20value%3B1")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("Origin": "http://services.origin.test")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("Accept": "application/json")"), std::string::npos) << seen;
  EXPECT_EQ(server_.RequestCount(), 2u);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(PcoServed, FailuresAnd429BackOff) {
  server_.SetRoutes(R"({"/services/v2": {"status": 401, "reason": "Unauthorized", "body": "{}"},
                        "/services/v2/me/jolt_authorize": {"status": 429, "headers": {"Retry-After": "2"}}})");
  feedtest::LogCapture log;
  pco::PCOConsumer client;
  client.SetAccessToken("secret-token-xyz");
  client.SetCookies({false, {{"c", "cookie-secret-abc", "d", 0}}});
  pco::Organization organization;
  EXPECT_FALSE(client.GetOrganization(organization));
  EXPECT_NE(log.Text().find("[PCO] Web request to \"" + server_.Url("/services/v2") + "\" failed: \"Unauthorized\""),
            std::string::npos)
      << log.Text();
  pco::JoltGrant grant;
  EXPECT_FALSE(client.JoltAuthorize(grant));
  const size_t afterLimit = server_.RequestCount();
  EXPECT_EQ(afterLimit, 2u);
  EXPECT_NE(server_.Requests().find(R"("body": "{\"data\":{\"attributes\":{}}}")"), std::string::npos);
  clock_->Advance(1'999'000'000);
  EXPECT_FALSE(client.GetOrganization(organization));
  EXPECT_EQ(server_.RequestCount(), afterLimit);  // blocked: nothing reached the server
  clock_->Advance(1'000'000);
  EXPECT_FALSE(client.GetOrganization(organization));
  EXPECT_EQ(server_.RequestCount(), afterLimit + 1);
  const std::string lines = log.Text();
  for (const char* secret : {"secret-token-xyz", "cookie-secret-abc"}) EXPECT_EQ(lines.find(secret), std::string::npos);
}

TEST_F(PcoServed, SubscribeBodyAndAnEmptyAnswer) {
  server_.SetRoutes(R"({"/services/v2/me/jolt_subscribe": {"body": "{\"data\":{\"id\":\"sub\",\"attributes\":{\"wss_url\":\"ws://x\"}}}"},
                        "/services/v2/service_types/1/plans/2/live": {"status": 204}})");
  pco::PCOConsumer client;
  pco::JoltGrant grant;
  ASSERT_TRUE(client.JoltSubscribe(grant, {"", "b", "c"}));
  EXPECT_EQ(grant.id, "sub");
  EXPECT_NE(server_.Requests().find(R"(\"channels\":\"b,c\",\"cid\":\"\")"), std::string::npos) << server_.Requests();
  std::string channel = "kept";
  EXPECT_FALSE(client.GetLiveChannel(channel, "1", "2"));
  EXPECT_EQ(channel, "kept");
}

// What a server sends back reaches the log without the token or the cookies, whatever it repeats,
// and an answer nested past what the parser may take is refused with a line, not a crash.
TEST_F(PcoServed, WhatAServerSendsBackNeverLeaksASecretNorTakesTheStack) {
  const std::string echo = "Bad header Authorization: Bearer secret-token-xyz; Cookie: c=cookie%20secret; raw=cookie secret";
  std::ofstream(server_.File("deep.json")) << std::string(3'000'000, '[');
  server_.SetRoutes("{\"/services/v2\": {\"status\": 400, \"reason\": " + feedtest::JsonQuoted(echo) +
                    "}, \"/services/v2/me/jolt_authorize\": {\"body_file\": " + feedtest::JsonQuoted(server_.File("deep.json").string()) + "}}");
  feedtest::LogCapture log;
  pco::PCOConsumer client;
  client.SetAccessToken("secret-token-xyz");
  client.SetCookies({true, {{"c", "cookie secret", "d", 0}}});
  pco::Organization organization;
  EXPECT_FALSE(client.GetOrganization(organization));
  pco::JoltGrant grant;
  EXPECT_FALSE(client.JoltAuthorize(grant));
  const std::string lines = log.Text();
  for (const char* secret : {"secret-token-xyz", "cookie%20secret", "cookie secret", "cookie\\x20secret"})
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret << " in " << lines;
  EXPECT_NE(lines.find("Bearer ***; Cookie: c=***; raw=***"), std::string::npos) << lines;
  EXPECT_NE(lines.find("refused: \"nested deeper than 512 levels\""), std::string::npos) << lines;
}

// Closing the client ends a request the server never answers (its own time-out is 30 s).
TEST_F(PcoServed, CloseEndsARequestTheServerNeverAnswers) {
  server_.SetRoutes(R"({"/services/v2": {"hang": true}})");
  pco::PCOConsumer client;
  auto asked = std::async(std::launch::async, [&client] {
    pco::Organization organization;
    return client.GetOrganization(organization);
  });
  while (server_.RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  client.Close();
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "the request outlived Close";
  EXPECT_FALSE(asked.get());
  pco::Organization organization;
  EXPECT_FALSE(client.GetOrganization(organization));  // refused once closed
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// A fetcher whose requests give up after 200 ms: the client's own time-out is 30 s.
class ShortTimeOut final : public tav::IWebFetch {
 public:
  tav::WebResponse Get(const tav::WebRequest& request) override {
    tav::WebRequest shorter = request;
    shorter.timeout_ms = 200;
    return tav::PerformWebRequest(shorter);
  }
};

struct SilentEnd {
  const char* name;
  bool closes;  // Close ends the request; otherwise its time-out does
  CURLcode code;
};

class PcoUnanswered : public PcoServed, public ::testing::WithParamInterface<SilentEnd> {};

// A request that got no answer, timed out or ended by Close, logs libcurl's reason (the line gave the
// empty reason phrase of an answer that never came).
TEST_P(PcoUnanswered, TheLogLineGivesTheReason) {
  server_.SetRoutes(R"({"/services/v2": {"hang": true}})");
  feedtest::LogCapture log;
  pco::PCOConsumer client(GetParam().closes ? nullptr : std::make_shared<ShortTimeOut>());
  auto asked = std::async(std::launch::async, [&client] {
    pco::Organization organization;
    return client.GetOrganization(organization);
  });
  if (GetParam().closes) {
    while (server_.RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client.Close();
  }
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "the request outlived its end";
  EXPECT_FALSE(asked.get());
  const std::string line = "[PCO] Web request to \"" + server_.Url("/services/v2") + "\" failed: \"" +
                           curl_easy_strerror(GetParam().code) + "\"";
  EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Ends, PcoUnanswered,
                         ::testing::Values(SilentEnd{"TimedOut", false, CURLE_OPERATION_TIMEDOUT},
                                           SilentEnd{"Closed", true, CURLE_ABORTED_BY_CALLBACK}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
