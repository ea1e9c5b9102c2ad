// The UDP transport on loopback addresses 127.0.0.2 to 127.0.0.4 (the transport's interface walk
// skips loopback, so these tests bind an explicit list), and two synchronised engines over it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FreeUdpPort.h"
#include "zeapi/clock/ClockSyncNetwork.h"
#include "zeapi/clock/zeCompositorNetworkTime.h"
#include "zeapi/clock/zeRenderClockNetworkSync.h"

namespace {

using namespace ClockSync;

uint16_t TestPort(uint16_t besides = 0) { return tavtest::FreeUdpPort("127.0.0.2", besides); }

// A plain UDP socket of the test on one loopback address.
class RawPeer {
 public:
  RawPeer(const char* address, uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage local;
    ParseAddress(address, port, &local);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(sockaddr_in)) == 0;
  }
  ~RawPeer() { close(fd_); }
  bool Bound() const { return bound_; }
  void Send(const uint8_t* data, size_t length, const char* to, uint16_t port) {
    sockaddr_storage destination;
    ParseAddress(to, port, &destination);
    sendto(fd_, data, length, 0, reinterpret_cast<sockaddr*>(&destination), sizeof(sockaddr_in));
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(ClockSyncNetwork, AcceptsOnlyWholeCorrectPacketsFromListedPeers) {
  const uint16_t port = TestPort();
  LinuxNetwork network(port, {"127.0.0.2"});
  network.SetMachineList({{"127.0.0.2", port}, {"127.0.0.3", port}, {"not an address", port}});
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::unique_ptr<ReceivePacket>> received;
  ASSERT_TRUE(network.Start([&](std::unique_ptr<ReceivePacket> packet) {
    std::lock_guard<std::mutex> guard(mutex);
    received.push_back(std::move(packet));
    arrived.notify_all();
  }));
  EXPECT_EQ(network.SocketCount(), 1u);

  RawPeer peer("127.0.0.3", port), stranger("127.0.0.4", port);
  ASSERT_TRUE(peer.Bound() && stranger.Bound());
  const auto good = Packet{7, 0, 123456789}.Encode();
  auto flipped = good;
  flipped[9] ^= 0x10;
  stranger.Send(good.data(), good.size(), "127.0.0.2", port);  // not a peer: could take over
  peer.Send(good.data(), 19, "127.0.0.2", port);
  uint8_t longer[21] = {};
  std::copy(good.begin(), good.end(), longer);
  peer.Send(longer, 21, "127.0.0.2", port);
  peer.Send(flipped.data(), flipped.size(), "127.0.0.2", port);
  const uint64_t before = TransportNow();
  peer.Send(good.data(), good.size(), "127.0.0.2", port);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
    // Datagrams on one socket arrive in order: everything sent before the good one is gone.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->packet.sequence, 7u);
    EXPECT_EQ(received[0]->packet.value, 123456789);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(received[0]->from).sin_addr, text, sizeof(text));
    EXPECT_STREQ(text, "127.0.0.3");
    // The kernel's receive stamp, brought onto the monotonic clock.
    EXPECT_GE(received[0]->receiveTime + 1'000'000, before);
    EXPECT_LE(received[0]->receiveTime, TransportNow() + 1'000'000);
  }

  // SetPort: 0 and the same port keep the sockets; a new one reopens them.
  EXPECT_TRUE(network.SetPort(0));
  EXPECT_TRUE(network.SetPort(port));
  EXPECT_TRUE(network.SetPort(TestPort(port)));
  EXPECT_EQ(network.SocketCount(), 1u);
  network.Stop();
  EXPECT_EQ(network.SocketCount(), 0u);
}

TEST(ClockSyncNetwork, SendToAllSkipsOwnAddressesAndReportsTransmitTimes) {
  const uint16_t port = TestPort();
  LinuxNetwork network(port, {"127.0.0.2"});
  network.SetMachineList({{"127.0.0.2", static_cast<uint16_t>(port + 5)}, {"127.0.0.3", port}, {"::1", port}});
  ASSERT_TRUE(network.Start([](std::unique_ptr<ReceivePacket>) {}));
  const uint64_t before = TransportNow();
  // Two destinations remain (own address left out even with another port); the IPv6 one fails
  // through the IPv4 socket.
  const auto results = network.SendToAll(Packet{1, 0, 0});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_GE(results[0].transmitTime + 1'000'000, before);
  EXPECT_LE(results[0].transmitTime, TransportNow());
}

TEST(ClockSyncNetwork, NoUsableAddressMeansNoStart) {
  LinuxNetwork network(TestPort(), {"not an address"});
  EXPECT_FALSE(network.Start([](std::unique_ptr<ReceivePacket>) {}));
  for (const sockaddr_storage& address : LinuxNetwork(1).LocalAddresses()) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = address.ss_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
    inet_ntop(address.ss_family, raw, text, sizeof(text));
    EXPECT_NE(std::string(text), "127.0.0.1") << "loopback is never walked";
    EXPECT_NE(std::string(text), "::1");
  }
}

// Two engines on one host bind the loopback addresses the setting names, read when the sync starts.
TEST(ClockSyncNetwork, TheAddressSettingReplacesTheInterfaceWalk) {
  ASSERT_EQ(setenv("TAV_CLOCK_SYNC_ADDRESSES", " 127.0.0.2,127.0.0.3 ", 1), 0);
  EXPECT_EQ(ClockSyncAddressSetting(), (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
  const auto network = MakeLinuxNetwork(TestPort());
  std::vector<std::string> bound;
  for (const sockaddr_storage& address : static_cast<LinuxNetwork&>(*network).LocalAddresses()) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof(text));
    bound.emplace_back(text);
  }
  EXPECT_EQ(bound, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
  ASSERT_EQ(unsetenv("TAV_CLOCK_SYNC_ADDRESSES"), 0);
  EXPECT_TRUE(ClockSyncAddressSetting().empty());
}

// Two engines on 127.0.0.2 and 127.0.0.3 on the real clock: one becomes master within the
// election window and the other follows it, as closely as the exchanges it measured allow (no
// bound in wall time: a loaded machine makes the loopback slow, not the agreement wrong).
TEST(ClockSyncNetwork, TwoEnginesAgreeOnTheNetworkTime) {
  const uint16_t port = TestPort();
  const std::vector<SyncMachine> peers = {{"127.0.0.2", port}, {"127.0.0.3", port}};
  // Engines that began at different moments: their local times differ, their network times must not.
  zeCompositorNetworkTime a;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  zeCompositorNetworkTime b;
  a.SetNetworkFactory([](uint16_t p) { return std::make_unique<LinuxNetwork>(p, std::vector<std::string>{"127.0.0.2"}); });
  b.SetNetworkFactory([](uint16_t p) { return std::make_unique<LinuxNetwork>(p, std::vector<std::string>{"127.0.0.3"}); });
  b.SetClockOffset(250'000'000);  // start a quarter second apart
  ClockSyncContext* contextA = a.StartNetworkClockSync(port, [](uint64_t) {});
  ClockSyncContext* contextB = b.StartNetworkClockSync(port, [](uint64_t) {});
  ASSERT_NE(contextA, nullptr);
  ASSERT_NE(contextB, nullptr);
  EXPECT_EQ(a.StartNetworkClockSync(port, [](uint64_t) {}), contextA) << "a second start keeps the context";
  a.SetClockSyncMachineList(peers);
  b.SetClockSyncMachineList(peers);

  // Bounded by the election window (3 to 6 s) and a few one-second exchanges.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string seen;
  auto agreed = [&] {
    if (contextA->IsMaster() == contextB->IsMaster()) return false;
    zeCompositorNetworkTime& follower = contextA->IsMaster() ? b : a;
    const auto latency = static_cast<int64_t>(follower.GetClockSyncNetworkLatency());
    if (latency == 0) return false;
    const int64_t first = static_cast<int64_t>(a.GetNetworkTime());
    const int64_t other = static_cast<int64_t>(b.GetNetworkTime());
    const int64_t second = static_cast<int64_t>(a.GetNetworkTime());
    // The follower's estimate errs by at most the round trip it measured; the readings themselves
    // are apart by (second - first).
    const int64_t error = std::llabs(other - (first + (second - first) / 2));
    seen = "error " + std::to_string(error) + " ns, readings " + std::to_string(second - first) + " ns apart, latency " +
           std::to_string(latency) + " ns";
    return error <= (second - first) / 2 + 2 * latency;
  };
  // A thread preempted between the readings widens the bound once: only agreement on consecutive
  // looks counts.
  int inARow = 0;
  while (inARow < 3 && std::chrono::steady_clock::now() < giveUp) {
    inARow = agreed() ? inARow + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(inARow, 3) << seen;
  EXPECT_NE(a.GetClockSyncNetworkLatency() + b.GetClockSyncNetworkLatency(), 0u) << "the follower measured";
  a.StopNetworkClockSync();
  b.StopNetworkClockSync();
  EXPECT_EQ(a.GetClockSyncNetworkLatency(), 0u);
}

// Over UDP the follower's frames follow the master's: each frame time the master publishes reaches
// the follower, whose next frame is then due a whole number of periods after that frame (one
// period when it looks at once), in its own time.
TEST(ClockSyncNetwork, FollowerFramesComeOnePeriodAfterTheMastersOverUdp) {
  const uint16_t port = TestPort();
  const std::vector<SyncMachine> peers = {{"127.0.0.2", port}, {"127.0.0.3", port}};
  // Engines that began at different moments, so that a frame time in the wrong time base shows.
  zeCompositorNetworkTime first;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  zeCompositorNetworkTime second;
  zeCompositorNetworkTime* times[2] = {&first, &second};
  zeRenderClockNetworkSync clocks[2];
  std::mutex mutex;
  std::vector<uint64_t> received[2];
  ClockSyncContext* contexts[2] = {};
  for (int i = 0; i < 2; ++i) {
    const std::string address = i == 0 ? "127.0.0.2" : "127.0.0.3";
    times[i]->SetNetworkFactory(
        [address](uint16_t p) { return std::make_unique<LinuxNetwork>(p, std::vector<std::string>{address}); });
    clocks[i].SetTimeSource(times[i]);
    contexts[i] = times[i]->StartNetworkClockSync(port, [&, i](uint64_t frameTime) {
      clocks[i].OnMasterFrameTime(frameTime);
      std::lock_guard<std::mutex> guard(mutex);
      received[i].push_back(frameTime);
    });
    ASSERT_NE(contexts[i], nullptr);
    clocks[i].SetClockSyncContext(contexts[i]);
  }
  times[1]->SetClockOffset(250'000'000);
  for (zeCompositorNetworkTime* time : times) time->SetClockSyncMachineList(peers);

  // Bounded by the election window (3 to 6 s) and the first exchanges.
  auto waitFor = [](auto condition, int seconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return condition();
  };
  ASSERT_TRUE(waitFor(
      [&] {
        return contexts[0]->IsMaster() != contexts[1]->IsMaster() &&
               times[contexts[0]->IsMaster() ? 1 : 0]->GetClockSyncNetworkLatency() != 0;
      },
      20));
  const int master = contexts[0]->IsMaster() ? 0 : 1, follower = 1 - master;
  // Two master frames: the first sets the follower's reference, the second its deadline. Frame
  // times published faster than they are sent coalesce, so each is awaited.
  int64_t frameBegan = 0, frameEnded = 0;  // the master's local time around its last frame
  for (size_t frame = 1; frame <= 2; ++frame) {
    clocks[master].SignalInternal();
    frameBegan = static_cast<int64_t>(times[master]->GetLocalTime());
    EXPECT_TRUE(clocks[master].WaitNextFrame());
    frameEnded = static_cast<int64_t>(times[master]->GetLocalTime());
    ASSERT_TRUE(waitFor(
        [&] {
          std::lock_guard<std::mutex> guard(mutex);
          return received[follower].size() >= frame;
        },
        5));
  }
  uint64_t last = 0;
  {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_TRUE(received[master].empty()) << "the master hears no frame times";
    last = received[follower].back();
  }
  // The frame time is on the network clock: the master's own conversion gives its frame's local
  // time (within the microseconds between the two clocks' readings at the start).
  const int64_t ownFrame = static_cast<int64_t>(times[master]->NetworkTimeToLocalTime(last));
  EXPECT_GE(ownFrame, frameBegan - 1'000'000);
  EXPECT_LE(ownFrame, frameEnded + 1'000'000);
  const int64_t masterFrame = static_cast<int64_t>(times[follower]->NetworkTimeToLocalTime(last));
  const int64_t period = clocks[follower].GetPeriod();
  const int64_t deadline = clocks[follower].GetNextDeadline();
  EXPECT_NEAR(period, 16'666'666, zeRenderClockNetworkSync::kMaxPeriodStepNs);
  EXPECT_GE(deadline - masterFrame, period);
  EXPECT_EQ((deadline - masterFrame) % period, 0);
  EXPECT_FALSE(clocks[follower].WaitNextFrame()) << "a follower's frame is not its own clock's";
  for (int i = 0; i < 2; ++i) {
    clocks[i].SetClockSyncContext(nullptr);
    times[i]->StopNetworkClockSync();
  }
}

}  // namespace
