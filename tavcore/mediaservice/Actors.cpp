#include "tavcore/mediaservice/Actors.h"

#include "tavcore/mediaservice/MediaLog.h"
#include "tavcore/mediaservice/MediaUuid.h"
#include "tavcore/mediaservice/PacketFraming.h"
#include "tavcore/mediaservice/ProtoWalker.h"
#include "tavcore/mediaservice/Timing.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/socket.h>

#include <unordered_map>

namespace media::client {

namespace asio = boost::asio;

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
  if (this != &other) {
    if (auto dropped = std::exchange(completion_, std::move(other.completion_)))
      dropped(Error{Error::DeadActor{}});
  }
  return *this;
}

ReplySender::~ReplySender() {
  if (completion_) completion_(Error{Error::DeadActor{}});
}

void ReplySender::complete(Reply reply) {
  if (auto completion = std::exchange(completion_, nullptr)) completion(std::move(reply));
}

namespace {

helper::common::RequestError failure(helper::common::ErrorCode code, std::string description) {
  helper::common::RequestError error;
  error.set_code(code);
  error.set_description(std::move(description));
  return error;
}

}  // namespace

void ClientAddress::send(RequestMaker request, Completion completion) const {
  if (waiting_->fetch_add(1) >= kMaxWaitingRequests) {
    waiting_->fetch_sub(1);
    completion(Reply{failure(helper::common::SERVICE_CANT_SEND_REQUEST,
                             "media-manager is not reading: " + std::to_string(kMaxWaitingRequests) +
                                 " requests are already waiting to be sent")});
    return;
  }
  auto reply = std::make_shared<ReplySender>(std::move(completion));
  // Refused, the request goes with its sender: the completion hears of a dead actor.
  if (!requests_.send(Queued{std::move(request), reply})) waiting_->fetch_sub(1);
}

namespace {

using ReplyChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Outcome)>;

}  // namespace

asio::awaitable<Outcome> ClientAddress::request(helper::workspace::RequestEnvelope request,
                                                std::optional<std::chrono::nanoseconds> patience) const {
  auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<ReplyChannel>(executor, 1);
  // A waiter that went away takes nothing: the value is dropped without a word.
  send([request = std::move(request)]() mutable { return std::move(request); },
       [slot = std::weak_ptr<ReplyChannel>(channel)](Outcome outcome) {
         if (auto channel = slot.lock()) channel->try_send(boost::system::error_code{}, std::move(outcome));
       });
  std::optional<asio::steady_timer> timer;
  if (patience) {
    // Whichever comes first fills the slot; the other finds it taken or gone.
    timer.emplace(executor, timing::scaled(*patience));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*patience).count();
    timer->async_wait([slot = std::weak_ptr<ReplyChannel>(channel), seconds](boost::system::error_code error) {
      if (error) return;
      if (auto channel = slot.lock()) {
        channel->try_send(boost::system::error_code{},
                          Outcome{Reply{failure(helper::common::SERVICE_MISSING_RESPONSE,
                                                "media-manager did not answer within " +
                                                    std::to_string(seconds) + " seconds")}});
      }
    });
  }
  auto [error, outcome] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
  if (timer) timer->cancel();
  if (error) co_return Error{Error::DeadActor{}};
  co_return std::move(outcome);
}

}  // namespace media::client

namespace media::transport {

constexpr std::string_view kTransportTarget = "media::transport::actor";

// The socket requests are written on: the client writes, the transport puts a new connection's in place.
struct Link {
  explicit Link(UniqueFd socket) : fd(std::move(socket)) {}
  std::mutex mutex;
  UniqueFd fd;
  bool closed = false;  // the transport has ended
};

}  // namespace media::transport

namespace media::client {

constexpr std::string_view kClientTarget = "media::client::actor";

// Requests written and not yet answered. The client files each before writing it; the reader settles an
// answer as soon as it has decoded it, and a break or the client's end fails what is left, once.
class PendingTable {
 public:
  void file(const uuid::Bytes& id, std::shared_ptr<ReplySender> reply) {
    std::lock_guard lock(mutex_);
    pending_[id] = std::move(reply);
  }

  std::shared_ptr<ReplySender> take(const uuid::Bytes& id) {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(id);
    if (found == pending_.end()) return nullptr;
    auto reply = std::move(found->second);
    pending_.erase(found);
    return reply;
  }

  void failAll(const std::string& why) {
    decltype(pending_) pending;
    {
      std::lock_guard lock(mutex_);
      pending.swap(pending_);
    }
    for (auto& [id, reply] : pending) reply->complete(failure(helper::common::SERVICE_MISSING_RESPONSE, why));
  }

  void match(helper::workspace::ResponseEnvelope& envelope) {
    // Logged where found rather than kept in an optional: GCC 12 then takes the optional's string for
    // uninitialised wherever this is inlined.
    auto unmatched = [](const convert::Error& fault) {
      MEDIA_LOG(Error, kClientTarget, "Weird message (can't match to request)", {"err", fault.structural()});
    };
    if (!envelope.has_header()) {
      unmatched(convert::Error{convert::Error::MissingResponseHeader{}});
      return;
    }
    auto parsed = uuid::parse(envelope.header().id());
    if (auto* error = std::get_if<UuidError>(&parsed)) {
      MEDIA_LOG(Error, kClientTarget, "Failed to parse uuid due to error.",
                log::text("uuid", envelope.header().id()), {"err", error->text()});
      unmatched(convert::Error{convert::Error::BadResponseUuid{}});
      return;
    }
    const uuid::Bytes id = std::get<uuid::Bytes>(parsed);
    auto reply = take(id);
    if (!reply) {
      MEDIA_LOG(Warn, kClientTarget, "Can't find request matching ID.", {"uuid", uuid::format(id)});
      return;
    }
    switch (envelope.result_case()) {
      case helper::workspace::ResponseEnvelope::kResponse:
        reply->complete(std::move(*envelope.mutable_response()));
        break;
      case helper::workspace::ResponseEnvelope::kError:
        reply->complete(std::move(*envelope.mutable_error()));
        break;
      default:
        reply->complete(errorFromCode(helper::common::SERVICE_MISSING_RESPONSE));
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uuid::Bytes, std::shared_ptr<ReplySender>, uuid::BytesHash> pending_;
};

namespace {

class ClientActor {
 public:
  ClientActor(std::shared_ptr<chan::Mailbox<ClientEvent>> inbox,
              chan::Sender<transport::TransportInbox> transport, std::shared_ptr<transport::Link> link,
              std::shared_ptr<PendingTable> pending, chan::Broadcast<ClientNotification> notifications,
              std::shared_ptr<std::atomic<std::size_t>> waiting)
      : inbox_(std::move(inbox)),
        transport_(std::move(transport)),
        link_(std::move(link)),
        pending_(std::move(pending)),
        notifications_(std::move(notifications)),
        waiting_(std::move(waiting)) {}

  void run() {
    while (auto event = inbox_->pop()) {
      if (!std::visit([&](auto& e) { return handle(e); }, *event)) break;
    }
    inbox_->close();
    failPending("the media service stopped before media-manager answered");
  }

 private:
  // Every request sent and not answered is answered now, once, with a failure.
  void failPending(const std::string& why) { pending_->failAll(why); }

  bool handle(Queued& queued) {
    waiting_->fetch_sub(1);
    auto id = uuid::newV4();
    helper::workspace::ClientMessage message;
    try {
      *message.mutable_request() = queued.request();
    } catch (const std::exception& error) {
      queued.reply->complete(failure(helper::common::SERVICE_INTERNAL_ERROR, error.what()));
      return true;
    }
    message.mutable_request()->mutable_header()->set_id(uuid::format(id));
    std::vector<std::uint8_t> body(message.ByteSizeLong());
    message.SerializeWithCachedSizesToArray(body.data());
    std::optional<pipe::IoError> error;
    {
      std::lock_guard lock(link_->mutex);
      if (link_->closed) return transportDead("transport queue closed");
      // Filed first: the answer may be read before the write returns.
      pending_->file(id, std::move(queued.reply));
      error = pipe::writePacket(pipe::socketWriter(link_->fd.get()), std::move(body));
      if (error) {
        MEDIA_LOG(Error, transport::kTransportTarget, "Transport can't send message.",
                  {"err", error->display()});
        // Part of a packet may be out: nothing after it could be framed. The reader sees the break and the
        // connection is made anew.
        ::shutdown(link_->fd.get(), SHUT_RDWR);
      }
    }
    if (error) {
      if (auto reply = pending_->take(id))
        reply->complete(errorFromCode(helper::common::SERVICE_CANT_SEND_REQUEST));
    }
    return true;
  }

  bool transportDead(const std::string& why) {
    MEDIA_LOG(Error, kClientTarget, "Stopping client as the transport is dead", {"err", why});
    return false;
  }

  bool handle(RequestsClosed&) {
    MEDIA_LOG(Info, kClientTarget, "Stopping client as no one uses it anymore");
    return false;
  }

  bool handle(TransportGone&) {
    MEDIA_LOG(Warn, kClientTarget, "Transport died? Exiting client...");
    return false;
  }

  bool handle(Halt&) {
    MEDIA_LOG(Info, kClientTarget, "Stopping client as the media service shuts down");
    return false;
  }

  bool handle(TransportEvent& event) {
    if (auto* message = std::get_if<helper::workspace::ServerMessage>(&event)) {
      switch (message->payload_case()) {
        case helper::workspace::ServerMessage::kResponseEnvelope:
          pending_->match(*message->mutable_response_envelope());
          break;
        case helper::workspace::ServerMessage::kNotification:
          broadcast(ClientNotification{std::move(*message->mutable_notification())},
                    "Client actor: DATA notification sent to subscribers");
          break;
        default: MEDIA_LOG(Info, kClientTarget, "Ignoring a message with empty payload");
      }
    } else if (auto* connected = std::get_if<Connected>(&event)) {
      broadcast(ClientNotification{*connected}, "Client actor: CONNECTED notification sent to subscribers");
    } else {
      // Their answers went with the connection: a new one will not bring them.
      failPending("the connection to media-manager broke before it answered");
      broadcast(ClientNotification{Disconnected{}}, "Client actor: DISCONNECTED notification sent to subscribers");
    }
    return true;
  }

  void broadcast(const ClientNotification& notification, const char* text) {
    std::size_t reached = notifications_.send(notification);
    if (reached > 0) MEDIA_LOG(Info, kClientTarget, text, {"num_subscribers", std::to_string(reached)});
  }

  std::shared_ptr<chan::Mailbox<ClientEvent>> inbox_;
  chan::Sender<transport::TransportInbox> transport_;  // its end ends the transport
  std::shared_ptr<transport::Link> link_;
  std::shared_ptr<PendingTable> pending_;
  chan::Broadcast<ClientNotification> notifications_;
  std::shared_ptr<std::atomic<std::size_t>> waiting_;
};

}  // namespace
}  // namespace media::client

namespace media::transport {
namespace {

class TransportActor {
 public:
  TransportActor(std::string base, version::Version asked, std::shared_ptr<Link> link,
                 std::shared_ptr<chan::Mailbox<TransportInbox>> inbox,
                 chan::Sender<client::ClientEvent> client,
                 std::shared_ptr<chan::Mailbox<client::ClientEvent>> clientInbox,
                 std::shared_ptr<client::PendingTable> pending)
      : base_(std::move(base)),
        asked_(asked),
        link_(std::move(link)),
        inbox_(std::move(inbox)),
        client_(std::move(client)),
        clientInbox_(std::move(clientInbox)),
        pending_(std::move(pending)) {}

  void run() {
    startReader();
    while (auto event = inbox_->pop()) {
      if (!std::visit([&](auto& e) { return handle(e); }, *event)) break;
    }
    inbox_->close();
    if (reconnecting_) reconnecting_->cancel();
    // Only this thread puts a socket in place: it reads the descriptor without the lock.
    if (link_->fd) ::shutdown(link_->fd.get(), SHUT_RDWR);
    {
      std::lock_guard lock(link_->mutex);
      link_->closed = true;
    }
    if (reader_.joinable()) reader_.join();
    if (reconnector_.joinable()) reconnector_.join();
  }

 private:
  // The reader settles answers itself and hands the other messages to the client, in the order read; the
  // break comes here, after them. It pushes to the client's inbox without a sender of its own, so the
  // transport's end stays the client's last event.
  void startReader() {
    std::uint64_t generation = ++generation_;
    reader_ = std::thread([fd = link_->fd.get(), generation, inbox = inbox_, client = clientInbox_,
                           pending = pending_] {
      auto read = pipe::socketReader(fd);
      for (;;) {
        auto packet = pipe::readPacket(read);
        if (auto* error = std::get_if<pipe::IoError>(&packet)) {
          inbox->push(ReadFailed{generation, std::move(*error)});
          return;
        }
        const auto& body = std::get<std::vector<std::uint8_t>>(packet);
        helper::workspace::ServerMessage message;
        if (auto fault = decode::decode(message, body.data(), body.size())) {
          MEDIA_LOG(Error, kTransportTarget, "Unable to decode data from media-manager pipe.",
                    {"err", *fault});
          continue;
        }
        if (message.has_response_envelope()) {
          pending->match(*message.mutable_response_envelope());
        } else if (!client->push(client::TransportEvent{std::move(message)})) {
          return;
        }
      }
    });
  }

  bool handle(OutgoingClosed&) { return false; }

  bool handle(ReadFailed& failed) {
    if (failed.generation != generation_) return true;
    MEDIA_LOG(Error, kTransportTarget, "Connection to media-manager was broken.", {"err", failed.error.display()});
    reader_.join();
    if (!client_.send(client::TransportEvent{client::Disconnected{}})) return false;
    reconnecting_ = std::make_shared<Cancel>();
    reconnector_ = std::thread([base = base_, asked = asked_, cancel = reconnecting_, inbox = inbox_] {
      using namespace std::chrono_literals;
      while (!cancel->cancelled()) {
        MEDIA_LOG(Debug, kTransportTarget, "Trying to reconnect to media-manager.");
        auto attempt = connectAndShake(base, asked, cancel.get());
        if (auto* connection = std::get_if<Connection>(&attempt)) {
          inbox->push(Reconnected{std::make_shared<Connection>(std::move(*connection))});
          return;
        }
        MEDIA_LOG(Error, kTransportTarget,
                  "Can't establish the connection to media-manager due to error. Next retry in 1 second.",
                  {"err", std::get<Error>(attempt).structural()});
        if (cancel->sleepFor(timing::scaled(1s))) return;
      }
    });
    return true;
  }

  bool handle(Reconnected& reconnected) {
    reconnector_.join();
    reconnecting_.reset();
    {
      std::lock_guard lock(link_->mutex);
      link_->fd = std::move(reconnected.connection->fd);
    }
    if (!client_.send(client::TransportEvent{client::Connected{reconnected.connection->version}})) return false;
    MEDIA_LOG(Debug, kTransportTarget, "Successfully reconnected.");
    startReader();
    return true;
  }

  std::string base_;
  version::Version asked_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<chan::Mailbox<TransportInbox>> inbox_;
  chan::Sender<client::ClientEvent> client_;
  std::shared_ptr<chan::Mailbox<client::ClientEvent>> clientInbox_;
  std::shared_ptr<client::PendingTable> pending_;
  std::uint64_t generation_ = 0;
  std::thread reader_;
  std::thread reconnector_;
  std::shared_ptr<Cancel> reconnecting_;
};

}  // namespace

std::pair<client::ClientAddress, ActorThreads> spawnActors(std::string base, version::Version asked,
                                                           Connection connection) {
  auto clientInbox = std::make_shared<chan::Mailbox<client::ClientEvent>>();
  auto transportInbox = std::make_shared<chan::Mailbox<TransportInbox>>();
  chan::Broadcast<client::ClientNotification> notifications(100);
  auto waiting = std::make_shared<std::atomic<std::size_t>>(0);
  auto link = std::make_shared<Link>(std::move(connection.fd));
  auto pending = std::make_shared<client::PendingTable>();
  ActorThreads threads;
  threads.transport =
      std::thread([actor = std::make_shared<TransportActor>(
                       std::move(base), asked, link, transportInbox,
                       chan::Sender<client::ClientEvent>(clientInbox, client::TransportGone{}), clientInbox,
                       pending)] { actor->run(); });
  threads.client =
      std::thread([actor = std::make_shared<client::ClientActor>(
                       clientInbox, chan::Sender<TransportInbox>(transportInbox, OutgoingClosed{}), link,
                       pending, notifications, waiting)]() mutable {
        actor->run();
        // The actor's state goes on its own thread: pending requests fail, the transport's queue closes.
        actor.reset();
      });
  threads.halt = [clientInbox] { clientInbox->push(client::Halt{}); };
  return {client::ClientAddress(chan::Sender<client::ClientEvent>(clientInbox, client::RequestsClosed{}),
                                std::move(notifications), std::move(waiting)),
          std::move(threads)};
}

}  // namespace media::transport
