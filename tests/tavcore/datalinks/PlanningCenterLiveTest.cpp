// The Planning Center client's live side against the python3-websockets stand-in: handshake headers and
// token, subscriptions, events and protocol messages, pings on the manual clock, and polling once the
// connection has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "FeedServerStandIn.h"
#include "platform/clock/Clock.h"
#include "tavcore/datalinks/PlanningCenterClient.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/JsonHelpers.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/support/InstanceDoor.h"

namespace {

class LiveStandIn {
 public:
  explicit LiveStandIn(const std::string& mode) {
    pid_ = feedtest::SpawnPython({"/usr/bin/python3", std::string(TAV_SOURCE_DIR) + "/tests/standins/pco_live.py",
                                  (scratch_ / "port").string(), (scratch_ / "log.jsonl").string(), mode, "60"});
    port_ = feedtest::AwaitPortFile(scratch_ / "port");
  }
  ~LiveStandIn() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::string Url(const std::string& path) const { return "ws://127.0.0.1:" + port_ + path; }
  std::string Log() const { return feedtest::ReadWhole(scratch_ / "log.jsonl"); }
  size_t Count(const std::string& needle) const {
    const std::string text = Log();
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
  }
  // Real time: the stand-in is another process. Bounded, so a missing line fails instead of hanging.
  bool AwaitCount(const std::string& needle, size_t count) const {
    for (int i = 0; i < 400; ++i) {
      if (Count(needle) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

 private:
  tavtest::ScratchDir scratch_;
  pid_t pid_ = -1;
  std::string port_;
};

struct LiveCalls {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<std::string, std::string>> calls;  // channel, data as JSON text
  std::vector<const tav::HostDoor*> doors;                 // the door each call's thread reaches

  pco::EventHandler Handler() {
    return [this](std::string_view channel, const rapidjson::Value& data) {
      std::lock_guard lock(mutex);
      calls.emplace_back(std::string(channel), tav::JsonToString(data));
      doors.push_back(&tav::CallingThreadsDoor());
      arrived.notify_all();
    };
  }
  bool Await(size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
  }
};

class PcoLive : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TAV_PCO_WEB_ORIGIN", "http://services.origin.test", 1); }
  void TearDown() override { unsetenv("TAV_PCO_WEB_ORIGIN"); }
  tavplatform::clock::ScopedManualClock clock_;
};

TEST_F(PcoLive, HandshakeSubscriptionsEventsAndPings) {
  LiveStandIn server("normal");
  LiveCalls calls;
  feedtest::LogCapture log;
  {
    pco::PCOConsumer client;
    client.SetEventHandler(calls.Handler());
    client.SetWebsocketURI(server.Url("/jolt"), "tok en/1");
    ASSERT_TRUE(server.AwaitCount("\"kind\": \"connect\"", 1));
    const std::string seen = server.Log();
    EXPECT_NE(seen.find(R"("path": "/jolt?token=tok%20en%2F1")"), std::string::npos) << seen;
    EXPECT_NE(seen.find(R"("Origin": "http://services.origin.test")"), std::string::npos) << seen;
    EXPECT_NE(seen.find(R"("Upgrade": "websocket")"), std::string::npos) << seen;

    client.SubscribeChannels("sub-token", {"a", "big"});
    ASSERT_TRUE(calls.Await(2));
    {
      std::lock_guard lock(calls.mutex);
      ASSERT_EQ(calls.calls.size(), 2u);  // subscribed and pong never reach the handler
      EXPECT_EQ(calls.calls[0].first, "a");
      EXPECT_EQ(calls.calls[0].second, R"({"n":1})");
      EXPECT_EQ(calls.calls[1].first, "big");
      EXPECT_EQ(calls.calls[1].second.size(), 100u * 1024 + 11);  // {"blob":"..."} whole
    }
    EXPECT_EQ(server.Count(R"(\"token\\\":\\\"sub-token\\\")"), 2u) << server.Log();

    // The first ping 10 s after the loop started, then every 48 s (activityTimeout 120).
    ASSERT_TRUE(clock_->AwaitWaitersAt(1, clock_->NowNs() + 10'000'000'000));
    clock_->Advance(10'000'000'000);
    ASSERT_TRUE(server.AwaitCount("jolt.ping", 1));
    const int64_t next = clock_->NowNs() + 48'000'000'000;
    ASSERT_TRUE(clock_->AwaitWaitersAt(1, next));
    clock_->Advance(47'000'000'000);
    ASSERT_TRUE(clock_->AwaitWaitersAt(1, next));  // still waiting for the same deadline
    EXPECT_EQ(server.Count("jolt.ping"), 1u);
    clock_->Advance(1'000'000'000);
    ASSERT_TRUE(server.AwaitCount("jolt.ping", 2));
  }
  EXPECT_EQ(log.Text().find("tok"), std::string::npos) << log.Text();
}

TEST_F(PcoLive, AClosedConnectionFallsBackToPolling) {
  LiveStandIn server("close");
  LiveCalls calls;
  feedtest::LogCapture log;
  pco::PCOConsumer client;
  client.SetEventHandler(calls.Handler());
  client.SetWebsocketURI(server.Url("/jolt"), "secret-live-token");
  client.SubscribeChannels("t", {"a"});
  ASSERT_TRUE(calls.Await(1));
  // The loss is logged once, and the 5 s timer takes over.
  for (int i = 0; i < 400 && log.Text().find("ended") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(clock_->AwaitWaitersAt(1, clock_->NowNs() + 5'000'000'000));
  clock_->Advance(5'000'000'000);
  ASSERT_TRUE(calls.Await(2));
  {
    std::lock_guard lock(calls.mutex);
    EXPECT_EQ(calls.calls[1].first, "");
    EXPECT_EQ(calls.calls[1].second, "null");
  }
  EXPECT_EQ(log.Text().find("secret-live-token"), std::string::npos);
}

// Two instances' doors, the newer one current. The earlier instance's client hears its events, the loss
// of its connection and its polling on threads that reach the earlier instance's host; then a client of
// the newer instance polls for the newer one.
TEST_F(PcoLive, ItsThreadsWorkForTheInstanceThatStartedThem) {
  tav::test::TwoInstanceDoors doors;
  auto& [earlier, newer] = doors;
  LiveStandIn server("close");
  LiveCalls calls;
  {
    pco::PCOConsumer client;
    {
      const tav::HostDoorBinding binding(&earlier.door);
      client.SetEventHandler(calls.Handler());
      client.SetWebsocketURI(server.Url("/jolt"), "live-token");
      client.SubscribeChannels("t", {"a"});
    }
    ASSERT_TRUE(calls.Await(1));
    for (int i = 0; i < 400 && earlier.Logged("The live connection ended") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(clock_->AwaitWaitersAt(1, clock_->NowNs() + 5'000'000'000));
    clock_->Advance(5'000'000'000);
    ASSERT_TRUE(calls.Await(2));
  }
  EXPECT_EQ(earlier.Logged("[PCO] The live connection ended; polling every 5 seconds"), 1u);
  EXPECT_EQ(newer.Lines(), std::vector<std::string>{});
  {
    pco::PCOConsumer client;
    const tav::HostDoorBinding binding(&newer.door);
    client.SetEventHandler(calls.Handler());
    client.SetUpdateTimer(5);
    ASSERT_TRUE(clock_->AwaitWaitersAt(1, clock_->NowNs() + 5'000'000'000));
    clock_->Advance(5'000'000'000);
    ASSERT_TRUE(calls.Await(3));
  }
  std::lock_guard lock(calls.mutex);
  EXPECT_EQ(calls.doors, (std::vector<const tav::HostDoor*>{&earlier.door, &earlier.door, &newer.door}));
}

TEST_F(PcoLive, ARefusedHandshakeKeepsARunningTimer) {
  LiveCalls calls;
  feedtest::LogCapture log;
  pco::PCOConsumer client;
  client.SetEventHandler(calls.Handler());
  client.SetUpdateTimer(5);
  client.SetWebsocketURI("ws://127.0.0.1:9/jolt", "never-logged");
  EXPECT_NE(log.Text().find("[PCO] Error initializing websocket connection"), std::string::npos);
  EXPECT_EQ(log.Text().find("never-logged"), std::string::npos);
  ASSERT_TRUE(clock_->AwaitWaitersAt(1, clock_->NowNs() + 5'000'000'000));
  clock_->Advance(5'000'000'000);
  ASSERT_TRUE(calls.Await(1));
}

}  // namespace
