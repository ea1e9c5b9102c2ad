// A request handed to the client actor's queue is settled exactly once, whichever way it ends: the host is
// answered once per request, and the count of waiting requests only holds what still waits.
#include "tavcore/mediaservice/Actors.h"
#include "tavcore/mediaservice/PacketFraming.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace media::client
