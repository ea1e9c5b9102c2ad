// The recorder against an HTTPS stand-in of the log collection service on 127.0.0.1: what goes
// on the wire, and which replies keep the text in the cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tavcore/analytics/AnalyticsRecorder.h"
#include "CollectorStandIn.h"

namespace {

using tav::analytics::AnalyticsRecorder;
using tavtest::Collector;
using tavtest::Read;

void NoReset() {}

class Upload : public ::testing::Test {
 protected:
  void SetUp() override { tav::analytics::SetUploadsAborted(false); }
  void TearDown() override { tav::analytics::SetUploadTarget({}); }
  tavtest::ScratchDir scratch;
  tavtest::ScratchDir cache;
};

TEST_F(Upload, OnePostPerRecordWithTheHeadersAndTheExactBody) {
  Collector collector(scratch, "200");
  tav::analytics::SetUploadTarget(collector.Target());
  AnalyticsRecorder recorder(cache.path().string(), 1000, "Splunk tok", NoReset);
  recorder.RecordEvent("{\"event\":1}");
  EXPECT_FALSE(std::filesystem::exists(cache / "cached_events.txt"));
  const std::string log = collector.Requests();
  EXPECT_NE(log.find("\"path\": \"/services/collector/raw\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"Content-Type\": \"application/json\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"Authorization\": \"Splunk tok\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"body\": \"{\\\"event\\\":1}\""), std::string::npos) << log;
}

TEST_F(Upload, AServerFailureOrAHangKeepsTheText) {
  for (const char* status : {"500", "hang"}) {
    SCOPED_TRACE(status);
    tavtest::ScratchDir here, folder;
    Collector collector(here, status);
    tav::analytics::SetUploadTarget(collector.Target(1500));
    AnalyticsRecorder recorder(folder.path().string(), 1000, "Splunk tok", NoReset);
    recorder.RecordEvent("one");
    EXPECT_EQ(Read(folder / "cached_events.txt"), "one\n");
  }
}

TEST_F(Upload, AnUntrustedCertificateKeepsTheText) {
  Collector collector(scratch, "200");
  auto target = collector.Target();
  target.ca_file = "/dev/null";
  tav::analytics::SetUploadTarget(target);
  AnalyticsRecorder recorder(cache.path().string(), 1000, "Splunk tok", NoReset);
  recorder.RecordEvent("one");
  EXPECT_EQ(Read(cache / "cached_events.txt"), "one\n");
  EXPECT_EQ(collector.Requests(), "");
}

TEST_F(Upload, TheStartUploadSendsTheCacheBackToBackAndReportsEachDiscard) {
  Collector collector(scratch, "200");
  tav::analytics::SetUploadTarget(collector.Target());
  cache.Write("cached_events.txt", "a\nb\r\nc\n");
  cache.Write("cache_resets.txt", " 3\n");
  static int resets = 0;
  resets = 0;
  AnalyticsRecorder recorder(cache.path().string(), 1000, "Splunk tok", [] { ++resets; });
  EXPECT_EQ(resets, 3);
  EXPECT_NE(collector.Requests().find("\"body\": \"abc\""), std::string::npos) << collector.Requests();
  EXPECT_FALSE(std::filesystem::exists(cache / "cached_events.txt"));
  EXPECT_FALSE(std::filesystem::exists(cache / "cache_resets.txt"));
}

}  // namespace
