#pragma once

#include "tavcore/mediaservice/Connection.h"
#include "tavcore/mediaservice/Mailbox.h"
#include "tavcore/mediaservice/MediaErrors.h"
#include "tavcore/mediaservice/MediaUuid.h"

#include "helper_workspace.pb.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <variant>

// The two actors between the service and the media manager's socket, each on a thread of its own: the
// transport owns the connection (its reader, breaks, reconnection); the client writes the requests that
// cannot leave from the caller's thread at once, and keeps the requests waiting for answers. The reader, on
// threads of its own, settles answers itself and hands the other messages straight to the client.
namespace media::client {

using Reply = std::variant<helper::workspace::ResponseEnvelope::Response, helper::common::RequestError>;
using Outcome = std::variant<Reply, Error>;
// Takes a request's outcome; called once, on whichever thread settles it (the reader's that read the answer, the
// client actor's, or the sender's when the request is refused or fails at once).
using Completion = std::function<void(Outcome)>;

// True once, on the pipe reader's thread that completes an answer: the completion that asks may hand the answer
// to the host right there instead of posting it to a worker (which would wake one).
bool claimReaderThread();

// The actor's side of one request's reply slot; dropped unanswered, the waiter sees a dead actor.
class ReplySender {
 public:
  explicit ReplySender(Completion completion) : completion_(std::move(completion)) {}
  ReplySender(ReplySender&& other) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept;
  ~ReplySender();
  void complete(Reply reply);

 private:
  Completion completion_;
};

struct Connected {
  version::Version version;
};
struct Disconnected {};
using ClientNotification = std::variant<Connected, Disconnected, helper::workspace::Notification>;

// What the transport hands the client.
using TransportEvent = std::variant<helper::workspace::ServerMessage, Connected, Disconnected>;

// Makes the request on the client actor's thread, so that the caller's thread only queues it.
using RequestMaker = std::function<helper::workspace::RequestEnvelope()>;

struct Queued {
  RequestMaker request;
  std::shared_ptr<ReplySender> reply;
};
// The rest of a request whose packet the caller's thread began to write when the socket had no more room: the
// client actor writes it before anything else.
struct WriteTail {
  std::vector<std::uint8_t> rest;
  uuid::Bytes id;
  std::uint64_t connection = 0;  // the one it was begun on
};
struct RequestsClosed {};
struct TransportGone {};
struct Halt {};
// The connection broke and could not be made again at once: what waits for it fails.
struct Unreachable {};
using ClientEvent =
    std::variant<Queued, WriteTail, RequestsClosed, TransportEvent, TransportGone, Halt, Unreachable>;

// Writes requests on the caller's thread when nothing waits ahead of them and the socket takes their packet
// at once; the rest wait for the client actor, which writes them in order, waiting for room.
class RequestWriter;

// Requests waiting for the client actor while it writes an earlier one. A manager that stops reading
// holds that write up; past this many the next request fails at once instead of queueing.
inline constexpr std::size_t kMaxWaitingRequests = 64;
// Notifications read and not yet handed on by the client actor. A manager that floods them while it stops
// reading holds the client in a write, and the reader would queue all it reads; past this many each is
// dropped, and the count logged (subscribers lose older ones already past the broadcast ring's 128).
inline constexpr std::size_t kMaxQueuedNotifications = 128;

// The service's handle on the client actor.
class ClientAddress {
 public:
  // Without a writer every request goes through the client actor's queue.
  ClientAddress(chan::Sender<ClientEvent> requests, chan::Broadcast<ClientNotification> notifications,
                std::shared_ptr<std::atomic<std::size_t>> waiting, std::shared_ptr<RequestWriter> writer = nullptr)
      : requests_(std::move(requests)),
        notifications_(std::move(notifications)),
        waiting_(std::move(waiting)),
        writer_(std::move(writer)) {}

  // Sends one request and waits for its answer, on the calling coroutine's executor; with a patience
  // (nominal, scaled by timing::scaled), an answer that has not come by then is given up
  // (SERVICE_MISSING_RESPONSE).
  boost::asio::awaitable<Outcome> request(
      helper::workspace::RequestEnvelope request,
      std::optional<std::chrono::nanoseconds> patience = std::nullopt) const;
  // Sends one request without waiting: `completion` takes its outcome.
  void send(RequestMaker request, Completion completion) const;
  std::shared_ptr<chan::BroadcastReceiver<ClientNotification>> subscribe() const {
    return notifications_.subscribe();
  }

 private:
  chan::Sender<ClientEvent> requests_;
  chan::Broadcast<ClientNotification> notifications_;
  std::shared_ptr<std::atomic<std::size_t>> waiting_;  // queued, not yet taken by the actor
  std::shared_ptr<RequestWriter> writer_;
};

}  // namespace media::client

namespace media::transport {

// The client actor's end: the transport ends too.
struct OutgoingClosed {};
struct ReadFailed {
  std::uint64_t generation;
  pipe::IoError error;
};
struct Reconnected {
  std::shared_ptr<Connection> connection;
};
// The first attempt to connect again after a break failed.
struct ReconnectFailed {};
using TransportInbox = std::variant<OutgoingClosed, ReadFailed, Reconnected, ReconnectFailed>;

// Threads the actors run on, joined by whoever ends the runtime (the pipe's reader threads end with the transport).
struct ActorThreads {
  std::thread transport;
  std::thread client;
  // Makes the client end now (pending requests fail as a dead actor).
  std::function<void()> halt;
};

// Starts both actors over an established connection; the transport reconnects by `base` after a break.
std::pair<client::ClientAddress, ActorThreads> spawnActors(std::string base, version::Version asked,
                                                           Connection connection);

}  // namespace media::transport
