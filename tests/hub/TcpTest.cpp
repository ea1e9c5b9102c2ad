// TCP endpoints against plain sockets of the test: pieces as they come, connection indices,
// closing, and the failures the callers see.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/tcp.h>

#include <future>
#include <map>
#include <set>

#include "HubFixture.h"
#include "hub/TcpTransport.h"

namespace {

using namespace hubtest;

struct Delivery {
  std::string bytes;
  uint32_t index;
  int32_t write_during_call;  // tcp_write_data on that index from inside the call
};

struct Deliveries {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<Delivery> items;
  void* endpoint = nullptr;
  bool close_on_data = false;

  static uint64_t OnData(void* user, const char* data, uint64_t length, uint32_t index) {
    auto* self = static_cast<Deliveries*>(user);
    int32_t write = length == 0 ? tcp_write_data(self->endpoint, "x", 1, index) : 0;
    if (self->close_on_data) tcp_close_endpoint(self->endpoint);  // as the HTTP client does
    std::lock_guard guard(self->lock);
    self->items.push_back({std::string(data, length), index, write});
    self->cv.notify_all();
    return 0;  // never offered again all the same
  }
  bool WaitFor(size_t count) { return WaitUntil(lock, cv, [&] { return items.size() >= count; }); }
  size_t Count() {
    std::lock_guard guard(lock);
    return items.size();
  }
  Delivery At(size_t i) {
    std::lock_guard guard(lock);
    return items.at(i);
  }
  std::string Joined() {
    std::lock_guard guard(lock);
    std::string all;
    for (const Delivery& d : items) all += d.bytes;
    return all;
  }
};

// Every blocking call of the test's own sockets gives up after a while rather than hang.
int Bounded(int fd) {
  timeval patience{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  return fd;
}

// A listening socket of the test's own on 127.0.0.1, on a port the system picks.
struct Listener {
  int fd = Bounded(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  int Accept() { return Bounded(accept(fd, nullptr, nullptr)); }
};

// A port that was free a moment ago: nobody listens there.
int FreePort() { return Listener().port; }

int ConnectTo(int port) {
  int fd = Bounded(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : (close(fd), -1);
}

class Tcp : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    tcp_startup();
    tcp_startup();  // a second start adds nothing
  }
  void TearDown() override {
    EXPECT_EQ(tcp_shutdown(), 0);
    HubFixture::TearDown();
  }
};

TEST_F(Tcp, DeliversEachReceiveInPiecesInOrder) {
  Listener server;
  Deliveries got;
  got.endpoint = tcp_connect_endpoint("127.0.0.1", server.port, &Deliveries::OnData, &got);
  ASSERT_NE(got.endpoint, nullptr);
  EXPECT_EQ(tcp_connected(got.endpoint), 1);
  int peer = server.Accept();
  std::string sent(3000, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i % 253);
  ASSERT_EQ(send(peer, sent.data(), sent.size(), 0), 3000);
  ASSERT_TRUE(WaitUntil(got.lock, got.cv, [&] {
    size_t n = 0;
    for (const Delivery& d : got.items) n += d.bytes.size();
    return n >= 3000;
  }));
  EXPECT_EQ(got.Joined(), sent);
  {
    std::lock_guard guard(got.lock);
    for (const Delivery& d : got.items) {
      EXPECT_LE(d.bytes.size(), 1024u);
      EXPECT_EQ(d.index, 0u);
    }
  }
  // The other way: what we write arrives.
  EXPECT_EQ(tcp_write_data(got.endpoint, "ping", 4, 0), 4);
  EXPECT_EQ(tcp_write_data(got.endpoint, "ping", 4, 1), -1);
  char back[4];
  ASSERT_EQ(recv(peer, back, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(back, 4), "ping");

  // The peer closes: one empty delivery, during which the connection no longer takes writes.
  size_t before = got.Count();
  close(peer);
  ASSERT_TRUE(got.WaitFor(before + 1));
  EXPECT_EQ(got.At(before).bytes, "");
  EXPECT_EQ(got.At(before).write_during_call, -1);
  EXPECT_TRUE(Eventually([&] { return tcp_connected(got.endpoint) == 0; }));
  tcp_close_endpoint(got.endpoint);
  tcp_close_endpoint(got.endpoint);  // twice, and on a retired endpoint: harmless
}

TEST_F(Tcp, ListeningEndpointIndexesItsConnections) {
  int port = FreePort();
  Deliveries got;
  got.endpoint = tcp_register_endpoint(port, 0, &Deliveries::OnData, &got);
  ASSERT_NE(got.endpoint, nullptr);
  EXPECT_EQ(tcp_connected(got.endpoint), 0);
  int a = ConnectTo(port);
  ASSERT_TRUE(Eventually([&] { return tcp_connected(got.endpoint) == 1; }));
  int b = ConnectTo(port);
  ASSERT_GE(b, 0);
  send(b, "from b", 6, 0);
  ASSERT_TRUE(got.WaitFor(1));  // nothing for a new connection until it sends
  EXPECT_EQ(got.At(0).bytes, "from b");
  EXPECT_EQ(got.At(0).index, 1u);

  close(a);  // index 0 goes; b keeps 1
  ASSERT_TRUE(got.WaitFor(2));
  EXPECT_EQ(got.At(1).bytes, "");
  EXPECT_EQ(got.At(1).index, 0u);
  send(b, "again", 5, 0);
  ASSERT_TRUE(got.WaitFor(3));
  EXPECT_EQ(got.At(2).bytes, "again");
  EXPECT_EQ(got.At(2).index, 1u);

  // Closed from inside its own delivery: nothing more arrives, and its sockets go at once.
  got.close_on_data = true;
  send(b, "last", 4, 0);
  ASSERT_TRUE(got.WaitFor(4));
  char c;
  EXPECT_EQ(recv(b, &c, 1, 0), 0);  // the endpoint closed b
  EXPECT_LT(ConnectTo(port), 0);     // and stopped listening
  EXPECT_EQ(tcp_write_data(got.endpoint, "x", 1, 0), -1);
  close(b);
}

// A reply goes to the connection whose index the delivery named, whichever connections closed
// before it; a reply to one that closed fails, and its index is never given to a newer one.
TEST_F(Tcp, AConnectionKeepsItsIndexWhileOthersClose) {
  int port = FreePort();
  Deliveries got;
  got.endpoint = tcp_register_endpoint(port, 0, &Deliveries::OnData, &got);
  ASSERT_NE(got.endpoint, nullptr);
  constexpr int kPeers = 4;
  std::vector<int> peers;
  std::map<std::string, uint32_t> index_of;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(ConnectTo(port));
    ASSERT_GE(peers.back(), 0);
    const std::string name = "peer" + std::to_string(i);
    send(peers.back(), name.data(), name.size(), 0);
    ASSERT_TRUE(got.WaitFor(static_cast<size_t>(i) + 1));
    ASSERT_EQ(got.At(static_cast<size_t>(i)).bytes, name);
    index_of[name] = got.At(static_cast<size_t>(i)).index;
  }
  // The first two leave, the later ones stay: each of these still gets what is meant for it.
  for (int i = 0; i < 2; ++i) {
    close(peers[static_cast<size_t>(i)]);
    ASSERT_TRUE(got.WaitFor(kPeers + static_cast<size_t>(i) + 1));
    EXPECT_EQ(got.At(kPeers + static_cast<size_t>(i)).index, index_of["peer" + std::to_string(i)]);
  }
  for (int i = 2; i < kPeers; ++i) {
    const std::string reply = "for peer" + std::to_string(i);
    EXPECT_EQ(tcp_write_data(got.endpoint, reply.data(), static_cast<int32_t>(reply.size()),
                             index_of["peer" + std::to_string(i)]),
              static_cast<int32_t>(reply.size()));
  }
  for (int i = 2; i < kPeers; ++i) {
    const std::string reply = "for peer" + std::to_string(i);
    std::string back(reply.size(), '\0');
    ASSERT_EQ(recv(peers[static_cast<size_t>(i)], back.data(), back.size(), MSG_WAITALL),
              static_cast<ssize_t>(back.size()));
    EXPECT_EQ(back, reply);
  }
  for (int i = 0; i < 2; ++i) EXPECT_EQ(tcp_write_data(got.endpoint, "x", 1, index_of["peer" + std::to_string(i)]), -1);

  // A newcomer gets an index none of the earlier connections had.
  int newcomer = ConnectTo(port);
  ASSERT_GE(newcomer, 0);
  send(newcomer, "new", 3, 0);
  ASSERT_TRUE(got.WaitFor(kPeers + 3));
  const uint32_t fresh = got.At(kPeers + 2).index;
  for (const auto& [name, index] : index_of) EXPECT_NE(fresh, index) << name;
  EXPECT_EQ(tcp_write_data(got.endpoint, "x", 1, index_of["peer0"]), -1);
  tcp_close_endpoint(got.endpoint);
  for (int i = 2; i < kPeers; ++i) close(peers[static_cast<size_t>(i)]);
  close(newcomer);
}

// A connection that cannot be accepted for want of descriptors is closed, not left queued on a
// listener that then never stops being ready; the endpoint serves the next one normally.
TEST_F(Tcp, ConnectionsAreTurnedAwayWhileTheProcessHasNoDescriptorLeft) {
  int port = FreePort();
  Deliveries got;
  got.endpoint = tcp_register_endpoint(port, 0, &Deliveries::OnData, &got);
  ASSERT_NE(got.endpoint, nullptr);
  int early = Bounded(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ssize_t seen = -2;
  {
    DescriptorsExhausted exhausted;
    ASSERT_TRUE(exhausted.exhausted());
    ASSERT_EQ(connect(early, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // queued by the system
    char c;
    seen = recv(early, &c, 1, 0);
  }
  close(early);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(tcp_connected(got.endpoint), 0);

  int later = ConnectTo(port);
  ASSERT_GE(later, 0);
  send(later, "next", 4, 0);
  ASSERT_TRUE(got.WaitFor(1));
  EXPECT_EQ(got.At(0).bytes, "next");
  EXPECT_EQ(got.At(0).index, 0u);
  close(later);
  tcp_close_endpoint(got.endpoint);
}

// A burst of clients connecting at once: each is accepted and read while its peer is still
// there, none waits out SYN-ACK retransmissions behind a small backlog.
TEST_F(Tcp, ABurstOfSimultaneousConnectsIsReadInFull) {
  constexpr int kClients = 1000;
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit raised = saved;
  raised.rlim_cur = std::min<rlim_t>(saved.rlim_max, 4 * kClients);
  if (raised.rlim_cur < 2 * kClients + 64 || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    GTEST_SKIP() << "too few descriptors for the burst";
  }
  int port = FreePort();
  Deliveries got;
  got.endpoint = tcp_register_endpoint(port, 0, &Deliveries::OnData, &got);
  ASSERT_NE(got.endpoint, nullptr);

  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
    int r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << errno;
  }
  // Each says its number as soon as its connection is up.
  std::vector<bool> sent(kClients, false);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  for (int left = kClients; left > 0 && std::chrono::steady_clock::now() < until;) {
    std::vector<pollfd> fds;
    for (int i = 0; i < kClients; ++i)
      if (!sent[i]) fds.push_back({clients[i], POLLOUT, 0});
    ASSERT_GE(poll(fds.data(), fds.size(), 100), 0);
    for (const pollfd& p : fds) {
      if (!(p.revents & POLLOUT)) continue;
      const int i = static_cast<int>(std::find(clients.begin(), clients.end(), p.fd) - clients.begin());
      const std::string text = std::to_string(i) + ";";
      ASSERT_EQ(send(p.fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
      sent[i] = true;
      --left;
    }
  }
  ASSERT_EQ(std::count(sent.begin(), sent.end(), true), kClients);

  // Every number arrives, and no client had to send its handshake twice: behind a backlog of five
  // many would wait for a retransmitted one.
  auto received = [&] {
    std::set<int> numbers;
    std::string all;
    for (const Delivery& d : got.items) all += d.bytes;
    for (size_t at = 0, end; (end = all.find(';', at)) != std::string::npos; at = end + 1)
      numbers.insert(std::stoi(all.substr(at, end - at)));
    return numbers.size();
  };
  EXPECT_TRUE(WaitUntil(got.lock, got.cv, [&] { return received() == static_cast<size_t>(kClients); }));
  int retransmitted = 0;
  for (int fd : clients) {
    tcp_info info{};
    socklen_t len = sizeof info;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
    if (info.tcpi_total_retrans > 0) ++retransmitted;
  }
  EXPECT_EQ(retransmitted, 0);
  tcp_close_endpoint(got.endpoint);
  for (int fd : clients) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
}

// A peer that never reads fills the socket's buffers: the write gives up after its patience,
// reports a failed write, and the connection is closed and reported as a closed one.
TEST_F(Tcp, AWriteToAPeerThatNeverReadsGivesUp) {
  hub::SetTcpSendPatience(std::chrono::milliseconds(200));
  Listener server;
  Deliveries got;
  got.endpoint = tcp_connect_endpoint("127.0.0.1", server.port, &Deliveries::OnData, &got);
  ASSERT_NE(got.endpoint, nullptr);
  int peer = server.Accept();
  const std::string big(32 << 20, 'w');
  auto write = std::async(std::launch::async, [&] {
    return tcp_write_data(got.endpoint, big.data(), static_cast<int32_t>(big.size()), 0);
  });
  const bool finished = write.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!finished) shutdown(peer, SHUT_RDWR);  // unblock it so the test can end
  EXPECT_TRUE(finished) << "the write never gave up";
  EXPECT_EQ(write.get(), -1);
  EXPECT_TRUE(LogHas("[IPC] Timed out sending to host 127.0.0.1: " + std::to_string(server.port)));
  ASSERT_TRUE(got.WaitFor(1));
  EXPECT_EQ(got.At(got.Count() - 1).bytes, "");
  EXPECT_TRUE(Eventually([&] { return tcp_connected(got.endpoint) == 0; }));
  EXPECT_EQ(tcp_write_data(got.endpoint, "x", 1, 0), -1);
  close(peer);
  hub::SetTcpSendPatience(hub::kDefaultSendPatience);
}

TEST_F(Tcp, FailuresGiveNullAndALogLine) {
  Deliveries got;
  EXPECT_EQ(tcp_register_endpoint(0, 1, &Deliveries::OnData, &got), nullptr);
  EXPECT_TRUE(LogHas("[IPC] Error registering a TCP endpoint on port 0"));
  // Ports outside 1 to 65535 are refused as they are, not by their low 16 bits.
  for (int32_t port : {-1, -65535, 65536, 65537}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(tcp_register_endpoint(port, 0, &Deliveries::OnData, &got), nullptr);
    EXPECT_TRUE(LogHas("[IPC] Error registering a TCP endpoint on port " + std::to_string(port) +
                       ": not between 1 and 65535"));
    EXPECT_EQ(tcp_connect_endpoint("127.0.0.1", port, &Deliveries::OnData, &got), nullptr);
    EXPECT_TRUE(LogHas("[IPC] Error connecting a TCP endpoint to 127.0.0.1: " + std::to_string(port) +
                       ": not between 1 and 65535"));
  }

  int port = FreePort();
  EXPECT_EQ(tcp_connect_endpoint("127.0.0.1", port, &Deliveries::OnData, &got), nullptr);
  EXPECT_TRUE(LogHas("[IPC] Error connecting a TCP endpoint to 127.0.0.1: " + std::to_string(port)));
  EXPECT_EQ(tcp_connect_endpoint("", 80, &Deliveries::OnData, &got), nullptr);
  EXPECT_EQ(tcp_connect_endpoint("127.0.0.1", 65536, &Deliveries::OnData, &got), nullptr);  // low 16 bits: 0

  EXPECT_EQ(tcp_write_data(nullptr, "x", 1, 0), -1);
  EXPECT_EQ(tcp_connected(nullptr), 0);
  tcp_close_endpoint(nullptr);
}

// An endpoint that can listen on one loopback family only (the other's port is taken) still
// serves that one, and says in one line which address it could not take.
TEST_F(Tcp, AListenerMissingOneFamilySaysSo) {
  Listener taken;  // 127.0.0.1 at this port is someone else's
  int v6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_loopback;
  const bool has_v6 = v6 >= 0 && bind(v6, reinterpret_cast<sockaddr*>(&any6), sizeof any6) == 0;
  if (v6 >= 0) close(v6);
  if (!has_v6) GTEST_SKIP() << "no IPv6 loopback";
  Deliveries got;
  got.endpoint = tcp_register_endpoint(taken.port, 0, &Deliveries::OnData, &got);
  ASSERT_NE(got.endpoint, nullptr);
  const std::string line = "[IPC] TCP endpoint on port " + std::to_string(taken.port) +
                           " does not listen on 127.0.0.1 (" + std::strerror(EADDRINUSE) + ")";
  EXPECT_TRUE(LogHas(line)) << line;
  {
    std::lock_guard lock(g_log_lock);
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const std::string& l) { return l.find("does not listen") != std::string::npos; }), 1);
  }
  tcp_close_endpoint(got.endpoint);
}

}  // namespace
