// The virtual DeckLink cards: attributes, discovery, and scheduled playback and audio pulls on a
// manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/decklink/DeckLink.h"

namespace {

using namespace tavplatform::decklink;
using tavplatform::clock::ScopedManualClock;

class TestFrame final : public IDeckLinkVideoFrame {
 public:
  TestFrame(uint8_t fill, uint32_t flags = 0) : flags_(flags), bytes_(4 * 2 * 2) {
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(fill + i / 8);
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  int32_t GetWidth() override { return 4; }
  int32_t GetHeight() override { return 2; }
  int32_t GetRowBytes() override { return 8; }
  uint32_t GetPixelFormat() override { return kPixelYUV8; }
  uint32_t GetFlags() override { return flags_; }
  int GetBytes(void** bytes) override {
    *bytes = bytes_.data();
    return 0;
  }
  std::atomic<uint32_t> references{1};

 private:
  uint32_t flags_;
  std::vector<uint8_t> bytes_;
};

class Completions final : public IDeckLinkVideoOutputCallback, public IDeckLinkAudioOutputCallback {
 public:
  int ScheduledFrameCompleted(IDeckLinkVideoFrame* frame, uint32_t result) override {
    std::lock_guard lock(mutex);
    seen.emplace_back(frame, result);
    return 0;
  }
  int ScheduledPlaybackHasStopped() override { return 0; }
  int RenderAudioSamples(bool) override {
    ++pulls;
    return 0;
  }
  std::vector<std::pair<IDeckLinkVideoFrame*, uint32_t>> Seen() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::vector<std::pair<IDeckLinkVideoFrame*, uint32_t>> seen;
  std::atomic<int> pulls{0};
};

template <typename Condition>
bool Soon(Condition condition) {
  for (int i = 0; i < 10000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

CardSpec Card1080() {
  CardSpec spec;
  spec.displayName = "DeckLink Virtual (1)";
  spec.modelName = "DeckLink Virtual";
  spec.persistentId = 0x1A2B;
  spec.modes = {{"1080p25", 1920, 1080, 1000, 25000, kProgressive, FourCC('H', 'p', '2', '5')}};
  return spec;
}

TEST(DeckLink, DiscoveryReplaysTheCardsPresentAndReportsRemovals) {
  Discovery& discovery = Discovery::Instance();
  discovery.Reset();
  IDeckLink* first = discovery.AddCard(Card1080());
  std::vector<std::pair<IDeckLink*, bool>> heard;
  const int token = discovery.Subscribe([&](IDeckLink* card, bool arrived) { heard.emplace_back(card, arrived); });
  IDeckLink* second = discovery.AddCard(Card1080());
  discovery.RemoveCard(first);
  discovery.Unsubscribe(token);
  discovery.RemoveCard(second);
  EXPECT_EQ(heard, (std::vector<std::pair<IDeckLink*, bool>>{{first, true}, {second, true}, {first, false}}));
  int64_t id = 0;
  EXPECT_EQ(first->GetInt(kPersistentID, &id), 0);
  EXPECT_EQ(id, 0x1A2B);
  EXPECT_NE(first->GetInt(kTopologicalID, &id), 0);
  EXPECT_FALSE(discovery.View(first).present);
}

// Frames due at n x duration are shown then and complete a duration later; one scheduled after its
// time completes late; a stop flushes what is left.
TEST(DeckLink, ScheduledPlaybackShowsAndCompletesFramesOnTheEngineClock) {
  ScopedManualClock clock;
  Discovery& discovery = Discovery::Instance();
  IDeckLink* card = discovery.AddCard(Card1080());
  IDeckLinkOutput* output = card->Output();
  Completions callback;
  ASSERT_EQ(output->EnableVideoOutput(FourCC('H', 'p', '2', '5'), 0), 0);
  ASSERT_EQ(output->EnableAudioOutput(48000, 32, 16), 0);
  output->SetScheduledFrameCompletionCallback(&callback);
  output->SetAudioCallback(&callback);
  TestFrame a(10), b(20, kFrameFlipVertical), c(30), d(40);
  output->ScheduleVideoFrame(&a, 0, 1000, 25000);
  output->ScheduleVideoFrame(&b, 1000, 1000, 25000);
  uint32_t buffered = 0;
  output->GetBufferedVideoFrameCount(&buffered);
  EXPECT_EQ(buffered, 2u);
  ASSERT_EQ(output->StartScheduledPlayback(0, 25000, 1.0), 0);
  ASSERT_TRUE(Soon([&] { return discovery.View(card).shown.size() == 1; }));
  clock->AdvanceMs(40);
  ASSERT_TRUE(Soon([&] { return callback.Seen().size() == 1; }));
  EXPECT_EQ(callback.Seen()[0], (std::pair<IDeckLinkVideoFrame*, uint32_t>{&a, kCompleted}));
  int64_t streamTime = 0;
  output->GetScheduledStreamTime(25000, &streamTime, nullptr);
  EXPECT_EQ(streamTime, 1000);
  // Frame 1 is on screen; scheduling frame 0 again now is late.
  output->ScheduleVideoFrame(&c, 500, 1000, 25000);
  output->ScheduleVideoFrame(&d, 3000, 1000, 25000);
  clock->AdvanceMs(40);
  ASSERT_TRUE(Soon([&] { return callback.Seen().size() == 3; }));
  const auto seen = callback.Seen();
  EXPECT_EQ(seen[1], (std::pair<IDeckLinkVideoFrame*, uint32_t>{&c, kDisplayedLate}));
  EXPECT_EQ(seen[2], (std::pair<IDeckLinkVideoFrame*, uint32_t>{&b, kCompleted}));
  // Pulled 20 ms after the start, then once for each jump of the clock past the next pull.
  EXPECT_TRUE(Soon([&] { return callback.pulls.load() >= 2; }));
  output->StopScheduledPlayback();
  EXPECT_EQ(callback.Seen().back(), (std::pair<IDeckLinkVideoFrame*, uint32_t>{&d, kFlushed}));
  const CardView view = discovery.View(card);
  ASSERT_GE(view.shown.size(), 2u);
  // The flip flag turns the rows over: row 0 shows the frame's last row.
  EXPECT_EQ(view.shown[1].bytes[0], 21);
  EXPECT_EQ(view.shown[1].bytes[8], 20);
  EXPECT_EQ(view.shown[0].bytes[0], 10);
  output->DisableVideoOutput();
  output->DisableAudioOutput();
  for (TestFrame* frame : {&a, &b, &c, &d}) EXPECT_EQ(frame->references.load(), 1u);
  discovery.Reset();
}

// Unplugged while playing: playback ends, frames held are let go, calls on it fail.
TEST(DeckLink, ACardRemovedWhilePlayingLetsItsFramesGo) {
  ScopedManualClock clock;
  Discovery& discovery = Discovery::Instance();
  IDeckLink* card = discovery.AddCard(Card1080());
  IDeckLinkOutput* output = card->Output();
  ASSERT_EQ(output->EnableVideoOutput(0, 0), 0);
  TestFrame a(1);
  output->ScheduleVideoFrame(&a, 0, 1000, 25000);
  output->StartScheduledPlayback(0, 25000, 1.0);
  discovery.RemoveCard(card);
  EXPECT_EQ(a.references.load(), 1u);
  EXPECT_NE(output->ScheduleVideoFrame(&a, 1000, 1000, 25000), 0);
  EXPECT_NE(output->EnableVideoOutput(0, 0), 0);
  discovery.Reset();
}

}  // namespace
