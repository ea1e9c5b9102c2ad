#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "../base/LogCapture.h"
#include "platform/audio/AudioEndpoints.h"
#include "platform/audio/WaveOut.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioDeviceFactory.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeAudioOutDeviceWaveOut.h"

namespace clk = tavplatform::clock;
namespace eps = tavplatform::audio;

namespace {

// Waits (bounded) for the device's own threads to reach a state; never paces the test.
bool Eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class WaveOutTest : public testing::Test {
 protected:
  void SetUp() override { eps::AudioEndpoints::Instance().Reset(); }
  void TearDown() override { eps::AudioEndpoints::Instance().Reset(); }
  clk::ScopedManualClock clock_;
};

}  // namespace

TEST_F(WaveOutTest, SixHeadersRotateAfterAHundredMillisecondJump) {
  auto device = zeCreateAudioOutDevice("default", nullptr);
  ASSERT_NE(device, nullptr);
  auto* wave = static_cast<zeAudioOutDeviceWaveOut*>(device.get());
  EXPECT_STREQ(wave->GetDeviceInfo()->id, "System Setting");
  device->Start();
  eps::WaveOut* out = wave->GetWaveOut();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->QueuedCount(), 6u);
  for (int round = 1; round <= 3; ++round) {
    clock_->AdvanceMs(100);
    ASSERT_TRUE(Eventually([&] { return out->FramesPlayed() == round * 4800 && out->QueuedCount() == 6; }))
        << round << ": " << out->FramesPlayed() << " played, " << out->QueuedCount() << " queued, "
        << out->Underruns() << " underruns, now " << clk::NowNs() << ", last start "
        << (out->Played().empty() ? 0 : out->Played().back().startNs) << ", waiters " << clock_->Waiters();
  }
  // Nothing was written to the ring: every read came up short and played silence.
  EXPECT_GT(device->GetDroppedCount(), 0);
  device->Stop();
  EXPECT_FALSE(wave->IsRunning());
}

TEST_F(WaveOutTest, HeadersPlayInOrderForTheirDurationAndAGapIsAnUnderrun) {
  std::vector<eps::WaveHeader*> done;
  std::mutex mutex;
  auto out = eps::WaveOut::Open(0, 2, 48000, 16, [&](eps::WaveHeader* header) {
    std::lock_guard<std::mutex> lock(mutex);
    done.push_back(header);
  });
  ASSERT_NE(out, nullptr);
  std::vector<uint8_t> data(2 * 3200);
  eps::WaveHeader first{data.data(), 3200}, second{data.data() + 3200, 1600};
  const int64_t start = clk::NowNs();
  ASSERT_TRUE(out->Write(&first));
  ASSERT_TRUE(out->Write(&second));
  EXPECT_FALSE(out->Write(&first)) << "already queued";
  ASSERT_TRUE(clock_->AwaitWaiters(1));
  clock_->Advance(16'666'666);
  ASSERT_TRUE(clock_->AwaitWaiters(1));
  EXPECT_EQ(out->FramesPlayed(), 0) << "800 frames take 16,666,667 ns";
  clock_->Advance(1);
  ASSERT_TRUE(Eventually([&] { return out->FramesPlayed() == 800; }));
  clock_->Advance(8'333'333);
  ASSERT_TRUE(Eventually([&] { return out->FramesPlayed() == 1200 && out->Underruns() == 1; }));
  const auto played = out->Played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].startNs, start);
  EXPECT_EQ(played[1].startNs, start + 16'666'667);
  EXPECT_EQ(played[1].frames, 400);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(done, (std::vector<eps::WaveHeader*>{&first, &second}));
  }
  // Reset hands back what is queued, unplayed.
  ASSERT_TRUE(out->Write(&first));
  out->Reset();
  EXPECT_EQ(out->QueuedCount(), 0u);
  EXPECT_EQ(out->FramesPlayed(), 1200);
  out->Close();
}

TEST_F(WaveOutTest, OpeningFailsForMissingDevicesFormatsAndArmedFailures) {
  EXPECT_EQ(eps::WaveOut::Open(1, 2, 48000, 16, nullptr), nullptr);
  EXPECT_EQ(eps::WaveOut::Open(0, 2, 44100, 16, nullptr), nullptr);
  EXPECT_EQ(eps::WaveOut::Open(0, 2, 48000, 24, nullptr), nullptr);
  EXPECT_NE(eps::WaveOut::Open(-1, 2, 48000, 16, nullptr), nullptr);
  eps::AudioEndpoints::Instance().FailNextWaveOutOpen();
  // The output keeps an empty slot 0 when its device does not open.
  zeAudioOut out;
  out.Init("System Setting", 48000, 16);
  EXPECT_EQ(out.GetDevice(0), nullptr);
  EXPECT_EQ(out.GetDeviceCount(), 1);
  // An identifier nobody has opens the first listed device; ASIO identifiers open nothing here.
  EXPECT_STREQ(zeCreateAudioOutDevice("mmdevice:{gone}", nullptr)->GetDeviceInfo()->id, "System Setting");
  LogCapture log;
  EXPECT_EQ(zeCreateAudioOutDevice("asio:{00000000-0000-0000-0000-000000000000}", nullptr), nullptr);
  EXPECT_EQ(log.Count(2, "No ASIO driver"), 1u);
}
