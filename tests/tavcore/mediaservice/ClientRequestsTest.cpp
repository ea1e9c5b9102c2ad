// A request handed to the client actor's queue is settled exactly once, whichever way it ends: the host is
// answered once per request, and the count of waiting requests only holds what still waits.
#include "tavcore/mediaservice/Actors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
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

}  // namespace
}  // namespace media::client
