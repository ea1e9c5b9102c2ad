#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../base/LogCapture.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeBufferQueue.h"

namespace clk = tavplatform::clock;

namespace {

class AudioObjTest : public testing::Test {
 protected:
  void SetUp() override {
    out_.Init("asio:{none}", 48000, 16);
    object_ = std::make_unique<zeAudioObj>();
    object_->SetAudioOut(&out_);
    object_->SetName("input");
    object_->SetAttached(true);
  }

  void Block(int frames, int channels = 2) {
    std::vector<double> samples(static_cast<size_t>(frames) * channels, 0.25);
    object_->ProcessAudioData(samples.data(), frames, channels);
  }

  // Takes packets out as the mixer would until the queue holds `count`, then delivers a block: the
  // object averages `count`.
  void BlockAt(int count) {
    zeBufferQueue* queue = object_->GetQueue();
    ASSERT_GE(queue->GetCount(), count);
    void* packet = nullptr;
    while (queue->GetCount() > count) queue->TryPop(&packet);
    Block(480);
  }

  clk::ScopedManualClock clock_;
  zeAudioOut out_;
  std::unique_ptr<zeAudioObj> object_;
};

}  // namespace

TEST_F(AudioObjTest, ThresholdsComeFromTheFirstBlock) {
  struct Case {
    int frames;
    zeAudioObj::Thresholds expected;
    int slots;
  };
  const Case cases[] = {
      {480, {1, 7, 10, 4, 4}, 50},
      {256, {2, 13, 19, 5, 10}, 94},
      {719, {1, 5, 7, 4, 2}, 33},
      {720, {1, 5, 7, 4, 2}, 33},
      {721, {1, 5, 7, 4, 2}, 33},
      {1920, {1, 5, 7, 4, 2}, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    SetUp();
    Block(c.frames);
    const auto t = object_->GetThresholds();
    EXPECT_EQ(t.expand, c.expected.expand);
    EXPECT_EQ(t.contract, c.expected.contract);
    EXPECT_EQ(t.maximum, c.expected.maximum);
    EXPECT_EQ(t.endOfExpand, c.expected.endOfExpand);
    EXPECT_EQ(t.endOfContract, c.expected.endOfContract);
    EXPECT_EQ(object_->GetQueue()->GetCapacity(), c.slots);
    Block(c.frames * 2);
    EXPECT_EQ(object_->GetThresholds().contract, c.expected.contract) << "only the first block counts";
    object_.reset();
  }
}

TEST_F(AudioObjTest, TheClientStartsOnTheBlockThatCompletesSixThousandFrames) {
  for (int frames : {480, 500, 5999, 6000}) {
    SCOPED_TRACE(frames);
    SetUp();
    const int blocks = (6000 + frames - 1) / frames;
    for (int b = 1; b <= blocks; ++b) {
      EXPECT_TRUE(b == 1 || object_->IsPriming());
      Block(frames);
      ASSERT_NE(object_->GetClient(), nullptr);
      EXPECT_EQ(object_->GetClient()->GetRequestedState(), b == blocks ? kClientStarting : kClientStopped) << b;
    }
    EXPECT_FALSE(object_->IsPriming());
    object_.reset();
  }
}

TEST_F(AudioObjTest, DriftStatesFollowTheAveragedQueueCount) {
  LogCapture log;
  // Priming: 13 blocks of 480 frames, nothing taken out; the 13th finds 12 queued and flushes.
  for (int b = 0; b < 13; ++b) Block(480);
  EXPECT_EQ(log.Count(2, "max limit (12>=10) reached for input"), 1u);
  EXPECT_EQ(object_->GetQueue()->GetCount(), 1);
  EXPECT_EQ(object_->GetQueueResampleState(), RESAMPLE_STATE_IDLE);

  // A restarted average of 1 expands at once.
  BlockAt(1);
  EXPECT_EQ(object_->GetQueueResampleState(), RESAMPLE_STATE_EXPANDING);
  EXPECT_EQ(object_->GetClient()->m_ResampleState.load(), RESAMPLE_STATE_EXPANDING);
  EXPECT_EQ(log.Count(2, "count is 1 need to expand incoming data for input"), 1u);

  // Back to normal needs an average of 4 and two seconds since the change.
  for (int count : {2, 3}) BlockAt(count);
  for (int i = 0; i < 6; ++i) BlockAt(4);
  EXPECT_EQ(object_->GetQueueResampleState(), RESAMPLE_STATE_EXPANDING);
  clock_->AdvanceMs(2001);
  BlockAt(4);
  EXPECT_EQ(object_->GetQueueResampleState(), RESAMPLE_STATE_IDLE);
  EXPECT_EQ(log.Count(2, "count is 4 going back to normal for input"), 1u);

  // An average of 7 contracts only once the last change is two seconds old.
  for (int count : {5, 6}) BlockAt(count);
  for (int i = 0; i < 6; ++i) BlockAt(7);
  EXPECT_EQ(object_->GetQueueResampleState(), RESAMPLE_STATE_IDLE);
  clock_->AdvanceMs(2001);
  BlockAt(7);
  EXPECT_EQ(object_->GetQueueResampleState(), RESAMPLE_STATE_CONTRACTING);
  EXPECT_EQ(log.Count(2, "count is 7 need to contract incoming data for input"), 1u);

  // 9 stays; 10 flushes and returns to idle.
  for (int count : {8, 9}) BlockAt(count);
  for (int i = 0; i < 6; ++i) BlockAt(9);
  EXPECT_EQ(log.Count(2, "max limit"), 1u);
  for (int i = 0; i < 6 && log.Count(2, "max limit") == 1; ++i) BlockAt(10);
  EXPECT_EQ(log.Count(2, "max limit (10>=10) reached for input"), 1u);
  EXPECT_EQ(object_->GetQueueResampleState(), RESAMPLE_STATE_IDLE);
  EXPECT_EQ(object_->GetQueue()->GetCount(), 1);
}

TEST_F(AudioObjTest, LevelsClampWithTheirMessages) {
  LogCapture log;
  object_->SetAudioLevel(2.5);
  EXPECT_EQ(object_->GetAudioLevel(), 2.0);
  EXPECT_EQ(log.Count(0, "SetAudioLevel (2.500000) out of range. Clamping to 2.0"), 1u);
  object_->SetAudioLevel(2.5);
  EXPECT_EQ(log.Count(0, "Clamping to 2.0"), 2u);
  object_->SetAudioLevel(2.0);
  EXPECT_EQ(log.Count(0, "Clamping"), 2u);
  object_->SetMasterAudioLevel(-1.0);
  EXPECT_EQ(log.Count(0, "SetDefaultAudioLevel(-1.000000) out of range. Clamping to 0"), 1u);
  object_->SetMasterAudioLevel(0.5);
  object_->SetAudioLevel(1.5);
  object_->SetVideoTransitionAudioMultiplier(0.5);
  object_->SetAutoOffAudioMultiplier(0.5);
  object_->SetAutoOnAudioMultiplier(0.5);
  object_->InputModeTransition().Transition(0.0, 1.0, 0.0, 0.0, 2.0);
  EXPECT_DOUBLE_EQ(object_->CalculateAudioLevel(1.0), 0.5 * 1.5 * 0.5 * 0.5 * 0.5 * 0.5);
}

TEST_F(AudioObjTest, WithoutAClientLevelsReadMinus160ForSixteenChannels) {
  std::vector<double> levels(64, 7.0);
  object_->GetPeakLevels(levels.data());
  for (int c = 0; c < 64; ++c) EXPECT_EQ(levels[c], c < 16 ? -160.0 : 7.0) << c;
  object_->GetRMSLevels(levels.data());
  EXPECT_EQ(levels[15], -160.0);
  EXPECT_EQ(levels[16], 7.0);
}

TEST_F(AudioObjTest, DetachedBlocksChangeNothing) {
  object_->SetAttached(false);
  Block(480);
  EXPECT_EQ(object_->GetClient(), nullptr);
  EXPECT_EQ(object_->GetCurSampleRate(), 0.0);
  object_->SetAttached(true);
  Block(480);
  clock_->AdvanceMs(10);
  Block(480);
  EXPECT_NEAR(object_->GetCurSampleRate(), 96000.0, 1e-6);
  EXPECT_EQ(object_->GetClient()->m_IncomingRate.load(), object_->GetCurSampleRate());
}

TEST_F(AudioObjTest, AChannelCountChangeReachesTheClientBeforeTheBlock) {
  Block(480, 2);
  EXPECT_EQ(object_->GetClient()->GetTotalChannels(), 2);
  Block(480, 6);
  EXPECT_EQ(object_->GetClient()->GetTotalChannels(), 6);
  EXPECT_EQ(object_->GetAudioChannelCount(), 6);
  void* packet = nullptr;
  object_->GetQueue()->TryPop(&packet);
  object_->GetQueue()->TryPop(&packet);
  EXPECT_EQ(static_cast<SAMPLE_HEADER*>(packet)->dwBytes, 480 * 6 * 8);
}

TEST_F(AudioObjTest, TheLevelReachesTheClientWhenItChanges) {
  Block(480);
  zeAudioClient* client = object_->GetClient();
  EXPECT_EQ(client->GetLevel(), 1.0);
  object_->SetAudioLevel(0.5);
  EXPECT_EQ(client->GetLevel(), 1.0) << "only at the next frame";
  object_->RenderSetup(0.0, 0);
  EXPECT_EQ(client->GetLevel(), 0.5);
  EXPECT_EQ(object_->GetFinalAudioLevel(), 0.5);
}
