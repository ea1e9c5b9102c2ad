// The virtual DeckLink cards: attributes, discovery, and scheduled playback and audio pulls on a
// manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

// Every test starts on a fresh virtual runtime and leaves none behind, whatever it left running or
// failed on: the set-up and the tear-down remove every card (which stops its playback thread and
// lets its frames go), and the frames, callbacks and clock a card may still reach belong to the
// fixture, so they outlive the tear-down rather than die under a playing card.
class DeckLinkCard : public testing::Test {
 protected:
  void SetUp() override {
    discovery.Reset();
    ASSERT_TRUE(discovery.Cards().empty());
  }
  void TearDown() override {
    for (const int token : tokens_) discovery.Unsubscribe(token);
    tokens_.clear();
    discovery.Reset();
  }
  // A frame that lives as long as the test's fixture.
  TestFrame& Frame(uint8_t fill, uint32_t flags = 0) {
    return *frames_.emplace_back(std::make_unique<TestFrame>(fill, flags));
  }
  // A discovery listener the tear-down takes away again.
  void Listen(Discovery::Listener listener) { tokens_.push_back(discovery.Subscribe(std::move(listener))); }
  // What a test that fails half-way leaves: a card playing with frames scheduled, its audio pulled
  // and its completions going to the fixture's callback.
  void LeaveACardPlaying(IDeckLink** card) {
    *card = discovery.AddCard(Card1080());
    IDeckLinkOutput* output = (*card)->Output();
    ASSERT_EQ(output->EnableVideoOutput(FourCC('H', 'p', '2', '5'), 0), 0);
    ASSERT_EQ(output->EnableAudioOutput(48000, 32, 16), 0);
    output->SetScheduledFrameCompletionCallback(&callback);
    output->SetAudioCallback(&callback);
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(output->ScheduleVideoFrame(&Frame(static_cast<uint8_t>(i)), i * 1000, 1000, 25000), 0);
    ASSERT_EQ(output->StartScheduledPlayback(0, 25000, 1.0), 0);
    ASSERT_TRUE(Soon([&] { return discovery.View(*card).shown.size() == 1; }));
  }
  std::vector<TestFrame*> Frames() {
    std::vector<TestFrame*> all;
    for (const auto& frame : frames_) all.push_back(frame.get());
    return all;
  }

  ScopedManualClock clock;
  Discovery& discovery = Discovery::Instance();
  Completions callback;

 private:
  std::vector<std::unique_ptr<TestFrame>> frames_;
  std::vector<int> tokens_;
};

TEST_F(DeckLinkCard, DiscoveryReplaysTheCardsPresentAndReportsRemovals) {
  IDeckLink* first = discovery.AddCard(Card1080());
  std::vector<std::pair<IDeckLink*, bool>> heard;
  const int token =
      discovery.Subscribe([&](IDeckLink* card, bool arrived) { heard.emplace_back(card, arrived); });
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
TEST_F(DeckLinkCard, ScheduledPlaybackShowsAndCompletesFramesOnTheEngineClock) {
  IDeckLink* card = discovery.AddCard(Card1080());
  IDeckLinkOutput* output = card->Output();
  ASSERT_EQ(output->EnableVideoOutput(FourCC('H', 'p', '2', '5'), 0), 0);
  ASSERT_EQ(output->EnableAudioOutput(48000, 32, 16), 0);
  output->SetScheduledFrameCompletionCallback(&callback);
  output->SetAudioCallback(&callback);
  TestFrame &a = Frame(10), &b = Frame(20, kFrameFlipVertical), &c = Frame(30), &d = Frame(40);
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
}

// Unplugged while playing: playback ends, frames held are let go, calls on it fail.
TEST_F(DeckLinkCard, ACardRemovedWhilePlayingLetsItsFramesGo) {
  IDeckLink* card = discovery.AddCard(Card1080());
  IDeckLinkOutput* output = card->Output();
  ASSERT_EQ(output->EnableVideoOutput(0, 0), 0);
  TestFrame& a = Frame(1);
  output->ScheduleVideoFrame(&a, 0, 1000, 25000);
  output->StartScheduledPlayback(0, 25000, 1.0);
  discovery.RemoveCard(card);
  EXPECT_EQ(a.references.load(), 1u);
  EXPECT_NE(output->ScheduleVideoFrame(&a, 1000, 1000, 25000), 0);
  EXPECT_NE(output->EnableVideoOutput(0, 0), 0);
}

// Left in that state on purpose: the next test still starts on a fresh runtime.
TEST_F(DeckLinkCard, LeavesItsCardPlaying) {
  IDeckLink* card = nullptr;
  Listen([](IDeckLink*, bool) {});
  LeaveACardPlaying(&card);
  EXPECT_TRUE(discovery.View(card).playing);
}

TEST_F(DeckLinkCard, StartsOnAFreshRuntimeAfterOneLeftPlaying) {
  EXPECT_TRUE(discovery.Cards().empty());
  IDeckLink* card = discovery.AddCard(Card1080());
  EXPECT_EQ(discovery.Cards(), std::vector<IDeckLink*>{card});
  const CardView fresh = discovery.View(card);
  EXPECT_FALSE(fresh.playing);
  EXPECT_TRUE(fresh.shown.empty());
  EXPECT_TRUE(fresh.completions.empty());
  IDeckLinkOutput* output = card->Output();
  ASSERT_EQ(output->EnableVideoOutput(FourCC('H', 'p', '2', '5'), 0), 0);
  output->SetScheduledFrameCompletionCallback(&callback);
  TestFrame& a = Frame(50);
  ASSERT_EQ(output->ScheduleVideoFrame(&a, 0, 1000, 25000), 0);
  ASSERT_EQ(output->StartScheduledPlayback(0, 25000, 1.0), 0);
  ASSERT_TRUE(Soon([&] { return discovery.View(card).shown.size() == 1; }));
  clock->AdvanceMs(40);
  ASSERT_TRUE(Soon([&] { return callback.Seen().size() == 1; }));
  EXPECT_EQ(callback.Seen()[0], (std::pair<IDeckLinkVideoFrame*, uint32_t>{&a, kCompleted}));
  output->StopScheduledPlayback();
}

// The same within one test, as a run of each test in its own process would not show it: between two
// tests the card left playing stops, lets every frame go, and no longer reaches the old callback.
TEST_F(DeckLinkCard, TheTearDownStopsACardLeftPlayingAndLetsItsFramesGo) {
  IDeckLink* left = nullptr;
  int heard = 0;
  Listen([&heard](IDeckLink*, bool) { ++heard; });
  LeaveACardPlaying(&left);
  ASSERT_NE(left, nullptr);
  TearDown();
  SetUp();
  const CardView gone = discovery.View(left);
  EXPECT_FALSE(gone.present);
  EXPECT_FALSE(gone.playing);
  for (TestFrame* frame : Frames()) EXPECT_EQ(frame->references.load(), 1u);
  const size_t completions = callback.Seen().size();
  const int pulls = callback.pulls.load();
  const int before = heard;
  clock->AdvanceMs(200);
  IDeckLink* next = discovery.AddCard(Card1080());
  EXPECT_EQ(discovery.Cards(), std::vector<IDeckLink*>{next});
  EXPECT_EQ(heard, before) << "a listener of the last test heard of the next one's card";
  EXPECT_EQ(callback.Seen().size(), completions);
  EXPECT_EQ(callback.pulls.load(), pulls);
  EXPECT_NE(left->Output()->StartScheduledPlayback(0, 25000, 1.0), 0);
}

}  // namespace
