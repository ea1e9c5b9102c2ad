// The SDI frame rings on virtual DeckLink cards and a manual clock: preroll, completions, late
// frames, flushes, the start check of outputs started together, and grouped starts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "platform/clock/Clock.h"
#include "platform/decklink/DeckLink.h"
#include "zeapi/compositor/outputs/zeOutputSet.h"
#include "zeapi/devices/decklink/zeSDIFrames.h"
#include "zeapi/devices/decklink/zeDecklinkOutput.h"

namespace {

namespace dl = tavplatform::decklink;

// 8 x 2 pictures at 25 frames a second (40 ms a frame), progressive or interlaced.
dl::CardSpec SmallCard(int64_t id, bool interlaced = false, std::vector<uint32_t> flags = {}) {
  dl::CardSpec spec;
  spec.displayName = "Virtual SDI " + std::to_string(id);
  spec.persistentId = id;
  spec.flags = std::move(flags);
  spec.modes = {{"small", 8, 2, 1000, 25000, interlaced ? dl::kUpperFirst : dl::kProgressive, dl::FourCC('s', 'm', 'a', 'l')},
                {"other", 8, 2, 1000, 50000, dl::kProgressive, dl::FourCC('o', 't', 'h', 'r')}};
  return spec;
}

class SDIFramesTest : public testing::Test {
 protected:
  void TearDown() override {
    frames.reset();
    dl::Discovery::Instance().Reset();
  }
  zeDecklinkOutput& Card(bool interlaced = false, std::vector<uint32_t> flags = {}) {
    dl::IDeckLink* device = dl::Discovery::Instance().AddCard(SmallCard(static_cast<int64_t>(outputs.size()) + 1, interlaced, flags));
    outputs.push_back(std::make_unique<zeDecklinkOutput>());
    zeDecklinkOutput& output = *outputs.back();
    EXPECT_EQ(output.SetDevice(device), 0);
    output.SetMode(0);
    output.TakeCurrentMode();
    return output;
  }
  void Ready(int row, zeDecklinkOutput& output) {
    frames->SetSDIOutput(row, &output, nullptr);
    output.GetDeckLinkOutput()->EnableVideoOutput(output.TakeCurrentMode(), 0);
  }

  tavplatform::clock::ScopedManualClock clock;
  LogCapture log;
  std::vector<int> Counted() {
    std::lock_guard lock(countedLock);
    return counted;
  }
  std::mutex countedLock;
  std::vector<int> counted;
  std::unique_ptr<zeSDIFrames> frames = std::make_unique<zeSDIFrames>([this](int row) {
    std::lock_guard lock(countedLock);
    counted.push_back(row);
  });
  std::vector<std::unique_ptr<zeDecklinkOutput>> outputs;
};

TEST_F(SDIFramesTest, AnEmptyRingGivesNothingAndNullFramesMoveNothing) {
  EXPECT_EQ(frames->GetSDIFrame(0), nullptr);
  zeDecklinkOutput& output = Card();
  Ready(0, output);
  EXPECT_EQ(frames->FreeCount(0), 5);
  std::vector<SDIVideoFrame*> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(frames->GetSDIFrame(0));
  EXPECT_EQ(frames->GetSDIFrame(0), nullptr);
  EXPECT_EQ(frames->FreeCount(0), 0);
  frames->ReturnSDIFrame(0, nullptr);
  frames->VideoFrameCompleted(nullptr, dl::kCompleted, 0);
  EXPECT_EQ(frames->FreeCount(0), 0);
  EXPECT_EQ(frames->GetSDIFrame(0), nullptr);
  frames->ReturnSDIFrame(0, taken[2]);
  EXPECT_EQ(frames->FreeCount(0), 1);
  EXPECT_EQ(frames->GetSDIFrame(0), taken[2]);
  for (SDIVideoFrame* frame : taken) frames->ReturnSDIFrame(0, frame);
  // Five black frames were shown once each when the ring was made.
  const dl::CardView view = dl::Discovery::Instance().View(output.GetDeckLink());
  ASSERT_EQ(view.shown.size(), 5u);
  EXPECT_EQ(view.shown[0].pixelFormat, dl::kPixelYUV8);
  EXPECT_EQ(view.shown[0].bytes, (std::vector<uint8_t>{0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0,
                                                      0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0}));
}

// Four frames go out with their old content (preroll), then playback starts; a frame after the
// preroll carries its own copy of the pixels, which the readback may reuse at once.
TEST_F(SDIFramesTest, PrerollThenCopiesPacedByCompletions) {
  zeDecklinkOutput& output = Card();
  Ready(0, output);
  std::vector<uint8_t> pixels(8 * 2 * 2, 0x55);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(frames->Schedule(0, pixels.data(), pixels.size()));
  EXPECT_EQ(frames->ScheduledCount(0), 4);
  frames->StartPlayback();
  EXPECT_EQ(frames->StartState(0), 2);
  EXPECT_TRUE(dl::Discovery::Instance().View(output.GetDeckLink()).playing);
  EXPECT_TRUE(frames->Schedule(0, pixels.data(), pixels.size()));
  pixels.assign(pixels.size(), 0x11);
  EXPECT_FALSE(frames->Schedule(0, pixels.data(), pixels.size())) << "all five frames are out";
  // Frame 0 shows at once and comes back after 40 ms. The card's thread counts the frame after it has
  // marked the start, outside the ring's lock, so both are waited for.
  clock->AdvanceMs(40);
  for (int i = 0; i < 10000 && (frames->StartState(0) != 1 || Counted().empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(frames->StartState(0), 1);
  EXPECT_EQ(frames->FreeCount(0), 1);
  EXPECT_EQ(Counted(), std::vector<int>{1});
  frames->StartPlayback();
  EXPECT_EQ(frames->StartState(0), 0) << "one output alone settles at its first frame back";
  clock->AdvanceMs(160);
  // The card keeps its last frames: the fifth scheduled is shown at 4 x 1000.
  dl::CardView view;
  for (int i = 0; i < 10000; ++i) {
    view = dl::Discovery::Instance().View(output.GetDeckLink());
    if (!view.shown.empty() && view.shown.back().displayTime == 4000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(view.shown.empty());
  EXPECT_EQ(view.shown.back().displayTime, 4000);
  EXPECT_EQ(view.shown.back().bytes, std::vector<uint8_t>(32, 0x55));
  frames->StopSDI(0, nullptr);
  EXPECT_FALSE(frames->HasRow(0));
}

// A card that returns frames late at stream time t moves the numbering past the frames lost; every
// fourth late frame in a row starts the count over. A flushed frame goes back without a signal.
TEST_F(SDIFramesTest, LateFramesJumpTheNumberingAndFlushedOnesSignalNothing) {
  // 32 frames a second: times and numbers are exact in binary.
  dl::CardSpec spec = SmallCard(90);
  spec.modes[0].timeScale = 32000;
  dl::IDeckLink* device = dl::Discovery::Instance().AddCard(spec);
  zeDecklinkOutput output;
  ASSERT_EQ(output.SetDevice(device), 0);
  output.SetMode(0);
  Ready(0, output);
  // Nothing scheduled: only this test's calls complete frames, while the stream time runs.
  ASSERT_EQ(output.GetDeckLinkOutput()->StartScheduledPlayback(0, 32000, 1.0), 0);
  struct Step {
    int64_t advanceMs;
    int32_t frameNumber;
    int scheduledAfter, lateAfter;
  };
  // d = 31.25 ms; at t = 250 ms a frame numbered 1 is 7 frames behind.
  const Step steps[] = {{250, 1, 7, 1}, {0, 8, 7, 2}, {125, 8, 11, 3}, {0, 12, 11, 0}, {0, 12, 11, 1}};
  zeCountingEvent* completed = frames->CompletedEvent(0);
  for (const Step& step : steps) {
    clock->AdvanceMs(step.advanceMs);
    SDIVideoFrame* frame = frames->GetSDIFrame(0);
    ASSERT_NE(frame, nullptr);
    frame->frameNumber = step.frameNumber;
    frames->VideoFrameCompleted(frame, dl::kDisplayedLate, 0);
    EXPECT_EQ(frames->ScheduledCount(0), step.scheduledAfter) << step.frameNumber;
    EXPECT_EQ(frames->LateCount(0), step.lateAfter) << step.frameNumber;
    EXPECT_EQ(completed->Wait(0), 0);
  }
  while (completed->Wait(0) == 0) {
  }
  SDIVideoFrame* frame = frames->GetSDIFrame(0);
  const int free = frames->FreeCount(0);
  frames->VideoFrameCompleted(frame, dl::kFlushed, 0);
  EXPECT_EQ(frames->FreeCount(0), free + 1);
  EXPECT_NE(completed->Wait(0), 0);
  frame = frames->GetSDIFrame(0);
  frames->VideoFrameCompleted(frame, dl::kCompleted, 0);
  EXPECT_EQ(frames->LateCount(0), 0);
  EXPECT_EQ(completed->Wait(0), 0);
  frames->StopSDI(0, nullptr);
}

// Two outputs whose first frames came back 20 ms apart: the later is moved back a frame when
// progressive (beyond 16 ms); 30 ms apart and interlaced is within its 32 ms.
TEST_F(SDIFramesTest, AnOutputThatStartedLateIsMovedBackOneFrame) {
  struct Case {
    bool interlaced;
    int64_t apartMs;
    int adjusted;
  };
  const Case cases[] = {{false, 20, 1}, {false, 15, 0}, {true, 30, 0}, {true, 33, 1}};
  for (const Case& c : cases) {
    frames = std::make_unique<zeSDIFrames>([](int) {});
    zeDecklinkOutput& first = Card(c.interlaced);
    zeDecklinkOutput& second = Card(c.interlaced);
    Ready(0, first);
    Ready(1, second);
    frames->SetGroupSyncIndex(7);
    std::vector<uint8_t> pixels(32, 0);
    for (int i = 0; i < 4; ++i) frames->Schedule(0, pixels.data(), pixels.size()), frames->Schedule(1, pixels.data(), pixels.size());
    frames->StartPlayback();
    frames->VideoFrameCompleted(frames->GetSDIFrame(0), dl::kCompleted, 0);
    clock->AdvanceMs(c.apartMs);
    frames->VideoFrameCompleted(frames->GetSDIFrame(1), dl::kCompleted, 1);
    const int before = log.Count("Device 1 started late, adjusting back");
    frames->StartPlayback();
    EXPECT_EQ(frames->StartState(0), 0);
    EXPECT_EQ(frames->StartState(1), 0);
    EXPECT_EQ(frames->ScheduledCount(1), 4 - c.adjusted) << c.interlaced << " " << c.apartMs;
    EXPECT_EQ(frames->ScheduledCount(0), 4);
    EXPECT_EQ(log.Count("Device 1 started late, adjusting back") - before, c.adjusted);
    frames.reset();
  }
}

// Grouped outputs of one mode start together (flag 64, the playback group set to the mode index);
// other modes, a lone output or a master whose reference is not locked start each on its own.
TEST_F(SDIFramesTest, GroupedOutputsOfOneModeStartAsOnePlaybackGroup) {
  struct Case {
    const char* what;
    int count;
    int secondMode;
    bool locked;
    uint32_t flags;
  };
  const Case cases[] = {{"one mode", 2, 0, true, 64}, {"two modes", 2, 1, true, 0}, {"alone", 1, 0, true, 0},
                        {"unlocked", 2, 0, false, 0}};
  for (const Case& c : cases) {
    zeOutputSet set;
    std::vector<zeDecklinkOutput*> bound;
    set.BeginBinding(c.count);
    for (int i = 0; i < c.count; ++i) {
      std::vector<uint32_t> flags{dl::kPlaybackGroupSync};
      if (c.locked) flags.push_back(dl::kReferenceLocked);
      zeDecklinkOutput& output = Card(false, flags);
      set.Bind(i, i, &output, i == 1 ? c.secondMode : 0, nullptr, kAlphaKeyNone, {}, nullptr, nullptr);
      bound.push_back(&output);
    }
    set.EndBinding(c.count, nullptr, nullptr, {});
    set.Restart(true, nullptr);
    auto* cards = static_cast<zeSDIFrames*>(set.Scheduler(zeDecklinkOutput::kScheduler));
    ASSERT_NE(cards, nullptr) << c.what;
    EXPECT_EQ(cards->Grouped().size(), c.flags == 64 ? 2u : 0u) << c.what;
    for (zeDecklinkOutput* output : bound) {
      const dl::CardView view = dl::Discovery::Instance().View(output->GetDeckLink());
      ASSERT_EQ(view.enables.size(), 2u) << c.what;
      EXPECT_EQ(view.enables[1].second, c.flags) << c.what;
      EXPECT_EQ(view.disables, 1);
      // 'plgr' is 2 from the binding of a group-capable card, and the mode index for a group start.
      const bool grouped = c.flags == 64;
      ASSERT_EQ(view.settings.size(), grouped ? 2u : 1u) << c.what;
      if (grouped) {
        EXPECT_EQ(view.settings[1], (std::pair<uint32_t, int64_t>{dl::kPlaybackGroup, 0}));
      }
    }
    EXPECT_EQ(cards->GroupSyncIndex(), c.flags == 64 ? 0 : -1);
    set.StopDevices(nullptr);
  }
}

}  // namespace
