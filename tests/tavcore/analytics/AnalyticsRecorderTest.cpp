// The recorder's cache and discard count, with every upload failing (nothing listens on the
// stand-in's port): what a user's disk holds after an outage.
#include <gtest/gtest.h>

#include "tavcore/analytics/CollectorStandIn.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tavcore/analytics/AnalyticsRecorder.h"
#include "support/ScratchDir.h"

namespace {

using tav::analytics::AnalyticsRecorder;

int g_resets = 0;
void CountReset() { ++g_resets; }

using tavtest::Read;

class RecorderOffline : public ::testing::Test {
 protected:
  void SetUp() override {
    tav::analytics::SetUploadsAborted(false);
    // Port 1 on the loopback refuses at once.
    tav::analytics::SetUploadTarget({"collector.test", "collector.test:443:127.0.0.1:1", "", 2000});
    g_resets = 0;
  }
  void TearDown() override { tav::analytics::SetUploadTarget({}); }
  tavtest::ScratchDir scratch;
};

TEST_F(RecorderOffline, UndeliveredTextsAreCachedInCallOrder) {
  void* recorder = create_analytics_recorder(scratch.path().c_str(), 1000, "Splunk t", CountReset);
  ASSERT_NE(recorder, nullptr);
  analytics_record_event(recorder, "first");
  analytics_record_event(recorder, "second \xFF");
  analytics_record_event(recorder, nullptr);
  analytics_record_event(nullptr, "lost");
  destroy_analytics_recorder(recorder);
  destroy_analytics_recorder(nullptr);
  EXPECT_EQ(Read(scratch / "cached_events.txt"), "first\nsecond \xEF\xBF\xBD\n");
}

TEST_F(RecorderOffline, ACacheOverItsLimitIsDiscardedAndCounted) {
  // Each record is 9 bytes with its line feed; the limit and both neighbours.
  struct Case {
    uint64_t limit;
    bool discarded;
  } cases[] = {{17, true}, {18, false}, {19, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    tavtest::ScratchDir folder;
    AnalyticsRecorder recorder(folder.path().string(), c.limit, "Splunk t", CountReset);
    recorder.RecordEvent("12345678");
    recorder.RecordEvent("12345678");
    EXPECT_EQ(std::filesystem::exists(folder / "cached_events.txt"), !c.discarded);
    if (c.discarded) {
      EXPECT_EQ(Read(folder / "cache_resets.txt"), "1");
      recorder.RecordEvent("12345678");
      recorder.RecordEvent("12345678");
      EXPECT_EQ(Read(folder / "cache_resets.txt"), "2");
    }
  }
}

TEST_F(RecorderOffline, ResetCountsReadOnlyAsWholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int32_t count;
  } cases[] = {{" 3\n", true, 3}, {"+7", true, 7}, {"-1", true, -1}, {"2147483647", true, 2147483647},
               {"2147483648", false, 0}, {"abc", false, 0}, {"", false, 0}, {"1 2", false, 0}, {"\xFF", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto path = scratch.Write("count.txt", c.text);
    int32_t count = 0;
    EXPECT_EQ(AnalyticsRecorder::ReadResetCount(path.string(), count), c.ok);
    if (c.ok) {
      EXPECT_EQ(count, c.count);
    }
  }
}

TEST_F(RecorderOffline, AFailedStartUploadKeepsCacheAndCount) {
  scratch.Write("cached_events.txt", "a\r\nb\n");
  scratch.Write("cache_resets.txt", "2");
  destroy_analytics_recorder(create_analytics_recorder(scratch.path().c_str(), 1000, "Splunk t", CountReset));
  EXPECT_EQ(Read(scratch / "cached_events.txt"), "a\r\nb\n");
  EXPECT_EQ(Read(scratch / "cache_resets.txt"), "2");
  EXPECT_EQ(g_resets, 0);
}

TEST_F(RecorderOffline, AControlByteInTheAuthorizationSendsNothing) {
  // No host at all: a request would fail too, but the check must come first and keep the text.
  tav::analytics::SetUploadTarget({"collector.test", "", "", 2000});
  AnalyticsRecorder recorder(scratch.path().string(), 1000, "Splunk a\nb", CountReset);
  EXPECT_FALSE(recorder.Upload("x"));
  recorder.RecordEvent("x");
  EXPECT_EQ(Read(scratch / "cached_events.txt"), "x\n");
}

TEST_F(RecorderOffline, NullArgumentsMakeNoRecorder) {
  EXPECT_EQ(create_analytics_recorder(nullptr, 1, "a", CountReset), nullptr);
  EXPECT_EQ(create_analytics_recorder(scratch.path().c_str(), 1, nullptr, CountReset), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
