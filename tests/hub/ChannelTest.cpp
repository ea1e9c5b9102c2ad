// Channels against a peer written in Python with its own framing: what it sends must arrive as
// whole messages, what we write must parse on its side, and faults on one connection must leave
// the channel working.
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <set>

#include "HubFixture.h"
#include "hub/HubClientContext.h"
#include "hub/HubMessage.h"
#include "hub/PipeConnection.h"

namespace {

using namespace hubtest;

struct Received {
  int kind;  // 0 data, 1 registered, 2 unregistered
  int32_t channel;
  uint64_t client;
  std::string payload;
  bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Received& r) {
  return os << "{" << r.kind << ", " << r.channel << ", " << r.client << ", " << r.payload.size()
            << " bytes}";
}

int g_context_marker;

struct Inbox {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<Received> items;
  std::function<void(const Received&)> on_data;  // runs on the reader thread, outside `lock`

  static void OnData(void* user, endpoint_id_t channel, uint64_t client, const char* data, uint64_t length,
                     void* context) {
    EXPECT_EQ(context, &g_context_marker);
    static_cast<Inbox*>(user)->Add({0, channel, client, std::string(data, length)});
  }
  static void OnRegistration(void* user, int32_t registered, uint64_t client, void* context) {
    EXPECT_EQ(context, &g_context_marker);
    static_cast<Inbox*>(user)->Add({registered ? 1 : 2, -1, client, {}});
  }
  void Add(Received r) {
    if (on_data) on_data(r);
    std::lock_guard guard(lock);
    items.push_back(std::move(r));
    cv.notify_all();
  }
  bool WaitFor(size_t count, std::chrono::seconds patience = kPatience) {
    return WaitUntil(
        lock, cv, [&] { return items.size() >= count; }, patience);
  }
  std::vector<Received> Take() {
    std::lock_guard guard(lock);
    return std::exchange(items, {});
  }
};

void StatusIgnored(void*, status_t) {}

// A second participant, disconnected on every way out of a test: its reader thread writes into
// the inbox until then, so the inbox is declared before it.
using Participant = std::unique_ptr<void, void (*)(void*)>;
Participant Connect(Inbox* inbox) { return {connect_to_hub(inbox, 1, &StatusIgnored), &disconnect_from_hub}; }

// A raw client of a channel socket, its blocking calls bounded; -1 when the connect fails.
int RawClient(const std::string& path, bool blocking = true) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  timeval patience{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

// Sends all of `bytes`; false when the server dropped the connection.
bool SendAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A field of /proc/self/status in bytes.
size_t ProcessStatus(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// How much a size grew between two readings; nothing when it shrank.
size_t Grown(size_t after, size_t before) { return after > before ? after - before : 0; }

std::string BigPayload() {
  std::string block(256, '\0');
  for (int i = 0; i < 256; ++i) block[i] = static_cast<char>(i * 7 % 251);
  std::string out;
  out.reserve(10 << 20);
  while (out.size() < (10u << 20)) out += block;
  return out;
}

std::string Frame(uint64_t client, const std::string& payload, int32_t channel = 3) {
  hub::HubMessageHeader h;
  h.total_length = hub::HubMessageHeader::kSize + payload.size();
  h.channel = channel;
  h.client_id = client;
  std::string bytes(hub::HubMessageHeader::kSize, '\0');
  h.Write(bytes.data());
  return bytes + payload;
}

class Channel : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    context_ = connect_to_hub(&inbox_, 0, &StatusIgnored);
  }
  void TearDown() override {
    disconnect_from_hub(context_);
    hub::SetChannelLimits({});
    HubFixture::TearDown();
  }
  void Serve(endpoint_id_t channel, bool with_registration = true) {
    ASSERT_EQ(register_endpoint(context_, channel, &Inbox::OnData, &g_context_marker), channel);
    if (with_registration) set_client_registration_callback(context_, channel, &Inbox::OnRegistration);
  }
  // A Python server on `channel` that prints the first `count` messages; returns its output.
  std::future<std::string> PythonServer(endpoint_id_t channel, int count) {
    std::string command = Peer("serve " + SocketPath(channel) + " " + std::to_string(count));
    auto output = std::async(std::launch::async, [command] { return tavtest::RunCommand(command).output; });
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(SocketPath(channel)); }));
    return output;
  }

  Inbox inbox_;
  void* context_ = nullptr;
};

TEST_F(Channel, DeliversWhatAPythonClientFrames) {
  Serve(3);
  struct Case {
    const char* mode;
    std::vector<Received> expected;
  };
  const Case cases[] = {
      {"one", {{0, 3, 42, "hello"}}},
      // Several messages in one read, among them registrations, an empty payload and a type
      // nobody knows, which is skipped whole.
      {"batch", {{0, 3, 1, "first"}, {1, -1, 7, ""}, {0, 3, 2, ""}, {2, -1, 7, ""}, {0, 3, 3, "last"}}},
      // One message over many reads.
      {"split", {{0, 3, 5, std::string(1000, 'x')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    tavtest::CommandResult run =
        tavtest::RunCommand(Peer(std::string("send ") + c.mode + " " + SocketPath(3)));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(inbox_.WaitFor(c.expected.size()));
    EXPECT_EQ(inbox_.Take(), c.expected);
  }
  // Whole messages of the smallest and around the largest total length, each followed on the same
  // connection by one more message: the connection stays open.
  for (uint64_t total : {hub::HubMessageHeader::kSize, hub::HubMessageHeader::kMaxTotalLength - 1,
                         hub::HubMessageHeader::kMaxTotalLength}) {
    SCOPED_TRACE(total);
    tavtest::CommandResult run =
        tavtest::RunCommand(Peer("send whole=" + std::to_string(total) + " " + SocketPath(3)));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(inbox_.WaitFor(2, kBigMessagePatience));
    std::vector<Received> got = inbox_.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].client, 8u);
    EXPECT_EQ(got[0].payload.size(), total - hub::HubMessageHeader::kSize);
    EXPECT_EQ(got[0].payload.find_first_not_of('w'), std::string::npos);
    EXPECT_EQ(got[1], (Received{0, 3, 42, "hello"}));
  }
}

// A server whose socket file is removed, or replaced by a socket nobody serves, while it runs is bound
// anew under its name: a new client reaches it again, and a client connected before still writes.
TEST_F(Channel, AServerWhoseNameIsLostBindsItAnew) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    Serve(3, false);
    Inbox ignored;
    Participant before = Connect(&ignored);
    write_data(before.get(), 3, 1, "first", 5);
    ASSERT_TRUE(inbox_.WaitFor(1));
    ASSERT_EQ(unlink(SocketPath(3).c_str()), 0);
    const int bare = replaced ? BindBareSocket(3) : -1;
    ASSERT_TRUE(Eventually([&] {
      const int probe = RawClient(SocketPath(3), false);
      if (probe >= 0) close(probe);
      return probe >= 0;
    })) << "nobody new reaches the channel";
    Participant after = Connect(&ignored);
    write_data(after.get(), 3, 2, "anew", 4);
    write_data(before.get(), 3, 3, "still", 5);
    ASSERT_TRUE(inbox_.WaitFor(3));
    std::set<std::string> got;
    for (const Received& r : inbox_.Take()) got.insert(r.payload);
    EXPECT_EQ(got, (std::set<std::string>{"first", "anew", "still"}));
    EXPECT_TRUE(LogHas("[IPC] Channel 3 was no longer found under its name: made anew"));
    if (bare >= 0) close(bare);
    disconnect_from_hub(context_);
    EXPECT_FALSE(std::filesystem::exists(SocketPath(3))) << "the server's close leaves no name behind";
    context_ = connect_to_hub(&inbox_, 0, &StatusIgnored);
  }
}

TEST_F(Channel, RegistrationMessagesWaitForTheirCallback) {
  Serve(3, /*with_registration=*/false);
  ASSERT_EQ(tavtest::RunCommand(Peer("send batch " + SocketPath(3))).exit_code, 0);
  ASSERT_TRUE(inbox_.WaitFor(3));
  EXPECT_EQ(inbox_.Take(), (std::vector<Received>{{0, 3, 1, "first"}, {0, 3, 2, ""}, {0, 3, 3, "last"}}));

  set_client_registration_callback(context_, 3, &Inbox::OnRegistration);
  ASSERT_EQ(tavtest::RunCommand(Peer("send batch " + SocketPath(3))).exit_code, 0);
  ASSERT_TRUE(inbox_.WaitFor(5));
  EXPECT_EQ(inbox_.Take().size(), 5u);

  set_client_registration_callback(context_, 4, &Inbox::OnRegistration);
  EXPECT_TRUE(LogHas("[IPC] Invalid endpoint ID in SetClientRegistrationCallback: 4"));
}

TEST_F(Channel, TenMebibyteMessagesBothWays) {
  const std::string big = BigPayload();
  Serve(3);
  ASSERT_EQ(tavtest::RunCommand(Peer("send big " + SocketPath(3))).exit_code, 0);
  ASSERT_TRUE(inbox_.WaitFor(1));
  std::vector<Received> got = inbox_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].client, 10u);
  EXPECT_TRUE(got[0].payload == big) << got[0].payload.size();

  std::string sha1 = tavtest::RunCommand(Peer("sha1-big")).output;
  auto server = PythonServer(6, 1);
  write_data(context_, 6, 11, big.data(), static_cast<int32_t>(big.size()));
  std::string line = server.get();
  EXPECT_NE(line.find("\"size\": 10485760, \"sha1\": \"" + sha1.substr(0, 40) + "\""), std::string::npos)
      << line;
}

TEST_F(Channel, WritesParseOnAPythonServer) {
  auto server = PythonServer(6, 4);
  write_data(context_, 6, 77, "hello", 5);
  write_data(context_, 6, 78, nullptr, 0);  // an empty payload is still a message
  register_remote_client(context_, 6, 79);
  unregister_remote_client(context_, 6, 79);
  std::string out = server.get();
  for (const char* expected : {
           R"({"type": 0, "total": 29, "channel": 6, "client": 77, "size": 5)",
           R"({"type": 0, "total": 24, "channel": 6, "client": 78, "size": 0)",
           R"({"type": 1, "total": 24, "channel": 6, "client": 79, "size": 0)",
           R"({"type": 2, "total": 24, "channel": 6, "client": 79, "size": 0)",
       }) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
}

TEST_F(Channel, PeerDyingMidMessageLeavesTheNextClientIntact) {
  Serve(3);
  ASSERT_EQ(tavtest::RunCommand(Peer("send die-mid " + SocketPath(3))).exit_code, 0);
  ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
  ASSERT_TRUE(inbox_.WaitFor(1));
  EXPECT_EQ(inbox_.Take(), (std::vector<Received>{{0, 3, 42, "hello"}}));
  EXPECT_TRUE(LogHas("[IPC] Dropped 300 bytes of an incomplete message on channel 3"));
  EXPECT_TRUE(LogHas("[IPC] Lost connection for channel 3"));
}

TEST_F(Channel, UnframableHeadersCloseOnlyThatConnection) {
  Serve(3);
  const std::pair<const char*, const char*> cases[] = {
      {"garbage", "[IPC] Invalid message length 5 on channel 3"},
      {"oversize", "[IPC] Invalid message length 1099511627776 on channel 3"},
      // One byte short of a header, one byte past the largest message.
      {"announce=23", "[IPC] Invalid message length 23 on channel 3"},
      {"announce=67108865", "[IPC] Invalid message length 67108865 on channel 3"},
  };
  for (auto [mode, log] : cases) {
    SCOPED_TRACE(mode);
    tavtest::CommandResult run = tavtest::RunCommand(Peer(std::string("send ") + mode + " " + SocketPath(3)));
    EXPECT_EQ(run.output, "closed\n");
    EXPECT_TRUE(LogHas(log));
    ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
    ASSERT_TRUE(inbox_.WaitFor(1));
    EXPECT_EQ(inbox_.Take(), (std::vector<Received>{{0, 3, 42, "hello"}}));
  }
}

TEST_F(Channel, OneServerPerChannel) {
  Serve(3);
  EXPECT_EQ(register_endpoint(context_, 3, &Inbox::OnData, nullptr), 3);  // same context: already served
  void* other = connect_to_hub(nullptr, 1, &StatusIgnored);
  EXPECT_EQ(register_endpoint(other, 3, &Inbox::OnData, nullptr), -1);
  EXPECT_TRUE(LogHas("[IPC] Failed to create pipe for channel 3: " + std::to_string(EWOULDBLOCK)));
  // Once the first server is gone the channel can be served again.
  disconnect_from_hub(context_);
  context_ = connect_to_hub(&inbox_, 0, &StatusIgnored);
  EXPECT_EQ(register_endpoint(other, 3, &Inbox::OnData, nullptr), 3);
  disconnect_from_hub(other);
  EXPECT_EQ(register_endpoint(nullptr, 3, &Inbox::OnData, nullptr), -1);
  disconnect_from_hub(nullptr);
}

// A server that crashed leaves its socket file behind; the next server takes the channel over.
TEST_F(Channel, ASocketLeftByADeadServerIsReplaced) {
  close(BindBareSocket(3));
  ASSERT_TRUE(std::filesystem::exists(SocketPath(3)));
  Serve(3);
  ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
  ASSERT_TRUE(inbox_.WaitFor(1));
  EXPECT_EQ(inbox_.Take(), (std::vector<Received>{{0, 3, 42, "hello"}}));
}

TEST_F(Channel, WritesToNobodyAreLoggedAndRetried) {
  write_data(context_, 9, 1, "a", 1);
  EXPECT_TRUE(LogHas("[IPC] Failed to connect to pipe for channel 9"));
  EXPECT_TRUE(LogHas("[IPC] Unable to find or create endpoint in WriteData: 9"));
  register_remote_client(context_, 9, 1);
  EXPECT_TRUE(LogHas("[IPC] Unable to find or create endpoint in RegisterRemoteClient: 9"));

  Inbox other_inbox;
  const Participant server = Connect(&other_inbox);
  ASSERT_EQ(register_endpoint(server.get(), 9, &Inbox::OnData, &g_context_marker), 9);
  write_data(context_, 9, 2, "b", -1);  // a negative length is refused and sends nothing
  EXPECT_TRUE(LogHas("[IPC] Invalid length -1 in a write on channel 9"));
  write_data(context_, 9, 3, "c", 1);
  ASSERT_TRUE(other_inbox.WaitFor(1));
  EXPECT_EQ(other_inbox.Take(), (std::vector<Received>{{0, 9, 3, "c"}}));

  // The largest payload a message can carry goes out whole; one byte more is refused.
  constexpr size_t kLargest = hub::HubMessageHeader::kMaxTotalLength - hub::HubMessageHeader::kSize;
  const std::string payload(kLargest + 1, 'p');
  for (size_t length : {kLargest - 1, kLargest, kLargest + 1}) {
    SCOPED_TRACE(length);
    write_data(context_, 9, length, payload.data(), static_cast<int32_t>(length));
    if (length > kLargest) {
      EXPECT_TRUE(LogHas("[IPC] Invalid length " + std::to_string(length) + " in a write on channel 9"));
      continue;
    }
    ASSERT_TRUE(other_inbox.WaitFor(1, kBigMessagePatience));
    std::vector<Received> got = other_inbox.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].client, length);
    EXPECT_EQ(got[0].payload.size(), length);
  }
  write_data(context_, 9, 4, "d", 1);  // the refused write sent nothing: the next message comes next
  ASSERT_TRUE(other_inbox.WaitFor(1));
  EXPECT_EQ(other_inbox.Take(), (std::vector<Received>{{0, 9, 4, "d"}}));
}

// A server made anew (a helper restarted, or its channel re-created) gets the next message: the writer's
// connection to the server before it is seen closed and opened again, not written to and lost.
TEST_F(Channel, AServerMadeAnewGetsTheNextMessage) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Inbox server_inbox;
    const Participant server = Connect(&server_inbox);
    ASSERT_EQ(register_endpoint(server.get(), 9, &Inbox::OnData, &g_context_marker), 9);
    const std::string text = "round " + std::to_string(round);
    write_data(context_, 9, 1, text.data(), static_cast<int32_t>(text.size()));
    ASSERT_TRUE(server_inbox.WaitFor(1));
    EXPECT_EQ(server_inbox.Take(), (std::vector<Received>{{0, 9, 1, text}}));
  }
  EXPECT_FALSE(LogHas("[IPC] Could not deliver a message on channel 9: the server closed the connection"));
}

// Every kind of write on a connection whose server has gone: a server made anew gets it whole, and
// with nobody serving the write says it found no endpoint, as a write on a channel never opened does
// (a refused one included, which writes nothing and so cannot find the closed server out by writing).
TEST_F(Channel, EveryWriteAfterItsServerWentFindsTheChannelAnew) {
  struct Case {
    const char* name;
    std::function<void(void*)> write;
    Received arrives;  // at a server made anew; kind -1: refused, nothing arrives
    const char* missing;
  };
  const std::vector<Case> cases = {
      {"data", [](void* c) { write_data(c, 9, 5, "again", 5); }, {0, 9, 5, "again"}, "WriteData"},
      {"refused data", [](void* c) { write_data(c, 9, 6, "x", -1); }, {-1, 0, 0, {}}, "WriteData"},
      {"registered",
       [](void* c) { register_remote_client(c, 9, 7); },
       {1, -1, 7, {}},
       "RegisterRemoteClient"},
      {"unregistered",
       [](void* c) { unregister_remote_client(c, 9, 8); },
       {2, -1, 8, {}},
       "UnregisterRemoteClient"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool served_anew : {true, false}) {
      SCOPED_TRACE(served_anew ? "served anew" : "nobody serves");
      {
        Inbox first_inbox;
        const Participant first = Connect(&first_inbox);
        ASSERT_EQ(register_endpoint(first.get(), 9, &Inbox::OnData, &g_context_marker), 9);
        write_data(context_, 9, 1, "open", 4);  // the connection the next write finds closed
        ASSERT_TRUE(first_inbox.WaitFor(1));
      }
      {
        std::lock_guard lock(g_log_lock);
        g_log.clear();
      }
      Inbox next_inbox;
      const Participant next = Connect(&next_inbox);
      if (served_anew) {
        ASSERT_EQ(register_endpoint(next.get(), 9, &Inbox::OnData, &g_context_marker), 9);
        set_client_registration_callback(next.get(), 9, &Inbox::OnRegistration);
      }
      c.write(context_);
      if (served_anew && c.arrives.kind >= 0) {
        ASSERT_TRUE(next_inbox.WaitFor(1));
        EXPECT_EQ(next_inbox.Take(), (std::vector<Received>{c.arrives}));
      }
      EXPECT_FALSE(
          LogHas("[IPC] Could not deliver a message on channel 9: the server closed the connection"));
      const std::string missing =
          std::string("[IPC] Unable to find or create endpoint in ") + c.missing + ": 9";
      EXPECT_EQ(LogHas(missing), !served_anew);
      EXPECT_EQ(LogHas("[IPC] Invalid length -1 in a write on channel 9"), served_anew && c.arrives.kind < 0);
    }
  }
}

// A callback that writes through its own context while that context is being disconnected:
// the disconnect must not hold the lock the write needs while it waits for the callback.
std::promise<void>* g_disconnect_began = nullptr;

TEST_F(Channel, DisconnectDuringACallbackThatWrites) {
  Inbox sink;
  const Participant peer = Connect(&sink);
  ASSERT_EQ(register_endpoint(peer.get(), 2, &Inbox::OnData, &g_context_marker), 2);
  std::promise<void> entered, began;
  std::future<void> disconnect_began = began.get_future();
  g_disconnect_began = &began;
  hub::HubClientContext::disconnect_began_for_test = [] { g_disconnect_began->set_value(); };
  std::atomic<bool> once{false};
  void* context = std::exchange(context_, nullptr);
  inbox_.on_data = [&](const Received&) {
    if (once.exchange(true)) return;
    entered.set_value();
    // The write comes while the disconnect waits for this very callback.
    EXPECT_EQ(disconnect_began.wait_for(kPatience), std::future_status::ready)
        << "the disconnect never began";
    write_data(context, 2, 1, "answer", 6);
  };
  ASSERT_EQ(register_endpoint(context, 3, &Inbox::OnData, &g_context_marker), 3);
  ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
  ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);
  disconnect_from_hub(context);
  hub::HubClientContext::disconnect_began_for_test = nullptr;
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.Take()[0].payload, "answer");
}

// A callback that drops the last hold on its own connection (a handler whose owner let go meanwhile):
// the reader cannot join itself, so the connection goes once the callback returned, and the channel
// is free for a new server.
TEST_F(Channel, DisconnectFromInsideItsOwnCallback) {
  std::promise<void> returned;
  void* context = std::exchange(context_, nullptr);
  inbox_.on_data = [&](const Received&) {
    disconnect_from_hub(context);
    returned.set_value();
  };
  ASSERT_EQ(register_endpoint(context, 3, &Inbox::OnData, &g_context_marker), 3);
  ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
  ASSERT_EQ(returned.get_future().wait_for(kPatience), std::future_status::ready);
  context_ = connect_to_hub(&inbox_, 0, &StatusIgnored);
  inbox_.on_data = nullptr;
  // The deferred reader removes its socket file before it lets the channel's lock go (so that it
  // never removes a successor's), so the channel is free a moment after the file is gone.
  EXPECT_TRUE(Eventually([&] {
    return !std::filesystem::exists(SocketPath(3)) &&
           register_endpoint(context_, 3, &Inbox::OnData, &g_context_marker) == 3;
  }));
  ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
  ASSERT_TRUE(inbox_.WaitFor(2));
  EXPECT_EQ(inbox_.Take().size(), 2u);
}

// Messages that arrive while a context is being disconnected reach no callback: its owner is going
// away. Two sent together; the disconnect begins while the first is delivered.
TEST_F(Channel, MessagesArrivingWhileTheContextClosesAreDropped) {
  std::promise<void> entered, began;
  std::future<void> disconnect_began = began.get_future();
  g_disconnect_began = &began;
  hub::HubClientContext::disconnect_began_for_test = [] { g_disconnect_began->set_value(); };
  std::atomic<int> calls{0};
  void* context = std::exchange(context_, nullptr);
  inbox_.on_data = [&](const Received&) {
    if (calls.fetch_add(1) > 0) return;
    entered.set_value();
    EXPECT_EQ(disconnect_began.wait_for(kPatience), std::future_status::ready)
        << "the disconnect never began";
  };
  ASSERT_EQ(register_endpoint(context, 3, &Inbox::OnData, &g_context_marker), 3);
  const int client = RawClient(SocketPath(3));
  ASSERT_GE(client, 0);
  const std::string both = Frame(1, "first") + Frame(2, "second");
  ASSERT_TRUE(SendAll(client, both.data(), both.size()));
  ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);
  disconnect_from_hub(context);
  hub::HubClientContext::disconnect_began_for_test = nullptr;
  close(client);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(inbox_.Take(), (std::vector<Received>{{0, 3, 1, "first"}}));
}

// A callback that disconnects its own context while another channel's callback of it runs: once the
// disconnect returns, that other callback has returned too (whoever owns what the callbacks reach
// may let it go then), though only the caller's own reader is left to finish later.
TEST_F(Channel, ADisconnectFromACallbackOutlivesTheOtherCallbacks) {
  std::promise<void> other_entered;
  std::atomic<bool> disconnect_returned{false}, other_running{false}, overlapped{false};
  void* context = std::exchange(context_, nullptr);
  std::promise<void> done;
  inbox_.on_data = [&](const Received& r) {
    if (r.channel == 7) {
      other_running = true;
      other_entered.set_value();
      // Waits a while for the disconnect to return, which it must not do while this runs.
      for (int i = 0; i < 100 && !disconnect_returned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (disconnect_returned.load()) overlapped = true;
      other_running = false;
      return;
    }
    EXPECT_EQ(other_entered.get_future().wait_for(kPatience), std::future_status::ready);
    disconnect_from_hub(context);
    disconnect_returned = true;
    EXPECT_FALSE(other_running.load());
    done.set_value();
  };
  ASSERT_EQ(register_endpoint(context, 7, &Inbox::OnData, &g_context_marker), 7);
  ASSERT_EQ(register_endpoint(context, 3, &Inbox::OnData, &g_context_marker), 3);
  const int seventh = RawClient(SocketPath(7));
  ASSERT_GE(seventh, 0);
  const std::string on7 = Frame(1, "seven", 7);
  ASSERT_TRUE(SendAll(seventh, on7.data(), on7.size()));
  ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
  ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
  close(seventh);
  EXPECT_FALSE(overlapped.load());
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(SocketPath(3)); }));
  // Both callbacks' messages are in the inbox: its own reader has let go of it.
  EXPECT_TRUE(inbox_.WaitFor(2));
}

// With every descriptor of the process in use a client cannot be accepted; it is turned away (and
// the reader keeps waiting) rather than left queued on a listener that then never stops being ready.
TEST_F(Channel, ClientsAreTurnedAwayWhileTheProcessHasNoDescriptorLeft) {
  Serve(3);
  const std::filesystem::path ready = scratch_ / "ready", go = scratch_ / "go";
  auto client = std::async(std::launch::async,
                           [command = Peer("connect-after " + ready.string() + " " + go.string() + " " +
                                           SocketPath(3))] { return tavtest::RunCommand(command).output; });
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(ready); }));  // its pipe is open

  std::string seen;
  {
    DescriptorsExhausted exhausted;
    ASSERT_TRUE(exhausted.exhausted());
    std::filesystem::create_directory(go);  // needs no descriptor
    seen = client.get();
  }
  EXPECT_EQ(seen, "closed\n");
  // The accept round tells what it turned away once it ends, after the client has seen its close.
  EXPECT_TRUE(Eventually([] { return LogHas("[IPC] Out of descriptors: turned a client away on channel 3"); }));
  ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
  ASSERT_TRUE(inbox_.WaitFor(1));
  EXPECT_EQ(inbox_.Take(), (std::vector<Received>{{0, 3, 42, "hello"}}));
}

TEST_F(Channel, RefusesAFolderOthersCouldUse) {
  std::filesystem::create_directories(folder_);
  // Whoever could replace a link could redirect the channels, however the path is spelt.
  const std::filesystem::path link = scratch_ / "link";
  std::filesystem::create_directory_symlink(folder_, link);
  struct Case {
    const char* name;
    std::function<std::string()> spoil;  // why the row cannot be set up for this account, or empty
    std::string setting, logged;
  };
  const Case cases[] = {
      {"open to others",
       [&] {
         chmod(folder_.c_str(), 0755);
         return std::string();
       },
       folder_.string(), folder_.string()},
      // Only root may give a folder away; a private folder of another account cannot even be opened
      // by anyone else, so for them the row would test the permissions again, not the owner.
      {"another owner",
       [&] {
         return chown(folder_.c_str(), 12345, 12345) == 0
                    ? std::string()
                    : "only root may give a folder away (chown: " + std::string(strerror(errno)) + ")";
       },
       folder_.string(), folder_.string()},
      {"a symbolic link", [] { return std::string(); }, link.string(), link.string()},
      {"a symbolic link with a trailing slash", [] { return std::string(); }, link.string() + "/",
       link.string()},
      {"a symbolic link with a trailing dot", [] { return std::string(); }, link.string() + "//./",
       link.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chmod(folder_.c_str(), 0700);
    ASSERT_EQ(chown(folder_.c_str(), geteuid(), getegid()), 0);
    if (const std::string why = c.spoil(); !why.empty()) {
      std::cout << "The row \"" << c.name << "\" is skipped: " << why << std::endl;
      continue;
    }
    setenv("TAV_HUB_DIR", c.setting.c_str(), 1);
    EXPECT_EQ(register_endpoint(context_, 3, &Inbox::OnData, nullptr), -1);
    EXPECT_TRUE(LogHas("[IPC] Refusing the hub folder " + c.logged + ": not a private folder of this user"));
  }
  // The folder itself, named with a trailing slash, is fine.
  chmod(folder_.c_str(), 0700);
  setenv("TAV_HUB_DIR", (folder_.string() + "/").c_str(), 1);
  EXPECT_EQ(register_endpoint(context_, 3, &Inbox::OnData, nullptr), 3);
}

// Short-lived clients that connect and close in bursts beside a writer that opens the channel
// anew for each message (as a helper that writes once and exits): the bursts must never fill the
// backlog so that a message is dropped.
TEST_F(Channel, BurstsOfConnectsLoseNoMessageOfAWriter) {
  Serve(3);
  constexpr int kMessages = 100, kBurst = 40;  // 4000 connects in all: within a SOMAXCONN backlog
  for (int i = 0; i < kMessages; ++i) {
    for (int b = 0; b < kBurst; ++b) {
      if (int fd = RawClient(SocketPath(3), /*blocking=*/false); fd >= 0) close(fd);
    }
    void* writer = connect_to_hub(nullptr, 1, &StatusIgnored);
    const std::string text = std::to_string(i);
    write_data(writer, 3, static_cast<uint64_t>(i), text.data(), static_cast<int32_t>(text.size()));
    disconnect_from_hub(writer);
  }
  EXPECT_FALSE(LogHas("[IPC] Failed to connect to pipe for channel 3"));
  ASSERT_TRUE(inbox_.WaitFor(kMessages));
  std::set<uint64_t> numbers;
  for (const Received& r : inbox_.Take()) numbers.insert(r.client);
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kMessages));
}

// Clients that connect without being accepted until the listener's backlog refuses one more.
std::vector<int> FillBacklog(const std::string& path) {
  std::vector<int> queued;
  for (int fd; queued.size() < 64 && (fd = RawClient(path, /*blocking=*/false)) >= 0;) queued.push_back(fd);
  return queued;
}

// A server whose backlog stays full is waited for a short while only; the write is then reported
// as failed rather than blocking its caller.
TEST_F(Channel, AWriterGivesUpOnAServerThatNeverAccepts) {
  int server = BindBareSocket(5);
  ASSERT_EQ(listen(server, 0), 0);
  const std::vector<int> queued = FillBacklog(SocketPath(5));
  ASSERT_LT(queued.size(), 64u) << "the backlog never filled";
  auto write = std::async(std::launch::async, [&] { write_data(context_, 5, 1, "lost", 4); });
  const bool finished = write.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!finished) shutdown(server, SHUT_RDWR);
  write.get();
  close(server);
  for (int fd : queued) close(fd);
  EXPECT_TRUE(finished) << "the writer waited for ever";
  EXPECT_TRUE(LogHas("[IPC] Failed to connect to pipe for channel 5"));
}

// True while a thread of this process sleeps in connect() on a listener whose backlog is full.
bool SomeThreadWaitsForAPeer() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream wchan(task.path() / "wchan");
    std::string where;
    if (wchan >> where && where == "unix_wait_for_peer") return true;
  }
  return false;
}

// A writer that meets a full backlog waits, and once the server accepts again its message arrives.
TEST_F(Channel, AWriterWaitingOnAFullBacklogDeliversOnceTheServerAccepts) {
  int server = BindBareSocket(5);
  ASSERT_EQ(listen(server, 0), 0);
  const std::vector<int> queued = FillBacklog(SocketPath(5));
  ASSERT_LT(queued.size(), 64u) << "the backlog never filled";
  auto write = std::async(std::launch::async, [&] { write_data(context_, 5, 1, "rescued", 7); });
  const bool waited = Eventually(SomeThreadWaitsForAPeer);
  // Serve: take the queued clients off the backlog, then read the writer's connection.
  std::string received;
  for (int taken = 0; received.find("rescued") == std::string::npos && taken < 70; ++taken) {
    pollfd ready{server, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) break;
    int fd = accept(server, nullptr, nullptr);
    if (fd < 0) break;
    char bytes[256];
    for (ssize_t n; poll(&(ready = {fd, POLLIN, 0}), 1, 50) == 1 && (n = read(fd, bytes, sizeof bytes)) > 0;)
      received.append(bytes, static_cast<size_t>(n));
    close(fd);
  }
  write.get();
  close(server);
  for (int fd : queued) close(fd);
  EXPECT_TRUE(waited) << "the writer never met the full backlog";
  EXPECT_NE(received.find("rescued"), std::string::npos);
  EXPECT_FALSE(LogHas("[IPC] Failed to connect to pipe for channel 5"));
}

// Memory follows the bytes that arrive, not what headers announce, and the unfinished messages of
// a channel stay under its limit: the clients that would pass it are dropped, the channel stays.
TEST_F(Channel, UnfinishedMessagesStayUnderTheChannelsLimit) {
  Serve(3);
  constexpr int kClients = 24;
  constexpr size_t kFirst = 1 << 20, kMore = 20 << 20;
  const std::string payload(kFirst + kMore, 'm');
  char head[hub::HubMessageHeader::kSize];
  hub::HubMessageHeader h;
  h.total_length = hub::HubMessageHeader::kMaxTotalLength;  // announced, never completed
  h.channel = 3;
  h.Write(head);

  const size_t size_before = ProcessStatus("VmSize");
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    int fd = RawClient(SocketPath(3));
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
    ASSERT_TRUE(SendAll(fd, head, sizeof head));
    ASSERT_TRUE(SendAll(fd, payload.data(), kFirst));
  }
  // Until the server has read everything, the bytes are still charged to the senders.
  ASSERT_TRUE(Eventually([&] {
    for (int fd : clients) {
      int unread = 0;
      if (ioctl(fd, SIOCOUTQ, &unread) != 0 || unread > 0) return false;
    }
    return true;
  }));
  // The process may also have given memory back meanwhile (the checking allocator unmaps freed blocks).
  EXPECT_LT(Grown(ProcessStatus("VmSize"), size_before), 256u << 20) << "buffers sized by announced lengths";

  {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  }
  const size_t peak_before = ProcessStatus("VmHWM");
  int dropped = 0;
  for (int fd : clients) {
    if (!SendAll(fd, payload.data() + kFirst, kMore)) ++dropped;
  }
  EXPECT_GT(dropped, 0);
  EXPECT_LT(dropped, kClients);
  const size_t growth = Grown(ProcessStatus("VmHWM"), peak_before);
  size_t bound = hub::kChannelBufferLimit + (96u << 20);
#if defined(__SANITIZE_ADDRESS__)
  bound += 256u << 20;  // the checking allocator keeps freed buffers in quarantine, still resident
#elif defined(__SANITIZE_THREAD__)
  bound *= 5;  // every byte touched brings four bytes of shadow memory with it
#endif
  EXPECT_LT(growth, bound) << growth;
  EXPECT_TRUE(Eventually([] {
    return LogHas("[IPC] Dropped a client on channel 3: its unfinished message would take the channel past " +
                  std::to_string(hub::kChannelBufferLimit) + " bytes");
  }));

  // The channel still serves a client with a message of ordinary size.
  ASSERT_EQ(tavtest::RunCommand(Peer("send one " + SocketPath(3))).exit_code, 0);
  ASSERT_TRUE(inbox_.WaitFor(1));
  EXPECT_EQ(inbox_.Take(), (std::vector<Received>{{0, 3, 42, "hello"}}));
  for (int fd : clients) close(fd);
}

// True once the server has closed `fd` (it never writes, so any end of reading is the close).
bool ClosedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) != 1) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// The channel's bytes may reach its limit exactly; one byte more is over.
TEST(ChannelLimit, HoldsAtItsValueAndRefusesOneMore) {
  struct Row {
    size_t bytes;
    bool within;
  };
  for (size_t limit : {hub::kChannelBufferLimit, size_t{8} << 20}) {
    const Row rows[] = {{limit - 1, true}, {limit, true}, {limit + 1, false}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.bytes);
      EXPECT_EQ(hub::WithinChannelLimit(row.bytes, limit), row.within);
    }
  }
}

// A client that starts a message and stops is dropped once its patience is out; a client with
// nothing unfinished waits as long as it likes.
TEST_F(Channel, AnUnfinishedMessageThatStopsIsDropped) {
  hub::ChannelLimits limits;
  limits.stall_patience = std::chrono::milliseconds(100);
  hub::SetChannelLimits(limits);
  Serve(3);
  const int idle = RawClient(SocketPath(3));
  const int stalled = RawClient(SocketPath(3));
  ASSERT_GE(idle, 0);
  ASSERT_GE(stalled, 0);
  const std::string half = Frame(1, std::string(1000, 's')).substr(0, 500);
  ASSERT_TRUE(SendAll(stalled, half.data(), half.size()));
  EXPECT_TRUE(ClosedByServer(stalled));
  EXPECT_TRUE(
      LogHas("[IPC] Dropped a client on channel 3: its unfinished message made no progress for 100 ms"));
  const std::string whole = Frame(2, "still here");
  ASSERT_TRUE(SendAll(idle, whole.data(), whole.size()));
  ASSERT_TRUE(inbox_.WaitFor(1));
  EXPECT_EQ(inbox_.Take(), (std::vector<Received>{{0, 3, 2, "still here"}}));
  close(idle);
  close(stalled);
}

// A server that accepts and then stops reading holds a writer only for its patience: the connection
// ends (the server sees it end, never half a message followed by the next), and the next write
// opens the channel anew.
TEST_F(Channel, AReaderThatStopsReleasesTheWriter) {
  hub::ChannelLimits limits;
  limits.stall_patience = std::chrono::milliseconds(100);
  hub::SetChannelLimits(limits);
  const int server = BindBareSocket(5);
  ASSERT_EQ(listen(server, 4), 0);
  const std::string mebibyte(1 << 20, 'm');
  const std::string kDropped =
      "[IPC] Dropped the connection on channel 5: its reader took no byte for 100 ms";
  auto writes = std::async(std::launch::async, [&] {
    // Both socket buffers take a few of these; the rest has nowhere to go.
    for (int i = 0; i < 8 && !LogHas(kDropped); ++i)
      write_data(context_, 5, 1, mebibyte.data(), static_cast<int32_t>(mebibyte.size()));
  });
  const bool released = writes.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!released) shutdown(server, SHUT_RDWR);
  writes.get();
  ASSERT_TRUE(released) << "the writer waited for ever";
  EXPECT_TRUE(LogHas(kDropped));
  EXPECT_TRUE(LogHas("[IPC] Could not deliver a message on channel 5: the server closed the connection"));

  // The stalled connection, read now, ends before a whole second message would.
  const int stalled = accept(server, nullptr, nullptr);
  ASSERT_GE(stalled, 0);
  size_t total = 0;
  char bytes[1 << 16];
  for (ssize_t n; (n = read(stalled, bytes, sizeof bytes)) > 0;) total += static_cast<size_t>(n);
  EXPECT_LT(total, 8 * (mebibyte.size() + hub::HubMessageHeader::kSize));
  close(stalled);
  close(server);

  Inbox other_inbox;
  const Participant other = Connect(&other_inbox);
  ASSERT_EQ(register_endpoint(other.get(), 5, &Inbox::OnData, &g_context_marker), 5);
  write_data(context_, 5, 2, "after", 5);
  ASSERT_TRUE(other_inbox.WaitFor(1));
  EXPECT_EQ(other_inbox.Take(), (std::vector<Received>{{0, 5, 2, "after"}}));
}

// One client's unfinished message may not take more than half of the channel's limit, so another
// client's message still has room.
TEST_F(Channel, OneClientCannotTakeTheWholeLimit) {
  hub::ChannelLimits limits;
  limits.buffer_limit = 8 << 20;
  hub::SetChannelLimits(limits);
  Serve(3);
  const int greedy = RawClient(SocketPath(3));
  ASSERT_GE(greedy, 0);
  const std::string big = Frame(1, std::string(7 << 20, 'g'));
  EXPECT_FALSE(SendAll(greedy, big.data(), big.size() - 1)) << "the greedy client was never dropped";
  EXPECT_TRUE(
      LogHas("[IPC] Dropped a client on channel 3: its unfinished message would take more than half of " +
             std::to_string(limits.buffer_limit) + " bytes"));
  const int good = RawClient(SocketPath(3));
  ASSERT_GE(good, 0);
  const std::string message = Frame(2, std::string(3 << 20, 'o'));
  ASSERT_TRUE(SendAll(good, message.data(), message.size()));
  ASSERT_TRUE(inbox_.WaitFor(1));
  std::vector<Received> got = inbox_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].client, 2u);
  EXPECT_EQ(got[0].payload.size(), size_t{3} << 20);
  close(greedy);
  close(good);
}

// A storm of clients that keep their connections open while the server can serve only a few at
// once (as when its descriptors run out): the ones turned away had written whole messages, and
// those arrive; a writer of this library among them loses nothing without its log saying so.
TEST_F(Channel, AConnectStormLosesNoWholeMessage) {
  hub::ChannelLimits limits;
  limits.max_clients = 3;
  hub::SetChannelLimits(limits);
  Serve(3);
  void* writer = connect_to_hub(nullptr, 1, &StatusIgnored);
  constexpr int kRounds = 40, kStorm = 8;
  std::set<uint64_t> storm_sent;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<int> storm;
    for (int i = 0; i < kStorm; ++i) {
      const int fd = RawClient(SocketPath(3), /*blocking=*/false);
      ASSERT_GE(fd, 0);
      storm.push_back(fd);
      const uint64_t id = 1000 + static_cast<uint64_t>(round * kStorm + i);
      const std::string message = Frame(id, "storm");
      // Turned away before it wrote, a client's send fails: it knows.
      if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) {
        storm_sent.insert(id);
      } else {
        EXPECT_EQ(errno, EPIPE);
      }
    }
    const std::string text = std::to_string(round);
    write_data(writer, 3, static_cast<uint64_t>(round), text.data(), static_cast<int32_t>(text.size()));
    // Open until the server has taken each (read what it sent): a client that has closed by then holds no
    // place.
    EXPECT_TRUE(Eventually([&] {
      for (int fd : storm) {
        int unread = 0;
        if (ioctl(fd, SIOCOUTQ, &unread) != 0 || unread > 0) return false;
      }
      return true;
    }));
    for (int fd : storm) close(fd);
  }
  disconnect_from_hub(writer);
  size_t told = 0;
  {
    std::lock_guard lock(g_log_lock);
    told = static_cast<size_t>(
        std::count(g_log.begin(), g_log.end(),
                   "[IPC] Could not deliver a message on channel 3: the server closed the connection"));
  }
  EXPECT_TRUE(inbox_.WaitFor(storm_sent.size() + kRounds - told));
  std::set<uint64_t> storm, written;
  for (const Received& r : inbox_.Take()) (r.client >= 1000 ? storm : written).insert(r.client);
  EXPECT_EQ(storm, storm_sent);
  EXPECT_EQ(written.size() + told, static_cast<size_t>(kRounds));
  EXPECT_TRUE(LogHas("[IPC] Too many clients: turned a client away on channel 3"));
}

// Four clients that connect and close as fast as they can, beside a writer that opens the channel
// anew for each message (a helper that writes once and exits), on a server that can hold only a few
// connections at once (as when its descriptors run low): a client that has closed holds no place, so
// the writer is never turned away and every message arrives.
TEST_F(Channel, AStormOfClientsThatCloseTurnsNoWriterAway) {
  hub::ChannelLimits limits;
  limits.max_clients = 8;
  hub::SetChannelLimits(limits);
  Serve(3, false);
  constexpr int kStormers = 4, kConnects = 2000, kMostMessages = 5000;
  std::atomic<int> storming{kStormers};
  std::vector<std::thread> storm;
  for (int s = 0; s < kStormers; ++s) {
    storm.emplace_back([&] {
      for (int i = 0; i < kConnects; ++i)
        if (const int fd = RawClient(SocketPath(3)); fd >= 0) close(fd);
      --storming;
    });
  }
  int sent = 0;
  for (; sent < kMostMessages && (sent < 10 || storming.load() > 0); ++sent) {
    void* writer = connect_to_hub(nullptr, 1, &StatusIgnored);
    const std::string text = std::to_string(sent);
    write_data(writer, 3, static_cast<uint64_t>(sent), text.data(), static_cast<int32_t>(text.size()));
    disconnect_from_hub(writer);
  }
  for (std::thread& t : storm) t.join();
  EXPECT_TRUE(inbox_.WaitFor(static_cast<size_t>(sent)));
  std::set<uint64_t> numbers;
  for (const Received& r : inbox_.Take()) numbers.insert(r.client);
  EXPECT_EQ(numbers.size(), static_cast<size_t>(sent));
  EXPECT_FALSE(LogHas("[IPC] Could not deliver a message on channel 3: the server closed the connection"));
  EXPECT_FALSE(LogHas("[IPC] Too many clients: turned a client away on channel 3"));
}

// Four clients each hold an unfinished message that nearly fills the channel between them and add a
// byte now and then, more often than the stall patience; a good client's messages, each a small part
// of the limit, must still get through: each client has its share, the holders beyond theirs give way,
// and a client whose message only trickles is dropped like one that stopped.
TEST_F(Channel, ClientsHoldingTheChannelAByteAtATimeGiveWayToAGoodClient) {
  hub::ChannelLimits limits;
  limits.buffer_limit = 8 << 20;
  limits.stall_patience = std::chrono::milliseconds(400);
  hub::SetChannelLimits(limits);
  Serve(3, false);
  constexpr int kHolders = 4, kGood = 15;
  constexpr size_t kHeld = (63u << 20) / 32;  // 63 MiB of a 256 MiB channel, scaled to 8 MiB
  std::vector<int> holders;
  for (int i = 0; i < kHolders; ++i) {
    const int fd = RawClient(SocketPath(3));
    ASSERT_GE(fd, 0);
    holders.push_back(fd);
    std::string start = Frame(100 + static_cast<uint64_t>(i), std::string(kHeld, 'h'));
    start.resize(kHeld);  // its last bytes never come
    ASSERT_TRUE(SendAll(fd, start.data(), start.size()));
  }
  ASSERT_TRUE(Eventually([&] {
    for (int fd : holders) {
      int unread = 0;
      if (ioctl(fd, SIOCOUTQ, &unread) != 0 || unread > 0) return false;
    }
    return true;
  }));
  // A byte from each holder every 100 ms, until the server closes it (bounded).
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int round = 0; round < 300 && !done.load(); ++round) {
      for (int fd : holders) (void)!send(fd, "h", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const int good = RawClient(SocketPath(3));
  ASSERT_GE(good, 0);
  bool sent = true;
  for (int i = 0; i < kGood && sent; ++i) {
    const std::string message = Frame(static_cast<uint64_t>(i), std::string(limits.buffer_limit / 32, 'g'));
    sent = SendAll(good, message.data(), message.size());
  }
  EXPECT_TRUE(sent) << "the good client was dropped";
  EXPECT_TRUE(inbox_.WaitFor(kGood));
  size_t good_ones = 0;
  for (const Received& r : inbox_.Take()) good_ones += r.client < 100 ? 1 : 0;
  EXPECT_EQ(good_ones, static_cast<size_t>(kGood));
  for (int fd : holders) EXPECT_TRUE(ClosedByServer(fd));
  done = true;
  trickle.join();
  {
    std::lock_guard lock(g_log_lock);
    const std::string trickled = "[IPC] Dropped a client on channel 3: its unfinished message gained ";
    EXPECT_TRUE(std::any_of(g_log.begin(), g_log.end(), [&](const std::string& line) {
      return line.starts_with(trickled) && line.ends_with(" bytes in 400 ms");
    }));
  }
  for (int fd : holders) close(fd);
  close(good);
}

// Until the server has taken every byte written on `fd`.
bool TakenByServer(int fd) {
  return Eventually([&] {
    int unread = 0;
    return ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
  });
}

// Open and silent: the server has not closed it.
bool StillOpen(int fd) {
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
}

// Holders of unequal unfinished messages nearly fill the channel; a good client's message, within its
// share, needs room: the largest holder beyond its share gives way, not a smaller one beyond it, and
// not one within it.
TEST_F(Channel, TheLargestHolderBeyondItsShareGivesWay) {
  hub::ChannelLimits limits;
  limits.buffer_limit = 8 << 20;
  limits.stall_patience = std::chrono::hours(1);
  hub::SetChannelLimits(limits);
  Serve(3, false);
  // With the good client, four hold unfinished messages: a share is 2 MiB.
  const size_t held[] = {(7u << 20) / 2, (5u << 20) / 2, 1u << 19};  // 3.5 MiB, 2.5 MiB, 0.5 MiB
  std::vector<int> holders;
  for (size_t i = 0; i < std::size(held); ++i) {
    const int fd = RawClient(SocketPath(3));
    ASSERT_GE(fd, 0);
    holders.push_back(fd);
    std::string start = Frame(100 + i, std::string(held[i] - hub::HubMessageHeader::kSize, 'h'));
    start.pop_back();  // its last byte never comes
    ASSERT_TRUE(SendAll(fd, start.data(), start.size()));
    ASSERT_TRUE(TakenByServer(fd));
  }
  // 6.5 MiB held: 1.9 MiB more is past the limit, and past it still with the small holder gone.
  const int good = RawClient(SocketPath(3));
  ASSERT_GE(good, 0);
  const std::string message = Frame(1, std::string((19u << 20) / 10, 'g'));
  ASSERT_TRUE(SendAll(good, message.data(), message.size()));
  ASSERT_TRUE(inbox_.WaitFor(1));
  EXPECT_EQ(inbox_.Take().size(), 1u);
  EXPECT_TRUE(ClosedByServer(holders[0])) << "the largest holder beyond its share";
  EXPECT_TRUE(StillOpen(holders[1])) << "a smaller holder beyond its share";
  EXPECT_TRUE(StillOpen(holders[2])) << "a holder within its share";
  EXPECT_TRUE(LogHas("[IPC] Dropped a client on channel 3: its unfinished message held " +
                     std::to_string(held[0]) + " bytes, more than its share of " +
                     std::to_string(limits.buffer_limit / 4)));
  for (int fd : holders) close(fd);
  close(good);
  hub::SetChannelLimits({});
}

// The channel's time, stepped by the test: the server reads it when a message wakes it.
std::atomic<int64_t> g_channel_ms{0};
std::chrono::steady_clock::time_point ChannelNow() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(g_channel_ms.load()));
}

// An unfinished message must gain 64 KiB within the stall patience to count as progress: one that
// gains a byte less is dropped when the patience runs out from its start; one that gains exactly that
// or a byte more has its patience run from then, and stays. No wall clock: the channel's time is the
// test's, and a small message from another client wakes the server to look at it. A channel a row.
TEST_F(Channel, AnUnfinishedMessageMustGainTheProgressFloorWithinThePatience) {
  constexpr size_t kFloor = 64 * 1024;
  constexpr size_t kFirst = 100;  // bytes of the message's first arrival, its header among them
  struct Row {
    endpoint_id_t channel;
    int64_t beside_floor;
    bool dropped;
  };
  for (const Row row : {Row{3, -1, true}, Row{4, 0, false}, Row{5, 1, false}}) {
    SCOPED_TRACE(row.beside_floor);
    g_channel_ms = 1000000;
    hub::ChannelLimits limits;
    limits.stall_patience = std::chrono::seconds(10);
    limits.clock = &ChannelNow;
    hub::SetChannelLimits(limits);
    Serve(row.channel, false);
    const std::string path = SocketPath(row.channel);
    const int poke = RawClient(path);  // first: the server looks at the holder before it
    ASSERT_GE(poke, 0);
    const std::string wake = Frame(1, "wake", row.channel);
    ASSERT_TRUE(SendAll(poke, wake.data(), wake.size()));
    ASSERT_TRUE(inbox_.WaitFor(1));
    const int holder = RawClient(path);
    ASSERT_GE(holder, 0);
    const std::string message = Frame(2, std::string(1 << 20, 'h'), row.channel);
    // Taken, and counted at the channel's time: a message from the poke served after it says so.
    size_t woken = 1;
    auto counted = [&] {
      ASSERT_TRUE(TakenByServer(holder));
      ASSERT_TRUE(SendAll(poke, wake.data(), wake.size()));
      ASSERT_TRUE(inbox_.WaitFor(++woken));
    };
    ASSERT_TRUE(SendAll(holder, message.data(), kFirst));
    counted();
    g_channel_ms += 1000;
    const size_t more = static_cast<size_t>(static_cast<int64_t>(kFloor - kFirst) + row.beside_floor);
    ASSERT_TRUE(SendAll(holder, message.data() + kFirst, more));
    counted();
    // Ten and a half seconds after the message began, nine and a half after its second part.
    g_channel_ms += 9500;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(SendAll(poke, wake.data(), wake.size()));
    ASSERT_TRUE(inbox_.WaitFor(woken + 2));
    if (row.dropped)
      EXPECT_TRUE(ClosedByServer(holder));
    else
      EXPECT_TRUE(StillOpen(holder));
    EXPECT_EQ(LogHas("[IPC] Dropped a client on channel " + std::to_string(row.channel) +
                     ": its unfinished message gained " + std::to_string(kFloor - 1) + " bytes in 10000 ms"),
              row.dropped);
    close(holder);
    close(poke);
    inbox_.Take();
  }
  hub::SetChannelLimits({});
}

// The server takes at most 64 new connections a round, and reads the clients it serves between
// rounds: a client's message written while a storm of connections is being taken is served after the
// round's 64, before the rest of the storm. 63, 64 and 65 connections, each with a whole message; a
// channel a row.
TEST_F(Channel, AnAcceptRoundTakesAtMostSixtyFourConnections) {
  struct Row {
    endpoint_id_t channel;
    int storm;
  };
  for (const Row row : {Row{3, 63}, Row{4, 64}, Row{5, 65}}) {
    SCOPED_TRACE(row.storm);
    Serve(row.channel, false);
    const std::string path = SocketPath(row.channel);
    const int served = RawClient(path);
    ASSERT_GE(served, 0);
    std::mutex gate_lock;
    std::condition_variable gate_cv;
    bool holding = false, open_gate = false, second_sent = false;
    const std::string second = Frame(2, "second", row.channel);
    // On the server's reader thread: the first message holds the server until the storm waits in its
    // queue; the storm's first message has the served client write its second.
    inbox_.on_data = [&](const Received& r) {
      if (r.client == 1) {
        std::unique_lock guard(gate_lock);
        holding = true;
        gate_cv.notify_all();
        gate_cv.wait_for(guard, kPatience, [&] { return open_gate; });
      } else if (r.client >= 1000 && !second_sent) {
        second_sent = true;
        EXPECT_TRUE(SendAll(served, second.data(), second.size()));
      }
    };
    // Taken silent, so none of its messages is read in an accept round (where it would use one of the
    // 64): a client queued after it has its message delivered once both are taken.
    const int queued_after = RawClient(path);
    ASSERT_GE(queued_after, 0);
    const std::string hello = Frame(3, "hello", row.channel);
    ASSERT_TRUE(SendAll(queued_after, hello.data(), hello.size()));
    ASSERT_TRUE(inbox_.WaitFor(1));
    inbox_.Take();
    close(queued_after);
    const std::string first = Frame(1, "first", row.channel);
    ASSERT_TRUE(SendAll(served, first.data(), first.size()));
    ASSERT_TRUE(WaitUntil(gate_lock, gate_cv, [&] { return holding; }));
    std::vector<int> clients;
    for (int i = 0; i < row.storm; ++i) {
      const int fd = RawClient(path);
      ASSERT_GE(fd, 0);
      clients.push_back(fd);
      const std::string message = Frame(1000 + static_cast<uint64_t>(i), "storm", row.channel);
      ASSERT_TRUE(SendAll(fd, message.data(), message.size()));
    }
    {
      std::lock_guard guard(gate_lock);
      open_gate = true;
    }
    gate_cv.notify_all();
    ASSERT_TRUE(inbox_.WaitFor(static_cast<size_t>(row.storm) + 2));
    const std::vector<Received> got = inbox_.Take();
    inbox_.on_data = nullptr;
    const auto at = std::find_if(got.begin(), got.end(), [](const Received& r) { return r.client == 2; });
    ASSERT_NE(at, got.end());
    EXPECT_EQ(got.front().client, 1u);
    EXPECT_EQ(at - got.begin() - 1, std::min(row.storm, 64))
        << "storm messages before the served client's second";
    for (int fd : clients) close(fd);
    close(served);
  }
}

// Messages of mixed lengths, large ones among small ones, sent at once or dribbled in chunks: each
// arrives whole and in order whatever the reader expected the next one to be.
TEST_F(Channel, MixedLengthsArriveWholeInOrder) {
  Serve(3);
  constexpr size_t kChunk = 64 * 1024;
  const std::vector<std::vector<size_t>> streams = {
      {1 << 20, 1 << 20, 1 << 20},
      {1 << 20, 64, 0, (1 << 20) + 1, 200000, 5},
      {200000, 100000, 300000, 100000},
      {kChunk - 24, kChunk - 23, kChunk + 1, kChunk - 24, kChunk + 1},
  };
  uint64_t id = 0;
  for (const std::vector<size_t>& lengths : streams) {
    for (size_t dribble : {size_t{0}, size_t{4093}}) {  // 0: the whole stream in one go
      SCOPED_TRACE(::testing::PrintToString(lengths) + " in chunks of " + std::to_string(dribble));
      std::string stream;
      std::vector<Received> expected;
      for (size_t length : lengths) {
        std::string payload(length, '\0');
        for (size_t i = 0; i < length; ++i) payload[i] = static_cast<char>((i * 131 + id) % 251);
        stream += Frame(++id, payload);
        expected.push_back({0, 3, id, std::move(payload)});
      }
      const int fd = RawClient(SocketPath(3));
      ASSERT_GE(fd, 0);
      const size_t step = dribble ? dribble : stream.size();
      for (size_t at = 0; at < stream.size(); at += step)
        ASSERT_TRUE(SendAll(fd, stream.data() + at, std::min(step, stream.size() - at)));
      ASSERT_TRUE(inbox_.WaitFor(expected.size(), kBigMessagePatience));
      EXPECT_EQ(inbox_.Take(), expected);
      close(fd);
    }
  }
}

// A writer whose message cannot get through (every connection turned away before it is whole) is
// told so in the log; it is not delivered in part.
TEST_F(Channel, AWriterTurnedAwayIsTold) {
  hub::ChannelLimits limits;
  limits.max_clients = 0;
  hub::SetChannelLimits(limits);
  Serve(3);
  const std::string big(8 << 20, 'b');
  const Participant writer = Connect(nullptr);
  write_data(writer.get(), 3, 1, big.data(), static_cast<int32_t>(big.size()));
  EXPECT_TRUE(LogHas("[IPC] Could not deliver a message on channel 3: the server closed the connection"));
  EXPECT_TRUE(inbox_.Take().empty());
}

}  // namespace
