// The consent gate, with the recorder offline so that what it was given lands in its cache file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tavcore/analytics/AnalyticManager.h"
#include "tavcore/analytics/AnalyticsRecorder.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/ReportRecorder.h"
#include "support/ScratchDir.h"

namespace {

class Gate : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LOCALAPPDATA", scratch.path().c_str(), 1);
    setenv("TAV_ANALYTICS_HOST", "collector.test", 1);
    setenv("TAV_ANALYTICS_TOKEN", "tok", 1);
    tav::analytics::SetUploadTarget({"", "collector.test:443:127.0.0.1:1", "", 2000});
  }
  void TearDown() override {
    unsetenv("LOCALAPPDATA");
    unsetenv("TAV_ANALYTICS_HOST");
    unsetenv("TAV_ANALYTICS_TOKEN");
    tav::analytics::SetUploadTarget({});
  }
  std::filesystem::path Cache() const { return scratch / "Brenhollow/Tavimo/Analytics/cached_events.txt"; }
  std::string CacheText() const {
    std::ifstream in(Cache(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bh::data::Preferences Analytics(bool on) {
    bh::data::Preferences preferences;
    preferences.mutable_general()->set_analytics(on);
    return preferences;
  }
  tavtest::ScratchDir scratch;
  std::shared_ptr<tav::test::ManualLoopClock> clock = std::make_shared<tav::test::ManualLoopClock>();
};

TEST_F(Gate, HeldRecordsGoOutInArrivalOrderOnceAnalyticsIsOn) {
  AnalyticManager manager(clock);
  AnalyticManager::PostEvent("a");
  AnalyticManager::PostEvent("b");
  manager.WaitIdle();
  EXPECT_FALSE(std::filesystem::exists(Cache()));  // nothing leaves before consent
  manager.OnPreferencesChanged(Analytics(true));
  manager.WaitIdle();
  AnalyticManager::PostEvent("c");
  manager.WaitIdle();
  EXPECT_EQ(CacheText(), "a\nb\nc\n");
}

TEST_F(Gate, OffDropsAndASecondValueStartsNoSecondFlush) {
  AnalyticManager manager(clock);
  AnalyticManager::PostEvent("held");
  manager.OnPreferencesChanged(Analytics(false));
  manager.WaitIdle();
  AnalyticManager::PostEvent("dropped");
  manager.OnPreferencesChanged(Analytics(true));
  manager.WaitIdle();
  AnalyticManager::PostEvent("sent");
  manager.WaitIdle();
  EXPECT_EQ(CacheText(), "sent\n");
}

TEST_F(Gate, WithoutPreferencesTheStoresValueAppliesAfterThirtySeconds) {
  AnalyticManager manager(clock);
  AnalyticManager::PostEvent("held");
  clock->Advance(29'000'000'000);
  manager.WaitIdle();
  AnalyticManager::PostEvent("still held");
  clock->Advance(1'000'000'000);  // the store holds no General section: off
  manager.WaitIdle();
  manager.WaitIdle();
  AnalyticManager::PostEvent("dropped");
  manager.WaitIdle();
  EXPECT_FALSE(std::filesystem::exists(Cache()));
}

TEST_F(Gate, WithoutAManagerARecordIsReportedAndDropped) {
  tav::test::ReportRecorder reports;
  AnalyticManager::PostEvent("nobody");
  EXPECT_TRUE(reports.SawHandledException("AnalyticManager object does not exist.... Event will not POST!"));
}

}  // namespace
