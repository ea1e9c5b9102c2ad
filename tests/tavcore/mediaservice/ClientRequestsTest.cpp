// A request handed to the client actor's queue is settled exactly once, whichever way it ends: the host is
// answered once per request, and the count of waiting requests only holds what still waits. Notifications
// read while the client actor is held up are kept up to the limit; the rest are dropped and counted.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavcore/mediaservice/Actors.h"
#include "tavcore/mediaservice/MediaLog.h"
#include "tavcore/mediaservice/PacketFraming.h"

namespace media::client {
namespace {

enum class Ending { Answered, DroppedByTheActor, QueueClosed, TooManyWaiting };

struct EndingRow {
  Ending ending;
  const char* what;
  std::size_t waitingBefore;
  std::size_t waitingAfter;  // the actor has not taken the request off the count
};

// "pong", "dead actor" or the refusal's text.
std::string settledAs(const Outcome& outcome) {
  if (std::holds_alternative<Error>(outcome)) {
    return std::holds_alternative<Error::DeadActor>(std::get<Error>(outcome).kind) ? "dead actor" : "other error";
  }
  const auto& reply = std::get<Reply>(outcome);
  if (const auto* refused = std::get_if<helper::common::RequestError>(&reply)) return refused->description();
  return std::get<helper::workspace::ResponseEnvelope::Response>(reply).has_pong() ? "pong" : "other response";
}

TEST(ClientRequests, EachEndingSettlesTheRequestOnce) {
  const EndingRow rows[] = {
      {Ending::Answered, "pong", 0, 1},
      {Ending::DroppedByTheActor, "dead actor", 0, 1},
      {Ending::QueueClosed, "dead actor", 0, 0},
      {Ending::TooManyWaiting,
       "media-manager is not reading: 64 requests are already waiting to be sent", kMaxWaitingRequests,
       kMaxWaitingRequests},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.ending));
    auto inbox = std::make_shared<chan::Mailbox<ClientEvent>>();
    auto waiting = std::make_shared<std::atomic<std::size_t>>(row.waitingBefore);
    ClientAddress address(chan::Sender<ClientEvent>(inbox, RequestsClosed{}),
                          chan::Broadcast<ClientNotification>(4), waiting);
    if (row.ending == Ending::QueueClosed) inbox->close();

    bool made = false;
    std::vector<std::string> settled;
    address.send(
        [&made] {
          made = true;
          helper::workspace::RequestEnvelope request;
          request.mutable_ping()->set_id(3);
          return request;
        },
        [&settled](Outcome outcome) { settled.push_back(settledAs(outcome)); });
    // Only the actor makes the request.
    EXPECT_FALSE(made);

    if (row.ending == Ending::Answered || row.ending == Ending::DroppedByTheActor) {
      auto event = inbox->pop();
      ASSERT_TRUE(event);
      auto* queued = std::get_if<Queued>(&*event);
      ASSERT_NE(queued, nullptr);
      if (row.ending == Ending::Answered) {
        EXPECT_EQ(queued->request().ping().id(), 3u);
        helper::workspace::ResponseEnvelope::Response pong;
        pong.mutable_pong()->set_id(3);
        queued->reply->complete(std::move(pong));
        // A second settling, and the actor's copy going, reach nobody.
        queued->reply->complete(helper::workspace::ResponseEnvelope::Response{});
      }
      event.reset();
    }
    EXPECT_EQ(settled, std::vector<std::string>{row.what});
    EXPECT_EQ(waiting->load(), row.waitingAfter);
  }
}

// Requests of one thread written while the manager does not read: the caller's thread writes while the socket has
// room, a packet it could only begin is finished by the client actor, and the rest wait for the actor. The
// manager, reading at last, finds every packet whole and in the order sent; each request is settled once.
TEST(ClientRequests, ASocketThatFillsUpTakesEveryPacketWholeAndInOrder) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  transport::UniqueFd manager(ends[1]);
  auto [address, threads] =
      transport::spawnActors("unused", {1, 0, 0}, transport::Connection{transport::UniqueFd(ends[0]), {1, 0, 0}});

  // More than the socket holds, and fewer than may wait for the actor.
  constexpr int kRequests = 40;
  const std::string padding(48 << 10, 'd');
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> settled(kRequests, 0);
  for (int i = 0; i < kRequests; ++i) {
    address.send(
        [i, &padding] {
          helper::workspace::RequestEnvelope request;
          request.mutable_change_show_directory()->set_path(std::to_string(i) + "/" + padding);
          return request;
        },
        [i, &mutex, &changed, &settled](Outcome) {
          std::lock_guard lock(mutex);
          ++settled[i];
          changed.notify_all();
        });
  }
  auto read = pipe::socketReader(manager.get());
  for (int i = 0; i < kRequests; ++i) {
    auto body = pipe::readPacket(read);
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body);
    ASSERT_NE(bytes, nullptr) << "packet " << i;
    helper::workspace::ClientMessage message;
    ASSERT_TRUE(message.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()))) << "packet " << i;
    EXPECT_EQ(message.request().change_show_directory().path(), std::to_string(i) + "/" + padding);
  }

  // Unanswered, each is failed once at the client's end.
  threads.halt();
  threads.client.join();
  threads.transport.join();
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return settled == std::vector<int>(kRequests, 1); }));
  }
}

helper::workspace::RequestEnvelope Ping(std::uint32_t id) {
  helper::workspace::RequestEnvelope request;
  request.mutable_ping()->set_id(id);
  return request;
}

// The manager's side of a socket: packets read and written whole.
struct ManagerEnd {
  explicit ManagerEnd(int fd) : socket(fd), read(pipe::socketReader(fd)) {}
  helper::workspace::ClientMessage next() {
    helper::workspace::ClientMessage message;
    auto body = pipe::readPacket(read);
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body))
      message.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()));
    return message;
  }
  void write(const helper::workspace::ServerMessage& message) {
    std::vector<std::uint8_t> body(message.ByteSizeLong());
    message.SerializeToArray(body.data(), static_cast<int>(body.size()));
    const auto packet = pipe::framePacket(body);
    ASSERT_EQ(::send(socket.get(), packet.data(), packet.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(packet.size()));
  }
  void pong(const helper::workspace::ClientMessage& request) {
    helper::workspace::ServerMessage answer;
    answer.mutable_response_envelope()->mutable_header()->set_id(request.request().header().id());
    answer.mutable_response_envelope()->mutable_response()->mutable_pong()->set_id(
        request.request().ping().id());
    write(answer);
  }
  transport::UniqueFd socket;
  pipe::ReadSome read;
};

// A manager that sends notifications while it does not read holds the client actor in a write: the reader
// keeps at most the limit of them for the client and drops the rest, which the log counts. The limit and both
// its neighbours.
TEST(ClientRequests, NotificationsPastTheLimitAreDroppedAndCounted) {
  using namespace std::chrono_literals;
  // The service's word on it, not the constant: a changed constant must fail here.
  constexpr std::size_t kLimit = 128;
  for (const std::size_t sent : {kLimit - 1, kLimit, kLimit + 1}) {
    SCOPED_TRACE(sent);
    const std::size_t kept = std::min(sent, kLimit);
    std::atomic<std::uint64_t> dropped{0};
    log::setSink([&dropped](const log::Record& record) {
      if (record.message.rfind("Dropped notifications", 0) != 0) return;
      for (const auto& field : record.fields)
        if (field.name == "num_dropped") dropped += std::stoull(field.value);
    });
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ManagerEnd manager(ends[1]);
    auto [address, threads] = transport::spawnActors(
        "unused", {1, 0, 0}, transport::Connection{transport::UniqueFd(ends[0]), {1, 0, 0}});
    auto subscriber = address.subscribe();

    // The ping's answer comes after the notifications: once it is in, the reader has judged every one of
    // them.
    std::promise<std::string> firstAnswer;
    address.send([] { return Ping(1); },
                 [&firstAnswer](Outcome outcome) { firstAnswer.set_value(settledAs(outcome)); });
    const auto ping = manager.next();
    ASSERT_EQ(ping.request().ping().id(), 1u);
    // More than the socket holds: the client actor waits in its write while the manager does not read.
    std::promise<void> bigDone;
    address.send(
        [] {
          helper::workspace::RequestEnvelope request;
          request.mutable_change_show_directory()->set_path(std::string(512 << 10, 'd'));
          return request;
        },
        [&bigDone](Outcome) { bigDone.set_value(); });
    helper::workspace::ServerMessage note;
    note.mutable_notification()->mutable_media_reference()->set_uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    for (std::size_t i = 0; i < sent; ++i) manager.write(note);
    manager.pong(ping);
    auto first = firstAnswer.get_future();
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(first.get(), "pong");

    // Behind what was read: once its answer is in, the client actor has handed on every notification it kept.
    std::promise<std::string> lastAnswer;
    address.send([] { return Ping(2); },
                 [&lastAnswer](Outcome outcome) { lastAnswer.set_value(settledAs(outcome)); });
    std::thread reading([&manager] {
      for (;;) {
        const auto message = manager.next();
        if (message.request().has_ping()) return manager.pong(message);
        if (!message.has_request()) return;
      }
    });
    auto last = lastAnswer.get_future();
    const bool answered = last.wait_for(30s) == std::future_status::ready;
    reading.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(last.get(), "pong");
    std::size_t heard = 0;
    std::uint64_t lagged = 0;
    while (auto next = subscriber->tryNext()) {
      if (!next->value) break;
      lagged += next->lagged;
      if (std::holds_alternative<helper::workspace::Notification>(*next->value)) ++heard;
    }
    EXPECT_EQ(heard + lagged, kept);

    threads.halt();
    threads.client.join();
    threads.transport.join();
    EXPECT_EQ(dropped.load(), sent - kept);
    log::setSink(nullptr);
  }
}

}  // namespace
}  // namespace media::client
