// The consent gate, with the recorder offline so that what it was given lands in its cache file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "preferences.pb.h"
#include "tavcore/analytics/AnalyticManager.h"
#include "tavcore/analytics/AnalyticsRecorder.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/ReportRecorder.h"
#include "support/ScratchDir.h"
#include "CollectorStandIn.h"

namespace {

class Gate : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LOCALAPPDATA", scratch.path().c_str(), 1);
    setenv("TAV_ANALYTICS_HOST", "collector.test", 1);
    setenv("TAV_ANALYTICS_TOKEN", "tok", 1);
    tav::analytics::SetUploadsAborted(false);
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

// The upload time-out is far beyond this test's own (ctest) time-out: only aborting the upload in
// flight lets destruction end, and the record behind it must still reach the cache.
TEST_F(Gate, DestructionDuringAHangingUploadEndsWithTheRecordsCached) {
  tavtest::ScratchDir stand_in_dir;
  tavtest::Collector collector(stand_in_dir, "hang");
  tav::analytics::SetUploadTarget(collector.Target(600'000));
  {
    AnalyticManager manager(clock);
    manager.OnPreferencesChanged(Analytics(true));
    manager.WaitIdle();
    AnalyticManager::PostEvent("first");
    AnalyticManager::PostEvent("second");
    for (int i = 0; i < 400 && collector.Requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));  // until the stand-in holds the upload
    ASSERT_NE(collector.Requests(), "");
  }
  EXPECT_EQ(CacheText(), "first\nsecond\n");
}

// A core kept after a failed shut-down may let its manager go while a newer core's lives: the
// upload switch is process-wide, and the older one must leave the newer one's uploads alone.
TEST_F(Gate, AnOlderManagerThatGoesLeavesTheNewerOnesUploadsGoing) {
  tavtest::ScratchDir stand_in_dir;
  tavtest::Collector collector(stand_in_dir, "200");
  tav::analytics::SetUploadTarget(collector.Target(60'000));
  tav::test::ReportRecorder reports;  // the second manager's construction is reported
  auto older = std::make_unique<AnalyticManager>(clock);
  AnalyticManager newer(clock);
  older.reset();
  newer.OnPreferencesChanged(Analytics(true));
  AnalyticManager::PostEvent("after the older one went");
  newer.WaitIdle();
  EXPECT_NE(collector.Requests().find("after the older one went"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Cache()) && CacheText().find("after the older one went") != std::string::npos);
}

// Every way an upload can fail, and a recorder that cannot be made, with a token nobody may see.
TEST_F(Gate, TheTokenIsNeverLoggedReportedOrPrinted) {
  const std::string token = "tok-5ec2e7-not-for-logs";
  setenv("TAV_ANALYTICS_TOKEN", token.c_str(), 1);
  tav::test::LogRecorder log;
  tav::test::ReportRecorder reports;
  tavtest::ScratchDir stand_in_dir;
  tavtest::Collector failing(stand_in_dir, "500");
  auto untrusted = failing.Target();
  untrusted.ca_file = "/dev/null";
  const tav::analytics::UploadTarget targets[] = {
      {"", "collector.test:443:127.0.0.1:1", "", 2000}, failing.Target(), untrusted};
  testing::internal::CaptureStderr();
  for (const auto& target : targets) {
    tav::analytics::SetUploadTarget(target);
    AnalyticManager manager(clock);
    manager.OnPreferencesChanged(Analytics(true));
    AnalyticManager::PostEvent("record");
    manager.WaitIdle();
  }
  setenv("TAV_ANALYTICS_HOST", "", 1);
  {
    AnalyticManager manager(clock);
    manager.OnPreferencesChanged(Analytics(true));
    AnalyticManager::PostEvent("record");
    manager.WaitIdle();
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(failing.Requests().find(token), std::string::npos);  // it was in use
  EXPECT_EQ(errors.find(token), std::string::npos) << errors;
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
  for (const std::string& text : reports.Messages()) EXPECT_EQ(text.find(token), std::string::npos) << text;
  EXPECT_TRUE(reports.SawHandledException("AnalyticManager: Creation of analyticsRecorder failed."));
}

TEST_F(Gate, WithoutAManagerARecordIsReportedAndDropped) {
  tav::test::ReportRecorder reports;
  AnalyticManager::PostEvent("nobody");
  EXPECT_TRUE(reports.SawHandledException("AnalyticManager object does not exist.... Event will not POST!"));
}

}  // namespace
