// The Planning Center countdown: the value table, colours, fills and status line from a client double,
// the host's token round trip, and times formatted as python3-icu formats the organization's skeleton.
#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "FeedServerStandIn.h"
#include "LinkTestSupport.h"
#include "support/Command.h"
#include "tavcore/datalinks/PlanningCenterResolver.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/text/model/TextFill.h"

namespace {

constexpr pco::Ticks kSec = pco::kTicksPerSecond;
constexpr pco::Ticks kMin = 60 * kSec;
constexpr pco::Ticks kHour = 60 * kMin;
constexpr pco::Ticks kStart = 17'044'488'000'000'000;  // 2024-01-05T10:00:00Z

// Answers from fixed records and remembers what it was handed.
class PlanDouble final : public pco::IPCOConsumer {
 public:
  std::vector<pco::PlanTime> times;
  std::vector<pco::PlanItem> items;
  std::optional<pco::Organization> organization;
  bool itemsFailOnce = false;
  std::mutex mutex;
  pco::Cookies cookies;
  std::vector<std::string> tokens;
  int timers = 0;
  pco::EventHandler handler;
  int planTimesAsked = 0;
  bool holdPlanTimes = false;  // a refresh waits in GetPlanTimes until it is let go
  bool held = false;
  std::condition_variable changed;

  void Release() {
    std::lock_guard lock(mutex);
    holdPlanTimes = false;
    changed.notify_all();
  }
  template <typename Predicate>
  bool AwaitState(Predicate predicate) {  // hang guard: far beyond what the work needs
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return predicate(); });
  }

  void SetCookies(const pco::Cookies& c) override {
    std::lock_guard lock(mutex);
    cookies = c;
  }
  void SetAccessToken(std::string_view token) override {
    std::lock_guard lock(mutex);
    tokens.emplace_back(token);
  }
  bool GetPlanTimes(std::vector<pco::PlanTime>& out, std::string_view, std::string_view) override {
    std::unique_lock lock(mutex);
    ++planTimesAsked;
    held = holdPlanTimes;
    changed.notify_all();
    changed.wait(lock, [this] { return !holdPlanTimes; });
    held = false;
    out = times;
    changed.notify_all();
    return true;
  }
  bool GetLiveChannel(std::string& out, std::string_view, std::string_view) override {
    out = "plan_channel";
    return true;
  }
  bool GetPlanItems(std::vector<pco::PlanItem>& out, std::string_view, std::string_view) override {
    std::lock_guard lock(mutex);
    if (itemsFailOnce) {
      itemsFailOnce = false;
      return false;
    }
    out = items;
    return true;
  }
  bool GetOrganization(pco::Organization& out) override {
    if (!organization) return false;
    out = *organization;
    return true;
  }
  bool JoltAuthorize(pco::JoltGrant&) override { return false; }
  bool JoltSubscribe(pco::JoltGrant&, const std::vector<std::string>&) override { return false; }
  void SetWebsocketURI(std::string_view, std::string_view) override {}
  void SetUpdateTimer(int64_t) override { ++timers; }
  void SetEventHandler(pco::EventHandler h) override {
    std::lock_guard lock(mutex);
    handler = std::move(h);
  }
  void Fire() {
    pco::EventHandler h;
    {
      std::lock_guard lock(mutex);
      h = handler;
    }
    const rapidjson::Value null;
    if (h) h("plan_channel", null);
  }
  void SubscribeChannels(std::string_view, const std::vector<std::string>&) override {}
};

class FixedNowResolver final : public tav::PlanningCenterDataLinkResolver {
 public:
  using PlanningCenterDataLinkResolver::PlanningCenterDataLinkResolver;
  pco::Ticks now = kStart;
  pco::Ticks Now() const override { return now; }
};

std::string DefaultZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

pco::PlanTime PlanTimeAt(pco::Ticks start, pco::Ticks end) {
  pco::PlanTime time;
  time.id = "p";
  time.time_type = "service";
  time.starts_at = start;
  time.ends_at = end;
  return time;
}

pco::PlanItem Item(const std::string& id, int64_t length, int32_t sequence, std::optional<pco::Ticks> liveStart,
                   std::optional<pco::Ticks> liveEnd) {
  pco::PlanItem item;
  item.id = id;
  item.length = length;
  item.sequence = sequence;
  item.item_times.push_back({liveStart, liveEnd, id, "p"});
  return item;
}

tav::DataLink LiveLink(int theme, int type) {
  tav::DataLink link;
  link.mutable_pco_live()->set_theme(static_cast<bh::data::Slide_Element_DataLink_PCOLive::Theme>(theme));
  link.mutable_pco_live()->set_countdown_type(
      static_cast<bh::data::Slide_Element_DataLink_PCOLive::CountdownType>(type));
  return link;
}

struct Shown {
  bool selected = false;
  std::string text;
  size_t paragraphs = 0;
  std::optional<bhtext::Color> color;
};

Shown Resolve(FixedNowResolver& resolver, const tav::DataLink& link) {
  auto document = linktest::Document();
  tav::DataLinkContext context;
  context.size.set_width(800);
  context.size.set_height(300);
  Shown shown;
  shown.selected = resolver.ResolveTextInContext(link, document, context);
  shown.text = linktest::PlainText(*document);
  shown.paragraphs = document->GetParagraphCount();
  if (auto fill = std::dynamic_pointer_cast<bhtext::SolidTextFill>(linktest::FirstRun(*document).GetFill()))
    shown.color = fill->GetColor();
  return shown;
}

void Plan(FixedNowResolver& resolver) {
  bh::data::PCOData data;
  data.set_service_type_id("1");
  data.set_plan_id("2");
  resolver.DataUpdated(data);
}

// An answering host for the token requests.
struct TokenHost {
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
  explicit TokenHost(std::vector<bh::data::WebFillTokenAndCookies_Cookie> cookies = {}) {
    tav::SetHostRequestSender([cookies, asked = asked](bh::data::SendDataResponse& request,
                                                      tav::HostAnswerHandler handler) {
      ++*asked;
      request.set_message_id(5);
      bh::data::SendData answer;
      answer.set_message_id(5);
      auto* given = answer.mutable_webfill_token_and_cookies();
      given->set_token(request.request_webfill_token_and_cookies().refresh_first() ? "renewed" : "first");
      for (const auto& c : cookies) *given->add_cookies() = c;
      handler(answer);
    });
  }
  ~TokenHost() { tav::SetHostRequestSender(nullptr); }
};

TEST(PcoCountdown, ValueTable) {
  TokenHost host;
  struct Case {
    const char* name;
    pco::Ticks now;
    int type;
    std::vector<pco::PlanItem> items;
    std::optional<pco::Ticks> liveStart, liveEnd;
    const char* text;
    bool red;
  };
  const pco::Ticks end = kStart + kHour;
  const std::vector<Case> cases = {
      {"90 minutes before", kStart - 90 * kMin, 0, {}, {}, {}, "1:30:00", false},
      {"10 minutes before", kStart - 10 * kMin, 0, {}, {}, {}, "10:00", false},
      {"40 hours before", kStart - 40 * kHour, 0, {}, {}, {}, "2 days", false},
      {"60 days before", kStart - 60 * 24 * kHour, 0, {}, {}, {}, "2 months", false},
      {"400 days before", kStart - 400 * 24 * kHour, 0, {}, {}, {}, "1 years", false},
      {"at the start", kStart, 0, {}, {}, {}, "0:00", false},
      {"75 minutes over the item", kStart + 80 * kMin, 0, {Item("a", 300, 1, kStart, {})}, kStart, {}, "-75:00", true},
      // 3 minutes behind (the next item no longer fits), 5 minutes left of this one.
      {"behind, item on time", kStart + 40 * kMin, 1,
       {Item("a", 25 * 60, 1, kStart + 20 * kMin, {}), Item("b", 18 * 60, 2, {}, {})}, kStart, {}, "2:00", false},
      {"fits, item on time", kStart + 40 * kMin, 1, {Item("a", 25 * 60, 1, kStart + 20 * kMin, {})}, kStart, {},
       "5:00", false},
      {"service end", kStart + 40 * kMin, 2, {Item("a", 25 * 60, 1, kStart + 20 * kMin, {})}, kStart, {}, "20:00",
       false},
      {"ended 4 minutes early", kStart + 2 * kHour, 0, {Item("a", 60, 1, kStart, kStart + kMin)}, kStart,
       end - 4 * kMin, "4:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = std::make_shared<PlanDouble>();
    pco::PlanTime time = PlanTimeAt(kStart, end);
    time.live_starts_at = c.liveStart;
    time.live_ends_at = c.liveEnd;
    client->times = {time};
    client->items = c.items;
    FixedNowResolver resolver(client);
    resolver.now = c.now;
    Plan(resolver);
    for (int theme : {0, 1}) {
      const Shown shown = Resolve(resolver, LiveLink(theme, c.type));
      ASSERT_TRUE(shown.selected);
      EXPECT_EQ(shown.text, c.text);
      EXPECT_EQ(shown.paragraphs, 1u);  // no organization, no status line
      ASSERT_TRUE(shown.color);
      const double expected = c.red ? 219 / 255.0 : (theme == 0 ? 30 / 255.0 : 240 / 255.0);
      EXPECT_NEAR(shown.color->red, expected, 1e-6);
    }
    EXPECT_EQ(client->timers, 1);  // no websocket grant: polling
  }
}

TEST(PcoCountdown, StatusLineTimesEqualPyIcu) {
  TokenHost host;
  struct Case {
    bool twentyFour;
    const char* zone;
  };
  for (const Case& c : {Case{false, "Europe/Berlin"}, Case{true, "America/New_York"}}) {
    auto client = std::make_shared<PlanDouble>();
    pco::PlanTime time = PlanTimeAt(kStart, kStart + kHour);
    time.live_starts_at = kStart;
    time.live_ends_at = kStart + 56 * kMin;
    client->times = {time};
    client->items = {Item("a", 60, 1, kStart, kStart + kMin)};
    client->organization = pco::Organization{"7", "s", c.zone, c.twentyFour};
    FixedNowResolver resolver(client);
    resolver.now = kStart + 2 * kHour;
    Plan(resolver);
    const Shown shown = Resolve(resolver, LiveLink(1, 0));
    const std::string reference = tavtest::RunChecked(
        "/usr/bin/python3 -c \"import icu\ng = icu.DateTimePatternGenerator.createInstance(icu.Locale.getEnglish())\n"
        "f = icu.SimpleDateFormat(g.getBestPattern('" + std::string(c.twentyFour ? "Hmm" : "hmm") +
        "'), icu.Locale.getEnglish())\nf.setTimeZone(icu.TimeZone.createTimeZone('" + c.zone +
        "'))\nprint(f.format(" + std::to_string((kStart + 56 * kMin) / kSec) + ".0), end='')\"");
    std::string text = shown.text;
    for (auto& ch : text)
      if (ch == '\r') ch = '\n';
    EXPECT_EQ(text, "4:00\nservice ended at " + reference) << c.zone;
    EXPECT_EQ(shown.paragraphs, 2u);
  }
}

TEST(PcoCountdown, BehindAheadAndOnTime) {
  TokenHost host;
  const std::string zone = DefaultZone();
  struct Case {
    int64_t itemSeconds;
    const char* words;
  };
  for (const Case& c : {Case{3600, "on time"}, Case{3600 + 180, "3m behind"}, Case{3600 - 300, "5m ahead"}}) {
    auto client = std::make_shared<PlanDouble>();
    client->times = {PlanTimeAt(kStart, kStart + kHour)};
    client->items = {Item("a", c.itemSeconds, 1, {}, {})};
    client->organization = pco::Organization{"7", "s", zone, true};
    FixedNowResolver resolver(client);
    resolver.now = kStart - 10 * kMin;
    Plan(resolver);
    const Shown shown = Resolve(resolver, LiveLink(0, 0));
    EXPECT_NE(shown.text.find(std::string("service should end ") + c.words + " at "), std::string::npos) << shown.text;
    EXPECT_EQ(shown.text.substr(0, 5), "10:00");  // the organization's zone is the computer's: no shift
  }
}

TEST(PcoResolver, PlanChoiceFillsCookiesAndClearing) {
  const uint64_t past = static_cast<uint64_t>(kStart / kSec - 1);
  const uint64_t future = static_cast<uint64_t>(kStart / kSec + 3600);
  bh::data::WebFillTokenAndCookies_Cookie old, fresh;
  old.set_name("old");
  old.set_expiry(past);
  fresh.set_name("fresh");
  fresh.set_value("v");
  fresh.set_domain("d");
  fresh.set_expiry(future);
  TokenHost host({old, fresh});
  auto client = std::make_shared<PlanDouble>();
  pco::PlanTime rehearsal = PlanTimeAt(kStart + 2 * kHour, kStart + 3 * kHour);
  rehearsal.time_type = "rehearsal";
  pco::PlanTime earlyLive = PlanTimeAt(kStart, kStart + kHour);
  earlyLive.live_starts_at = kStart;
  pco::PlanTime lateLive = PlanTimeAt(kStart + kHour, kStart + 2 * kHour);
  lateLive.live_starts_at = kStart + kHour;
  client->times = {rehearsal, lateLive, earlyLive};
  FixedNowResolver resolver(client);
  resolver.now = kStart;
  Plan(resolver);
  // Two live services, none ended: the latest live start.
  EXPECT_EQ(Resolve(resolver, LiveLink(0, 0)).text, "1:00:00");
  ASSERT_EQ(client->cookies.list.size(), 1u);
  EXPECT_EQ(client->cookies.list[0].name, "fresh");
  EXPECT_EQ(client->tokens.front(), "first");
  // No live service: the latest start of any type.
  client->times = {PlanTimeAt(kStart, kStart + kHour), rehearsal};
  Plan(resolver);
  EXPECT_EQ(Resolve(resolver, LiveLink(0, 0)).text, "2:00:00");
  // A failed read of the items makes the caller ask for a renewed token once.
  client->itemsFailOnce = true;
  Plan(resolver);
  EXPECT_EQ(client->tokens.back(), "renewed");
  bh::data::Graphics_Fill fill;
  EXPECT_TRUE(resolver.ResolveFill(LiveLink(0, 0), fill));
  EXPECT_FLOAT_EQ(fill.color().blue(), 0.92f);
  EXPECT_TRUE(resolver.ResolveFill(LiveLink(1, 0), fill));
  EXPECT_FLOAT_EQ(fill.color().red(), 0.075f);
  resolver.ResolvePlaceholderFill(LiveLink(1, 0), fill);
  EXPECT_FLOAT_EQ(fill.color().red(), 0.0f);
  EXPECT_FLOAT_EQ(fill.color().alpha(), 1.0f);
  // Plan data without a plan id clears the plan.
  bh::data::PCOData none;
  none.set_service_type_id("1");
  resolver.DataUpdated(none);
  EXPECT_FALSE(Resolve(resolver, LiveLink(0, 0)).selected);
  EXPECT_EQ(Resolve(resolver, LiveLink(0, 0)).text, "");
}

// Live events only ask for a refresh: those that arrive while one runs cost one more refresh, and the
// host's token is reused until a refresh fails.
TEST(PcoResolver, EventsDuringARefreshAreCoalescedAndTheTokenReused) {
  TokenHost host;
  auto client = std::make_shared<PlanDouble>();
  client->times = {PlanTimeAt(kStart, kStart + kHour)};
  FixedNowResolver resolver(client);
  Plan(resolver);
  ASSERT_EQ(*host.asked, 1);
  ASSERT_EQ(client->planTimesAsked, 1);
  {
    std::lock_guard lock(client->mutex);
    client->holdPlanTimes = true;
  }
  client->Fire();
  ASSERT_TRUE(client->AwaitState([&] { return client->held; }));
  for (int i = 0; i < 100; ++i) client->Fire();
  client->Release();
  ASSERT_TRUE(client->AwaitState([&] { return client->planTimesAsked == 3 && !client->held; }));
  EXPECT_EQ(*host.asked, 1) << "events reuse the token";
  // A refresh that fails asks the host again, once without and once with a renewal first.
  {
    std::lock_guard lock(client->mutex);
    client->itemsFailOnce = true;
  }
  client->Fire();
  ASSERT_TRUE(client->AwaitState([&] { return client->tokens.size() == 2; }));
  EXPECT_EQ(client->tokens.back(), "first");
  EXPECT_EQ(*host.asked, 2);
}

// A Planning Center that never answers does not hold the shut-down (each request may wait 30 s).
TEST(PcoResolver, DestroyEndsRequestsTheServiceNeverAnswers) {
  feedtest::FeedServer server(R"({"*": {"hang": true}})");
  setenv("TAV_PCO_API_BASE", server.Url("").c_str(), 1);
  TokenHost host;
  auto resolver = std::make_unique<tav::PlanningCenterDataLinkResolver>();
  bh::data::PCOData data;
  data.set_service_type_id("1");
  data.set_plan_id("2");
  ::RuntimeStateStore::Instance().pco_data.Set(data);
  while (server.RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto destroyed = std::async(std::launch::async, [&resolver] { resolver.reset(); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "destroy waited on the server";
  destroyed.wait();
  unsetenv("TAV_PCO_API_BASE");
  ::RuntimeStateStore::Instance().pco_data.Set(bh::data::PCOData());
}

}  // namespace
