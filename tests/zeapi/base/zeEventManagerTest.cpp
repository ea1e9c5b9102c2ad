#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "zeapi/base/zeEventManager.h"

namespace {

// Every firing, as text, in order.
std::vector<std::string> g_fired;

void OnTime(const void*, const void* ctx, int32_t layer, int32_t index, double time) {
  g_fired.push_back("time " + std::to_string(time) + " " + std::to_string(layer) + "/" +
                    std::to_string(index) + (ctx ? " ctx" : ""));
}
void OnInterval(const void*, const void*, int32_t, int32_t, double interval, double trigger) {
  g_fired.push_back("interval " + std::to_string(interval) + " at " + std::to_string(trigger));
}
void OnPlain(const void*, const void*, int32_t, int32_t, double) {}
void OnEnd(const void*, const void*, int32_t layer, int32_t) {
  g_fired.push_back("end " + std::to_string(layer));
}
void OnLoop(const void*, const void*, int32_t layer, int32_t, int32_t value) {
  g_fired.push_back("loop " + std::to_string(layer) + " " + std::to_string(value));
}
void OnStatus(const void*, const void*, int32_t, int32_t, const _transportStatus* status) {
  g_fired.push_back(status ? "status" : "status null");
}

zeBaseEvent Event(zeBaseEvent::EventType type, void* callback, double value, double interval = 0,
                  const void* observer = nullptr, int32_t layer = 0, const void* context = nullptr) {
  zeBaseEvent e;
  e.type = type;
  e.callback = callback;
  e.value.time = value;
  e.interval = interval;
  e.observer = observer;
  e.layer = layer;
  e.context = context;
  return e;
}

class zeEventManagerTest : public testing::Test {
 protected:
  void SetUp() override { g_fired.clear(); }
  zeEventManager manager;
};

TEST_F(zeEventManagerTest, InterestingTimeFiresInsideItsWindowOnly) {
  manager.AddEvent(Event(zeBaseEvent::kInterestingTime, reinterpret_cast<void*>(&OnTime), 5.0));
  manager.ProcessTime(4.9, 60);
  manager.ProcessTime(5.2, 60);
  EXPECT_TRUE(g_fired.empty());
  EXPECT_EQ(manager.GetCount(), 1u);
  manager.ProcessTime(5.05, 60);
  EXPECT_EQ(g_fired, std::vector<std::string>{"time 5.000000 0/0"});
  EXPECT_EQ(manager.GetCount(), 0u);
}

TEST_F(zeEventManagerTest, IntervalSchedulesThenFiresOncePerCall) {
  manager.AddEvent(Event(zeBaseEvent::kTimeInterval, reinterpret_cast<void*>(&OnInterval), -1, 2));
  for (double t : {10.0, 11.0, 12.0, 13.0}) manager.ProcessTime(t, 60);
  EXPECT_EQ(g_fired, std::vector<std::string>{"interval 2.000000 at 12.000000"});
  g_fired.clear();
  manager.ProcessTime(20, 60);  // a jump forward catches up one interval per call
  manager.ProcessTime(20, 60);
  EXPECT_EQ(g_fired.size(), 2u);
  EXPECT_EQ(manager.GetCount(), 1u);
}

TEST_F(zeEventManagerTest, MediaWillEndAndInvalidDuration) {
  LogCapture log;
  manager.AddEvent(Event(zeBaseEvent::kMediaWillEnd, reinterpret_cast<void*>(&OnEnd), -1, 3, nullptr, 2));
  manager.ProcessTime(0, 60);
  manager.ProcessTime(56.9, 60);
  EXPECT_TRUE(g_fired.empty());
  manager.ProcessTime(57, 60);
  EXPECT_EQ(g_fired, std::vector<std::string>{"end 2"});
  EXPECT_EQ(manager.GetCount(), 0u);

  manager.AddEvent(Event(zeBaseEvent::kMediaWillEnd, reinterpret_cast<void*>(&OnEnd), -1, 3));
  manager.ProcessTime(0, -1);
  manager.ProcessTime(1, -1);
  EXPECT_EQ(log.Count(3, "): invalid playbackDuration: -1.000000"), 2u);
  EXPECT_EQ(log.Count(3, "ZE_ASSERT void zeEventManager::ProcessTime(double, double)"), 2u);
  EXPECT_EQ(manager.GetCount(), 1u);
  EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(zeEventManagerTest, StatusUpdatesFireTheirTypeOnly) {
  int status = 0;
  manager.AddEvent(Event(zeBaseEvent::kMediaDidLoop, reinterpret_cast<void*>(&OnLoop), 0, 0, nullptr, 1));
  manager.AddEvent(Event(zeBaseEvent::kMediaDidEnd, reinterpret_cast<void*>(&OnEnd), 0, 0, nullptr, 2));
  manager.AddEvent(Event(zeBaseEvent::kMediaDidLoop, reinterpret_cast<void*>(&OnLoop), 0, 0, nullptr, 3));
  manager.AddEvent(Event(zeBaseEvent::kTransportStatus, reinterpret_cast<void*>(&OnStatus), 0));
  manager.AddEvent(Event(zeBaseEvent::kMediaDidEnd, nullptr, 0));  // no callback: never calls anything
  manager.UpdateEvent(zeBaseEvent::kMediaDidLoop, 3, nullptr);
  EXPECT_EQ(g_fired, (std::vector<std::string>{"loop 1 3", "loop 3 3"}));
  manager.UpdateEvent(zeBaseEvent::kMediaDidEnd, 0, nullptr);
  manager.UpdateEvent(zeBaseEvent::kTransportStatus, 0, reinterpret_cast<const _transportStatus*>(&status));
  EXPECT_EQ(g_fired, (std::vector<std::string>{"loop 1 3", "loop 3 3", "end 2", "status"}));
  EXPECT_EQ(manager.GetCount(), 3u);
}

TEST_F(zeEventManagerTest, RemovalByObserverTypeAndRecord) {
  int a = 0, b = 0, ctx = 0;
  auto cb = reinterpret_cast<void*>(&OnPlain);
  manager.AddEvent(Event(zeBaseEvent::kTransportStatus, cb, 0, 0, &a));
  manager.AddEvent(Event(zeBaseEvent::kTransportStatus, cb, 0, 0, &b, 1));
  manager.AddEvent(Event(zeBaseEvent::kMediaDidEnd, cb, 0, 0, &a));
  manager.AddEvent(Event(zeBaseEvent::kMediaDidEnd, cb, 0, 0, &b, 2, &ctx));
  EXPECT_EQ(manager.RemoveEventsWithObject(&a), 0);
  EXPECT_EQ(manager.GetCount(), 2u);
  EXPECT_TRUE(manager.HasEvent(Event(zeBaseEvent::kMediaDidEnd, cb, 99, 7, &b, 2, &ctx)));  // value ignored
  EXPECT_FALSE(manager.RemoveEvents(zeBaseEvent::kMediaDidEnd, &a));
  EXPECT_TRUE(manager.RemoveEvents(zeBaseEvent::kTransportStatus, nullptr));
  EXPECT_FALSE(manager.RemoveEvents(zeBaseEvent::kTransportStatus, nullptr));
  manager.RemoveEvent(Event(zeBaseEvent::kMediaDidEnd, cb, 0, 0, &b, 2, &ctx));
  EXPECT_EQ(manager.RemoveAllEvents(), 0);
}

}  // namespace
