// The clock synchronisation's context on an in-process network and the manual engine clock: the
// test plays the other machine by handing packets to the context's receive handler and reading
// what it sends.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "platform/clock/Clock.h"
#include "zeapi/clock/ClockSync.h"
#include "zeapi/clock/zeRenderClockNetworkSync.h"

namespace {

using namespace ClockSync;
using tavplatform::clock::ScopedManualClock;
constexpr int64_t kSecond = 1'000'000'000;

struct Sent {
  Packet packet;
  bool toAll = false;
};

// Records every send; the transmit time it reports is set by the test.
class FakeNetwork : public INetwork {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Sent> sent;
    Handler handler;
    bool startResult = true;
    uint64_t transmitTime = 0;
    bool blockFrameTimes = false;
    int heldSends = 0;
    size_t destinations = 1;
  };
  explicit FakeNetwork(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  bool Start(Handler handler) override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->handler = std::move(handler);
    return shared_->startResult;
  }
  bool Stop() override { return true; }
  bool SendTo(int, const sockaddr_storage&, const Packet& packet, uint64_t* transmitTime) override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->sent.push_back({packet, false});
    *transmitTime = shared_->transmitTime;
    shared_->changed.notify_all();
    return true;
  }
  std::vector<SendResult> SendToAll(const Packet& packet) override {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (packet.type == static_cast<uint32_t>(PacketType::FrameTime) && shared_->blockFrameTimes) {
      ++shared_->heldSends;
      shared_->changed.notify_all();
      shared_->changed.wait(lock, [&] { return !shared_->blockFrameTimes; });
    }
    shared_->sent.push_back({packet, true});
    shared_->changed.notify_all();
    std::vector<SendResult> results(shared_->destinations);
    for (auto& result : results) result.transmitTime = shared_->transmitTime;
    return results;
  }
  void SetMachineList(const std::vector<SyncMachine>&) override {}
  bool SetPort(uint16_t) override { return true; }
  uint64_t Now() override { return static_cast<uint64_t>(tavplatform::clock::NowNs()); }

 private:
  std::shared_ptr<Shared> shared_;
};

struct Harness {
  std::shared_ptr<FakeNetwork::Shared> net = std::make_shared<FakeNetwork::Shared>();
  std::mutex mutex;
  std::vector<int64_t> adjustments;
  std::vector<uint64_t> frameTimes;
  std::condition_variable changed;
  bool blockFrameCallback = false;
  Callbacks callbacks;
  ClockSyncContext* context = nullptr;

  Harness() {
    callbacks.getNetworkTime = [] { return static_cast<uint64_t>(tavplatform::clock::NowNs()); };
    callbacks.adjustClockOffset = [this](int64_t delta) {
      std::lock_guard<std::mutex> guard(mutex);
      adjustments.push_back(delta);
      changed.notify_all();
    };
    callbacks.setNetworkStartTime = [](uint64_t) {};
    callbacks.updateNetworkStartTime = [](uint64_t) {};
    callbacks.networkTimeToLocalTime = [](uint64_t time) { return time; };
    callbacks.onFrameTime = [this](uint64_t time) {
      std::unique_lock<std::mutex> lock(mutex);
      frameTimes.push_back(time);
      changed.notify_all();
      changed.wait(lock, [&] { return !blockFrameCallback; });
    };
  }
  ~Harness() {
    if (context != nullptr) ClockSyncContext::Destroy(context);
  }
  Result Start() { return ClockSyncContext::Create(std::make_unique<FakeNetwork>(net), &callbacks, &context); }

  void Deliver(PacketType type, uint32_t sequence, int64_t value, uint64_t receiveTime) {
    auto packet = std::make_unique<ReceivePacket>();
    packet->packet = Packet{sequence, static_cast<uint32_t>(type), value};
    packet->receiveTime = receiveTime;
    FakeNetwork::Handler handler;
    {
      std::lock_guard<std::mutex> guard(net->mutex);
      handler = net->handler;
    }
    handler(std::move(packet));
  }
  // Waits (bounded) until the context has sent `count` packets.
  bool AwaitSent(size_t count) {
    std::unique_lock<std::mutex> lock(net->mutex);
    return net->changed.wait_for(lock, std::chrono::seconds(5), [&] { return net->sent.size() >= count; });
  }
  bool AwaitAdjustments(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return adjustments.size() >= count; });
  }
  bool AwaitFrameTimes(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return frameTimes.size() >= count; });
  }
  // Moves time in 100 ms steps from just before the earliest election until this machine has
  // sent its first Sync; returns the time that took.
  int64_t BecomeMaster(tavplatform::clock::ManualClock& clock) {
    clock.AdvanceTo(3 * kSecond - 1);
    EXPECT_TRUE(clock.AwaitWaiters(2));
    EXPECT_FALSE(context->IsMaster());
    EXPECT_TRUE(net->sent.empty());
    while (clock.NowNs() <= 6 * kSecond && !context->IsMaster()) {
      clock.Advance(100'000'000);
      EXPECT_TRUE(clock.AwaitWaiters(2));  // both threads are back in their waits
    }
    return clock.NowNs();
  }
  // One exchange as the master would run it; t3 is the follower's transmit time.
  void Exchange(uint32_t sequence, int64_t t1, int64_t t2, int64_t t3, int64_t t4) {
    net->transmitTime = static_cast<uint64_t>(t3);
    const size_t before = net->sent.size();
    Deliver(PacketType::Sync, sequence, t1 - 7, static_cast<uint64_t>(t2));
    Deliver(PacketType::FollowUp, sequence, t1, 0);
    ASSERT_TRUE(AwaitSent(before + 1));
    EXPECT_EQ(net->sent.back().packet.type, static_cast<uint32_t>(PacketType::DelayRequest));
    EXPECT_EQ(net->sent.back().packet.sequence, sequence);
    Deliver(PacketType::DelayResponse, sequence, t4, 0);
  }
};

TEST(ClockSyncPacket, TwentyLittleEndianBytesWithZlibCrc) {
  const Packet packet{0x01020304, 4, -2};
  const auto bytes = packet.Encode();
  const uint8_t expected[16] = {4, 3, 2, 1, 4, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), std::vector<uint8_t>(expected, expected + 16));
  auto decoded = Packet::Decode(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->sequence, packet.sequence);
  EXPECT_EQ(decoded->value, -2);
  uint8_t longer[21] = {};
  std::copy(bytes.begin(), bytes.end(), longer);
  EXPECT_FALSE(Packet::Decode(longer, 21));
  EXPECT_FALSE(Packet::Decode(longer, 19));
  for (int bit : {0, 77, 159}) {
    auto flipped = bytes;
    flipped[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_FALSE(Packet::Decode(flipped.data(), flipped.size())) << bit;
  }
}

TEST(ClockSyncContext, RefusesMissingCallbacksAndFailedTransports) {
  Harness harness;
  auto* untouched = reinterpret_cast<ClockSyncContext*>(0x1);
  ClockSyncContext* place = untouched;
  Callbacks missing = harness.callbacks;
  missing.networkTimeToLocalTime = nullptr;
  EXPECT_EQ(ClockSyncContext::Create(std::make_unique<FakeNetwork>(harness.net), &missing, &place),
            Result::InvalidArguments);
  EXPECT_EQ(place, untouched);
  EXPECT_EQ(ClockSyncContext::Create(std::make_unique<FakeNetwork>(harness.net), nullptr, &place),
            Result::InvalidArguments);
  harness.net->startResult = false;
  EXPECT_EQ(harness.Start(), Result::TransportFailed);
  EXPECT_EQ(harness.context, nullptr);
}

TEST(ClockSyncContext, BecomesMasterAfterThreeToSixQuietSeconds) {
  ScopedManualClock clock(0);
  Harness harness;
  ASSERT_EQ(harness.Start(), Result::Started);
  EXPECT_FALSE(harness.context->IsMaster());
  EXPECT_LE(harness.BecomeMaster(*clock), 6 * kSecond + 100'000'000);
  ASSERT_TRUE(harness.context->IsMaster());
  ASSERT_EQ(harness.net->sent.size(), 2u);
  EXPECT_EQ(harness.net->sent[0].packet.type, static_cast<uint32_t>(PacketType::Sync));
  EXPECT_EQ(harness.net->sent[0].packet.sequence, 1u);
  EXPECT_EQ(harness.net->sent[1].packet.type, static_cast<uint32_t>(PacketType::FollowUp));

  // A master answers delay requests with the request's receive time; another master's Sync
  // makes it a follower.
  harness.Deliver(PacketType::DelayRequest, 9, 0, 12345);
  ASSERT_TRUE(harness.AwaitSent(3));
  EXPECT_EQ(harness.net->sent[2].packet.type, static_cast<uint32_t>(PacketType::DelayResponse));
  EXPECT_EQ(harness.net->sent[2].packet.value, 12345);
  harness.Deliver(PacketType::Sync, 1, 0, 0);
  harness.Deliver(PacketType::DelayRequest, 10, 0, 0);  // now ignored
  harness.Deliver(PacketType::FrameTime, 0, 777, 0);
  ASSERT_TRUE(harness.AwaitFrameTimes(1));
  EXPECT_FALSE(harness.context->IsMaster());
  EXPECT_EQ(harness.net->sent.size(), 3u);
}

TEST(ClockSyncContext, OffsetStepsAndLatency) {
  ScopedManualClock clock(0);
  Harness harness;
  ASSERT_EQ(harness.Start(), Result::Started);
  // t1 master sends, t2 follower receives, t3 follower sends, t4 master receives.
  struct Case {
    int64_t t1, t2, t3, t4;
    int64_t adjustment;
    uint64_t latency;
  };
  const Case cases[] = {
      {0, 1000, 2000, 3000, 0, 250},       // one-way 1000 from latency 0
      {100, 105, 200, 195, -1, 187},       // delta -5, a quarter after the first
      {100, 103, 200, 197, 0, 140},        // delta -3
      {100, 93, 200, 207, 1, 105},         // delta 7
      {100, 100, 200, 120, -10, 78},       // one-way -40: 0 for the latency, not for the offset
  };
  uint32_t sequence = 1;
  for (const Case& c : cases) {
    harness.Exchange(sequence++, c.t1, c.t2, c.t3, c.t4);
    ASSERT_TRUE(harness.AwaitAdjustments(sequence - 1));
    EXPECT_EQ(harness.adjustments.back(), c.adjustment) << c.t2;
    EXPECT_EQ(harness.context->GetNetworkLatency(), c.latency) << c.t2;
  }
  // The first exchange after the start passes the whole delta: start again to see it.
  Harness fresh;
  ASSERT_EQ(fresh.Start(), Result::Started);
  fresh.Exchange(4, 100, 105, 200, 195);
  ASSERT_TRUE(fresh.AwaitAdjustments(1));
  EXPECT_EQ(fresh.adjustments[0], -5);
}

TEST(ClockSyncContext, ADelayResponseOfAnotherSequenceIsIgnored) {
  ScopedManualClock clock(0);
  Harness harness;
  ASSERT_EQ(harness.Start(), Result::Started);
  harness.net->transmitTime = 200;
  harness.Deliver(PacketType::Sync, 5, 0, 105);
  harness.Deliver(PacketType::FollowUp, 5, 100, 0);
  ASSERT_TRUE(harness.AwaitSent(1));
  harness.Deliver(PacketType::DelayResponse, 4, 195, 0);  // stale: changes nothing
  harness.Deliver(PacketType::DelayResponse, 5, 195, 0);
  ASSERT_TRUE(harness.AwaitAdjustments(1));
  EXPECT_EQ(harness.adjustments, std::vector<int64_t>{-5});
}

TEST(ClockSyncContext, PublishedFrameTimesCoalesceAndOnlyAMasterSends) {
  ScopedManualClock clock(0);
  Harness harness;
  ASSERT_EQ(harness.Start(), Result::Started);
  harness.BecomeMaster(*clock);
  ASSERT_TRUE(harness.context->IsMaster());
  {
    std::lock_guard<std::mutex> guard(harness.net->mutex);
    harness.net->blockFrameTimes = true;
    harness.net->sent.clear();
  }
  harness.context->PublishFrameTime(10);  // taken, then held in the send
  {
    std::unique_lock<std::mutex> lock(harness.net->mutex);
    ASSERT_TRUE(harness.net->changed.wait_for(lock, std::chrono::seconds(5), [&] { return harness.net->heldSends == 1; }));
  }
  harness.context->PublishFrameTime(20);
  harness.context->PublishFrameTime(30);
  {
    std::lock_guard<std::mutex> guard(harness.net->mutex);
    harness.net->blockFrameTimes = false;
    harness.net->changed.notify_all();
  }
  ASSERT_TRUE(harness.AwaitSent(2));
  clock->AwaitWaiters(2);
  std::vector<std::pair<uint32_t, int64_t>> frames;
  std::lock_guard<std::mutex> guard(harness.net->mutex);
  for (const Sent& sent : harness.net->sent)
    if (sent.packet.type == static_cast<uint32_t>(PacketType::FrameTime)) frames.emplace_back(sent.packet.sequence, sent.packet.value);
  EXPECT_EQ(frames, (std::vector<std::pair<uint32_t, int64_t>>{{0, 10}, {1, 30}}));
}

TEST(ClockSyncContext, AFollowerPublishesNothing) {
  ScopedManualClock clock(0);
  Harness harness;
  ASSERT_EQ(harness.Start(), Result::Started);
  harness.context->PublishFrameTime(1);
  clock->Advance(2 * kSecond);
  ASSERT_TRUE(clock->AwaitWaiters(2));
  ClockSyncContext::Destroy(harness.context);
  harness.context = nullptr;
  EXPECT_TRUE(harness.net->sent.empty());
}

TEST(ClockSyncContext, QueueKeepsTheNewest256Packets) {
  ScopedManualClock clock(0);
  Harness harness;
  ASSERT_EQ(harness.Start(), Result::Started);
  harness.blockFrameCallback = true;
  harness.Deliver(PacketType::FrameTime, 0, 0, 0);
  ASSERT_TRUE(harness.AwaitFrameTimes(1));  // the main thread is held in the callback
  for (int i = 1; i <= 300; ++i) harness.Deliver(PacketType::FrameTime, 0, i, 0);
  {
    std::lock_guard<std::mutex> guard(harness.mutex);
    harness.blockFrameCallback = false;
    harness.changed.notify_all();
  }
  ASSERT_TRUE(harness.AwaitFrameTimes(1 + ClockSyncContext::kMaxQueuedPackets));
  EXPECT_EQ(harness.frameTimes[1], 300 - ClockSyncContext::kMaxQueuedPackets + 1);
  EXPECT_EQ(harness.frameTimes.back(), 300u);
  ClockSyncContext::Destroy(harness.context);
  harness.context = nullptr;
  EXPECT_EQ(harness.frameTimes.size(), 1 + ClockSyncContext::kMaxQueuedPackets);
}

// The compositor's times on the engine clock: network time is local time shifted.
class ShiftedTime : public IRenderTime {
 public:
  uint64_t GetLocalTime() const override { return static_cast<uint64_t>(tavplatform::clock::NowNs()); }
  uint64_t GetNetworkTime() const override { return GetLocalTime() + 777; }
  uint64_t NetworkTimeToLocalTime(uint64_t time) const override { return time - 777; }
};

// A follower renders one period after each master frame; a master publishes every frame it paces.
TEST(zeRenderClockNetworkSync, FollowerFramesComeOnePeriodAfterTheMasters) {
  ScopedManualClock clock(0);
  Harness harness;
  ASSERT_EQ(harness.Start(), Result::Started);
  ShiftedTime time;
  zeRenderClockNetworkSync renderClock;
  renderClock.SetTimeSource(&time);
  renderClock.SetClockSyncContext(harness.context);
  const int64_t period = 16'666'666;
  renderClock.OnMasterFrameTime(100'000'000 + 777);  // recorded only
  renderClock.OnMasterFrameTime(100'000'000 + period + 777);
  const int64_t masterFrame = 100'000'000 + period;
  clock->AdvanceTo(masterFrame + 1'000'000);  // the master's frame time arrives a little late
  auto frame = std::async(std::launch::async, [&] { return renderClock.WaitNextFrame(); });
  ASSERT_TRUE(clock->AwaitWaiters(3));  // the context's two threads and the frame wait
  clock->AdvanceTo(masterFrame + period - 1);
  EXPECT_EQ(frame.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock->AdvanceTo(masterFrame + period);
  EXPECT_FALSE(frame.get()) << "a follower's frame is not the clock's own";
  EXPECT_EQ(renderClock.GetNextDeadline(), masterFrame + 2 * period);

  // As master it paces by the plain clock and publishes each frame's network time.
  harness.BecomeMaster(*clock);
  ASSERT_TRUE(harness.context->IsMaster());
  int callbacks = 0;
  renderClock.SetFrameCallback([&] { ++callbacks; });
  renderClock.SignalInternal();
  EXPECT_TRUE(renderClock.WaitNextFrame());
  EXPECT_EQ(callbacks, 1);
  ASSERT_TRUE(harness.AwaitSent(3));
  {
    std::lock_guard<std::mutex> guard(harness.net->mutex);
    EXPECT_EQ(harness.net->sent.back().packet.type, static_cast<uint32_t>(PacketType::FrameTime));
    EXPECT_EQ(harness.net->sent.back().packet.value, clock->NowNs() + 777);
  }
  // Not under the network's lock: the context's sender takes it while the clock's frames publish.
  renderClock.SetClockSyncContext(nullptr);
}

}  // namespace
