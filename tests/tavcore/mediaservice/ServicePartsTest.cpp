#include "tavcore/mediaservice/Connection.h"
#include "tavcore/mediaservice/Mailbox.h"
#include "tavcore/mediaservice/MediaUuid.h"
#include "tavcore/mediaservice/ReferenceCache.h"
#include "support/ScratchDir.h"
#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace media {
namespace {

TEST(MediaUuid, AcceptsEveryFormAndExplainsTheRest) {
  const uuid::Bytes expected{0x6f, 0x96, 0x19, 0xff, 0x8b, 0x86, 0xd0, 0x11, 0xb4, 0x2d, 0x00, 0xc0, 0x4f, 0xc9, 0x64, 0xff};
  for (const char* text : {"6f9619ff8b86d011b42d00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964ff",
                           "6F9619FF-8B86-D011-B42D-00C04FC964FF", "{6f9619ff-8b86-d011-b42d-00c04fc964ff}",
                           "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff"}) {
    auto parsed = uuid::parse(text);
    ASSERT_TRUE(std::holds_alternative<uuid::Bytes>(parsed)) << text;
    EXPECT_EQ(std::get<uuid::Bytes>(parsed), expected) << text;
  }
  EXPECT_EQ(uuid::format(expected), "6f9619ff-8b86-d011-b42d-00c04fc964ff");

  struct Row {
    std::string text;
    UuidError::Kind kind;
  };
  const Row rows[] = {
      {"", UuidError::Kind::SimpleLength},
      {"6f9619ff8b86d011b42d00c04fc964f", UuidError::Kind::SimpleLength},    // 31
      {"6f9619ff8b86d011b42d00c04fc964fff", UuidError::Kind::SimpleLength},  // 33
      {"6f9619ff-8b86-d011-b42d", UuidError::Kind::GroupCount},
      {"6f9619f-f8b86-d011-b42d-00c04fc964ff", UuidError::Kind::GroupLength},
      {"6f9619ff-8b86-d011-b42d-00c04fc964fg", UuidError::Kind::Char},
      {"\xff\xfe", UuidError::Kind::InvalidUtf8},
  };
  for (const auto& row : rows) {
    auto parsed = uuid::parse(row.text);
    ASSERT_TRUE(std::holds_alternative<UuidError>(parsed)) << row.text;
    EXPECT_EQ(std::get<UuidError>(parsed).kind, row.kind) << row.text;
  }
  auto version4 = uuid::newV4();
  EXPECT_EQ(version4[6] >> 4, 4);
  EXPECT_EQ(version4[8] >> 6, 2);
  EXPECT_NE(uuid::newV4(), version4);
}

helper::common::MediaReference reference(const std::string& id, const char* state) {
  helper::common::MediaReference r;
  r.set_uuid(id);
  if (std::string(state) == "deleted") r.mutable_deleted();
  if (std::string(state) == "progress") r.mutable_progress();
  if (std::string(state) == "success") r.mutable_success()->mutable_media_info()->set_url("file:///a");
  return r;
}

uuid::Bytes key(const std::string& text) { return std::get<uuid::Bytes>(uuid::parse(text)); }

const std::string kLive = "00000000-0000-4000-8000-000000000001";
const std::string kGone = "00000000-0000-4000-8000-000000000002";

TEST(ReferenceCache, FullListsDropOrKeepTombstones) {
  cache::References start;
  *start.Add() = reference(kLive, "success");
  *start.Add() = reference(kGone, "deleted");
  auto built = cache::Cache::fromReferences(start);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<cache::Cache>>(built));
  auto cache = std::get<std::shared_ptr<cache::Cache>>(built);

  cache->resync({});
  EXPECT_FALSE(cache->get(key(kLive)));
  ASSERT_TRUE(cache->get(key(kGone)));
  EXPECT_TRUE(cache->get(key(kGone))->has_deleted());

  cache::References again;
  *again.Add() = reference(kGone, "progress");
  *again.Add() = reference("nope", "success");  // skipped, not fatal
  cache->resync(again);
  EXPECT_TRUE(cache->get(key(kGone))->has_progress());

  cache->setState(key(kLive), reference("", "deleted"));
  cache->replaceAll({});
  EXPECT_FALSE(cache->get(key(kLive)));
  EXPECT_FALSE(cache->get(key(kGone)));
}

TEST(ReferenceCache, StartListIsAllOrNothingAndLaterDuplicateWins) {
  cache::References list;
  *list.Add() = reference(kLive, "success");
  *list.Add() = reference(kLive, "progress");
  auto built = cache::Cache::fromReferences(list);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<cache::Cache>>(built));
  EXPECT_TRUE(std::get<std::shared_ptr<cache::Cache>>(built)->get(key(kLive))->has_progress());

  *list.Add() = reference("bad", "success");
  auto failed = cache::Cache::fromReferences(list);
  ASSERT_TRUE(std::holds_alternative<client::Error>(failed));
  EXPECT_EQ(makeResponse(std::get<client::Error>(failed)).code(), helper::common::INVALID_UUID);

  cache::References stateless;
  *stateless.Add() = reference(kLive, "none");
  auto missing = cache::Cache::fromReferences(stateless);
  ASSERT_TRUE(std::holds_alternative<client::Error>(missing));
  EXPECT_EQ(makeResponse(std::get<client::Error>(missing)).code(), helper::common::SERVICE_INTERNAL_ERROR);
}

TEST(Broadcast, RingHoldsTheNextPowerOfTwoAndCountsWhatWasSkipped) {
  chan::Broadcast<int> broadcast(100);
  EXPECT_EQ(broadcast.capacity(), 128u);
  auto receiver = broadcast.subscribe();
  // 127, 128 and 129 values: only the third overflows, by one.
  for (int sent : {127, 128, 129}) {
    for (int i = 0; i < sent; ++i) EXPECT_EQ(broadcast.send(i), 1u);
    auto first = receiver->tryNext();
    ASSERT_TRUE(first && first->value);
    EXPECT_EQ(first->lagged, sent > 128 ? 1u : 0u) << sent;
    EXPECT_EQ(*first->value, sent > 128 ? 1 : 0) << sent;
    while (auto next = receiver->tryNext()) ASSERT_TRUE(next->value);
  }
  { auto copy = broadcast; }
  EXPECT_FALSE(receiver->tryNext());
  broadcast = {};
  auto end = receiver->tryNext();
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->value);
}

TEST(Mailbox, LastSenderQueuesItsEndAfterEverythingSent) {
  auto box = std::make_shared<chan::Mailbox<int>>();
  {
    chan::Sender<int> sender(box, -1);
    auto copy = sender;
    sender.send(1);
    copy.send(2);
  }
  EXPECT_EQ(box->pop(), 1);
  EXPECT_EQ(box->pop(), 2);
  EXPECT_EQ(box->pop(), -1);
  box->close();
  EXPECT_FALSE(box->pop());
  EXPECT_FALSE(box->push(3));
}

TEST(BroadcastReceiver, ClearingTheWakeWaitsForARunningWake) {
  chan::BroadcastReceiver<int> receiver(4);
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, release = false;
  std::atomic<bool> cleared{false};
  receiver.setWake([&] {
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  std::thread closer([&] { receiver.close(); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
  }
  std::atomic<pid_t> clearerId{0};
  std::thread clearer([&] {
    clearerId = tavtest::CurrentThreadId();
    receiver.setWake(nullptr);
    cleared = true;
  });
  // The clear blocks while the wake runs: one that did not wait would end instead.
  while (clearerId.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(tavtest::WaitUntilSleeping(clearerId.load()));
  EXPECT_FALSE(cleared.load());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  closer.join();
  clearer.join();
  EXPECT_TRUE(cleared.load());
  receiver.put(1);  // no hook left to run
}

// A peer on the other end of a socket pair, answering the handshake with fixed bytes.
version::Error shakeAgainst(const std::string& answer, bool closeEarly = false) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string hello;
  std::thread peer([&] {
    char buffer[8];
    ssize_t n = ::recv(fds[1], buffer, 8, MSG_WAITALL);
    hello.assign(buffer, n > 0 ? n : 0);
    if (!closeEarly) ::send(fds[1], answer.data(), answer.size(), 0);
    ::close(fds[1]);
  });
  auto result = transport::handshake(fds[0], {1, 0, 0});
  peer.join();
  ::close(fds[0]);
  EXPECT_EQ(hello, std::string("mmver\x01\x00\x00", 8));
  if (auto* version = std::get_if<version::Version>(&result)) {
    return version::Error{version::Error::InvalidVersion{*version, *version}};  // marks success for the caller
  }
  return std::get<version::Error>(result);
}

TEST(Handshake, EachAnswerWordGivesItsOutcome) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread peer([&] {
    char buffer[8];
    ::recv(fds[1], buffer, 8, MSG_WAITALL);
    ::send(fds[1], "mmvac\x01\x03\x00", 8, 0);
  });
  auto accepted = transport::handshake(fds[0], {1, 0, 0});
  peer.join();
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(std::holds_alternative<version::Version>(accepted));
  EXPECT_EQ(std::get<version::Version>(accepted).display(), "Version { 1.3.0 }");

  struct Row {
    std::string answer;
    bool closeEarly;
    int code;
    std::string description;
  };
  const Row rows[] = {
      {std::string("mmvna\x02\x00\x00", 8), false, 302,
       "Version mismatch. Requested: Version { 1.0.0 }; latest available: Version { 2.0.0 }"},
      {std::string("abcde\x01\x00\x00", 8), false, 301, ""},
      {std::string("mmver\x01\x00\x00", 8), false, 301, ""},
      {"", true, 301, ""},
  };
  for (const auto& row : rows) {
    auto error = shakeAgainst(row.answer, row.closeEarly);
    auto answer = makeResponse({client::Error::Transport{{transport::Error::Handshake{error}}}});
    EXPECT_EQ(answer.code(), row.code) << row.answer;
    if (!row.description.empty()) {
      EXPECT_EQ(answer.description(), row.description);
    }
  }
  auto garbage = shakeAgainst(std::string("abcde\x01\x00\x00", 8));
  EXPECT_EQ(garbage.display().find("Invalid command: [97, 98, 99, 100, 101]") != std::string::npos, true)
      << garbage.display();
}

// The pipe's reader makes the connection non-blocking: a packet's write still waits for a manager that reads
// slowly, and gives up on one that does not read only once its patience is over, as the socket's time-out did.
TEST(PatientWriter, WaitsForRoomWithinItsPatienceOnBlockingAndNonBlockingSockets) {
  using namespace std::chrono_literals;
  struct Row {
    bool nonBlocking;
    bool peerReads;
  };
  for (Row row : {Row{false, true}, Row{true, true}, Row{false, false}, Row{true, false}}) {
    SCOPED_TRACE(std::string(row.nonBlocking ? "non-blocking" : "blocking") + (row.peerReads ? ", read" : ", unread"));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    if (row.nonBlocking) {
      ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    }
    // Well above what the socket buffers hold.
    std::vector<std::uint8_t> body(2 << 20);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 13);
    std::vector<std::uint8_t> got;
    std::thread peer;
    if (row.peerReads) {
      peer = std::thread([&] {
        std::uint8_t chunk[4096];
        for (ssize_t n; (n = ::recv(fds[1], chunk, sizeof chunk, 0)) > 0;) got.insert(got.end(), chunk, chunk + n);
      });
    }
    // The patience bounds the unread rows; the read ones end as soon as the peer has taken everything.
    auto error = pipe::writePacket(transport::patientWriter(fds[0], row.peerReads ? 15s : 100ms), body);
    ::shutdown(fds[0], SHUT_WR);
    if (peer.joinable()) peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    if (row.peerReads) {
      EXPECT_EQ(error ? error->display() : "", "");
      ASSERT_EQ(got.size(), 8 + body.size());
      EXPECT_TRUE(std::equal(body.begin(), body.end(), got.begin() + 8));
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->display(), "Resource temporarily unavailable (os error 11)");
    }
  }
}

// A listening socket at `path`, or -1.
int listenAt(const std::string& path, int backlog) {
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, backlog) != 0) {
    ::close(server);
    return -1;
  }
  return server;
}

TEST(OpenSocket, RefusesAServerOfAnotherAccountAndMissingSockets) {
  const tavtest::ScratchDir folder;  // private, and gone with the test even when it fails
  auto path = (folder / "mm.sock").string();

  auto missing = transport::openSocket(path);
  ASSERT_TRUE(std::holds_alternative<pipe::IoError>(missing));
  EXPECT_EQ(std::get<pipe::IoError>(missing).osError, ENOENT);

  int server = listenAt(path, 4);
  ASSERT_GE(server, 0);

  EXPECT_TRUE(std::holds_alternative<transport::UniqueFd>(transport::openSocket(path)));
  transport::setPeerUidReader([](int) { return std::optional<uid_t>(::geteuid() + 1); });
  auto foreign = transport::openSocket(path);
  transport::setPeerUidReader(nullptr);
  ASSERT_TRUE(std::holds_alternative<pipe::IoError>(foreign));
  EXPECT_EQ(std::get<pipe::IoError>(foreign).display(), "Permission denied (os error 13)");
  ::close(server);
}

TEST(OpenSocket, ABusyListenerAnswersAtOnceAndIsTriedAgainUntilItAccepts) {
  const tavtest::ScratchDir folder;  // private, and gone with the test even when it fails
  auto path = (folder / "mm.sock").string();
  int server = listenAt(path, 0);
  ASSERT_GE(server, 0);

  // A backlog of 0 holds one waiting connection; the next finds the listener busy.
  auto waiting = transport::connectOnce(path);
  ASSERT_TRUE(std::holds_alternative<transport::UniqueFd>(waiting));
  auto busy = transport::connectOnce(path);
  ASSERT_TRUE(std::holds_alternative<pipe::IoError>(busy));
  EXPECT_EQ(std::get<pipe::IoError>(busy).osError, EAGAIN);

  std::variant<transport::UniqueFd, pipe::IoError> retried = pipe::IoError{};
  std::thread client([&] { retried = transport::openSocket(path); });
  int accepted = ::accept(server, nullptr, nullptr);  // frees the backlog for the retry
  client.join();
  ASSERT_TRUE(std::holds_alternative<transport::UniqueFd>(retried));
  // The connection is blocking again once made.
  EXPECT_EQ(::fcntl(std::get<transport::UniqueFd>(retried).get(), F_GETFL) & O_NONBLOCK, 0);
  ::close(accepted);
  ::close(server);
}

}  // namespace
}  // namespace media
