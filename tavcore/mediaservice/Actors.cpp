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

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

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

namespace {

// Set by the pipe reader while it completes an answer on one of its threads.
thread_local bool readerThreadOffered = false;

}  // namespace

bool claimReaderThread() { return std::exchange(readerThreadOffered, false); }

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

namespace {

using ReplyChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Outcome)>;

// Where one request's answer goes. The channel belongs to its waiting coroutine's context and goes with the
// coroutine, also when the context is destroyed with the coroutine still waiting. An answer given on another
// thread uses the channel only under the lock, so that thread is never the one to destroy it: it could do so
// after the context's services were gone (the channel's own destructor reaches them).
struct ReplySlot {
  std::mutex mutex;
  std::unique_ptr<ReplyChannel> channel;

  // A slot whose waiter went away takes nothing: the value is dropped without a word. The channel posts its
  // completion, so nothing runs under the lock.
  void offer(Outcome outcome) {
    std::lock_guard lock(mutex);
    if (channel) channel->try_send(boost::system::error_code{}, std::move(outcome));
  }
};

// Lives in the waiting coroutine's frame: the channel goes on the coroutine's own thread.
struct ReplySlotRelease {
  std::shared_ptr<ReplySlot> slot;
  ~ReplySlotRelease() {
    std::unique_ptr<ReplyChannel> gone;
    std::lock_guard lock(slot->mutex);
    gone = std::move(slot->channel);
  }
};

}  // namespace

asio::awaitable<Outcome> ClientAddress::request(helper::workspace::RequestEnvelope request,
                                                std::optional<std::chrono::nanoseconds> patience) const {
  auto executor = co_await asio::this_coro::executor;
  auto slot = std::make_shared<ReplySlot>();
  slot->channel = std::make_unique<ReplyChannel>(executor, 1);
  ReplyChannel& channel = *slot->channel;
  const ReplySlotRelease release{slot};
  send([request = std::move(request)]() mutable { return std::move(request); },
       [weak = std::weak_ptr<ReplySlot>(slot)](Outcome outcome) {
         if (auto slot = weak.lock()) slot->offer(std::move(outcome));
       });
  std::optional<asio::steady_timer> timer;
  if (patience) {
    // Whichever comes first fills the slot; the other finds it taken or gone.
    timer.emplace(executor, timing::scaled(*patience));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*patience).count();
    timer->async_wait([weak = std::weak_ptr<ReplySlot>(slot), seconds](boost::system::error_code error) {
      if (error) return;
      if (auto slot = weak.lock()) {
        slot->offer(Outcome{Reply{failure(helper::common::SERVICE_MISSING_RESPONSE,
                                          "media-manager did not answer within " + std::to_string(seconds) +
                                              " seconds")}});
      }
    });
  }
  auto [error, outcome] = co_await channel.async_receive(asio::as_tuple(asio::use_awaitable));
  if (timer) timer->cancel();
  if (error) co_return Error{Error::DeadActor{}};
  co_return std::move(outcome);
}

}  // namespace media::client

namespace media::transport {

namespace asio = boost::asio;

constexpr std::string_view kTransportTarget = "media::transport::actor";

// The socket requests are written on: the client writes, the transport puts a new connection's in place.
struct Link {
  explicit Link(UniqueFd socket) : fd(std::move(socket)) {}
  std::mutex mutex;
  UniqueFd fd;
  bool closed = false;      // the transport has ended
  bool clientGone = false;  // the client actor has ended: nothing written now would be failed at its end
  // The connection broke and no new one is in place: what is sent now waits for the new one, as the old one's
  // answers will never come; once an attempt to make it has failed (no manager there), it fails at once
  // instead.
  bool down = false;
  bool unreachable = false;
  std::uint64_t connection = 0;  // counts the connections put in place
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

  // A request's answer, matched and not yet handed on.
  struct Settled {
    std::shared_ptr<ReplySender> reply;
    Reply value;
    void complete() { reply->complete(std::move(value)); }
  };

  void match(helper::workspace::ResponseEnvelope& envelope) {
    if (auto settled = settle(envelope)) settled->complete();
  }

  // Takes the request an answer is for off the table; the caller completes it when it chooses.
  std::optional<Settled> settle(helper::workspace::ResponseEnvelope& envelope) {
    // Logged where found rather than kept in an optional: GCC 12 then takes the optional's string for
    // uninitialised wherever this is inlined.
    auto unmatched = [](const convert::Error& fault) {
      MEDIA_LOG(Error, kClientTarget, "Weird message (can't match to request)", {"err", fault.structural()});
    };
    if (!envelope.has_header()) {
      unmatched(convert::Error{convert::Error::MissingResponseHeader{}});
      return std::nullopt;
    }
    auto parsed = uuid::parse(envelope.header().id());
    if (auto* error = std::get_if<UuidError>(&parsed)) {
      MEDIA_LOG(Error, kClientTarget, "Failed to parse uuid due to error.",
                log::text("uuid", envelope.header().id()), {"err", error->text()});
      unmatched(convert::Error{convert::Error::BadResponseUuid{}});
      return std::nullopt;
    }
    const uuid::Bytes id = std::get<uuid::Bytes>(parsed);
    auto reply = take(id);
    if (!reply) {
      MEDIA_LOG(Warn, kClientTarget, "Can't find request matching ID.", {"uuid", uuid::format(id)});
      return std::nullopt;
    }
    switch (envelope.result_case()) {
      case helper::workspace::ResponseEnvelope::kResponse:
        return Settled{std::move(reply), std::move(*envelope.mutable_response())};
      case helper::workspace::ResponseEnvelope::kError:
        return Settled{std::move(reply), std::move(*envelope.mutable_error())};
      default:
        return Settled{std::move(reply), errorFromCode(helper::common::SERVICE_MISSING_RESPONSE)};
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uuid::Bytes, std::shared_ptr<ReplySender>, uuid::BytesHash> pending_;
};

// Writes a request on the caller's thread when nothing waits ahead of it for the client actor, no one else is
// writing and the socket takes its whole packet at once: no thread is woken to write it. Otherwise it is queued
// for the actor (a packet begun here goes on there, before anything else), which writes in order and waits for
// room. Requests of one thread leave in the order it sent them.
class RequestWriter {
 public:
  RequestWriter(std::shared_ptr<transport::Link> link, std::shared_ptr<PendingTable> pending,
                std::shared_ptr<chan::Mailbox<ClientEvent>> inbox)
      : link_(std::move(link)), pending_(std::move(pending)), inbox_(std::move(inbox)) {}

  // On the caller's thread. False: nothing was done and the request is to be queued.
  bool writeNow(const RequestMaker& request, std::shared_ptr<ReplySender>& reply) {
    if (ahead_.load() != 0) return false;
    // A writer waiting for room holds the lock: the caller does not wait for it.
    std::unique_lock lock(link_->mutex, std::try_to_lock);
    if (!lock || ahead_.load() != 0 || link_->closed || link_->clientGone) return false;
    if (link_->down && link_->unreachable) {
      lock.unlock();
      unreachable(*reply);
      return true;
    }
    if (link_->down) return false;
    auto packet = make(request, *reply);
    if (!packet) return true;
    pending_->file(packet->id, std::move(reply));
    std::size_t sent = 0;
    for (;;) {
      ssize_t n = ::send(link_->fd.get(), packet->bytes.data(), packet->bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        sent = static_cast<std::size_t>(n);
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      failed(pipe::IoError::fromErrno(errno), packet->id);
      return true;
    }
    if (sent == packet->bytes.size()) return true;
    // The socket is full: the rest goes ahead of anything sent later. The actor is there to take it, as it marks
    // its end under this lock before its inbox closes; dropped at that end, the request fails with the others.
    packet->bytes.erase(packet->bytes.begin(), packet->bytes.begin() + static_cast<std::ptrdiff_t>(sent));
    queuing();
    inbox_->push(WriteTail{std::move(packet->bytes), packet->id, link_->connection});
    return true;
  }

  // An entry for the actor counted ahead of later requests until it is written or dropped.
  void queuing() { ahead_.fetch_add(1); }
  void dequeued() { ahead_.fetch_sub(1); }

  enum class WriteResult { Done, Held, TransportEnded };

  // On the client actor's thread. Held while the connection is down: the request is made and written once the
  // new connection is in place.
  WriteResult write(Queued& queued) {
    std::lock_guard lock(link_->mutex);
    if (link_->closed) return WriteResult::TransportEnded;
    if (link_->down && link_->unreachable) {
      unreachable(*queued.reply);
      return WriteResult::Done;
    }
    if (link_->down) return WriteResult::Held;
    auto packet = make(queued.request, *queued.reply);
    if (!packet) return WriteResult::Done;
    // Filed first: the answer may be read before the write returns.
    pending_->file(packet->id, std::move(queued.reply));
    writePatiently(packet->bytes, packet->id);
    return WriteResult::Done;
  }

  // The rest of a packet begun on a connection that has since broken is dropped: its request went with that
  // connection and is failed with the others in flight.
  bool write(WriteTail& tail) {
    std::lock_guard lock(link_->mutex);
    if (link_->closed) return false;
    if (link_->down || tail.connection != link_->connection) return true;
    writePatiently(tail.rest, tail.id);
    return true;
  }

  // The client actor's end, before its inbox closes and what it left is failed.
  void clientEnded() {
    std::lock_guard lock(link_->mutex);
    link_->clientGone = true;
  }

 private:
  struct Packet {
    uuid::Bytes id;
    std::vector<std::uint8_t> bytes;
  };

  static void unreachable(ReplySender& reply) {
    reply.complete(
        failure(helper::common::SERVICE_CANT_SEND_REQUEST,
                "media-manager cannot be reached: the connection broke and could not be made again"));
  }

  // The request with a new id, framed; a request that cannot be made is answered here.
  static std::optional<Packet> make(const RequestMaker& request, ReplySender& reply) {
    auto id = uuid::newV4();
    helper::workspace::ClientMessage message;
    try {
      *message.mutable_request() = request();
    } catch (const std::exception& error) {
      reply.complete(failure(helper::common::SERVICE_INTERNAL_ERROR, error.what()));
      return std::nullopt;
    }
    message.mutable_request()->mutable_header()->set_id(uuid::format(id));
    std::vector<std::uint8_t> body(message.ByteSizeLong());
    message.SerializeWithCachedSizesToArray(body.data());
    return Packet{id, pipe::framePacket(body)};
  }

  // Under the lock.
  void writePatiently(const std::vector<std::uint8_t>& bytes, const uuid::Bytes& id) {
    if (auto error = pipe::writeAll(transport::patientWriter(link_->fd.get(), transport::peerPatience()),
                                    bytes.data(), bytes.size())) {
      failed(std::move(*error), id);
    }
  }

  // Under the lock.
  void failed(pipe::IoError error, const uuid::Bytes& id) {
    MEDIA_LOG(Error, transport::kTransportTarget, "Transport can't send message.", {"err", error.display()});
    // Part of a packet may be out: nothing after it could be framed. The reader sees the break and the
    // connection is made anew; what is sent meanwhile waits for it.
    ::shutdown(link_->fd.get(), SHUT_RDWR);
    link_->down = true;
    if (auto reply = pending_->take(id)) reply->complete(errorFromCode(helper::common::SERVICE_CANT_SEND_REQUEST));
  }

  std::shared_ptr<transport::Link> link_;
  std::shared_ptr<PendingTable> pending_;
  std::shared_ptr<chan::Mailbox<ClientEvent>> inbox_;
  std::atomic<std::size_t> ahead_{0};  // queued requests and tails not yet written
};

void ClientAddress::send(RequestMaker request, Completion completion) const {
  if (waiting_->fetch_add(1) >= kMaxWaitingRequests) {
    waiting_->fetch_sub(1);
    completion(Reply{failure(helper::common::SERVICE_CANT_SEND_REQUEST,
                             "media-manager is not reading: " + std::to_string(kMaxWaitingRequests) +
                                 " requests are already waiting to be sent")});
    return;
  }
  auto reply = std::make_shared<ReplySender>(std::move(completion));
  if (writer_ && writer_->writeNow(request, reply)) {
    waiting_->fetch_sub(1);
    return;
  }
  if (writer_) writer_->queuing();
  // Refused, the request goes with its sender: the completion hears of a dead actor.
  if (!requests_.send(Queued{std::move(request), reply})) {
    waiting_->fetch_sub(1);
    if (writer_) writer_->dequeued();
  }
}

namespace {

class ClientActor {
 public:
  ClientActor(std::shared_ptr<chan::Mailbox<ClientEvent>> inbox,
              chan::Sender<transport::TransportInbox> transport, std::shared_ptr<RequestWriter> writer,
              std::shared_ptr<PendingTable> pending, chan::Broadcast<ClientNotification> notifications,
              std::shared_ptr<std::atomic<std::size_t>> waiting, std::shared_ptr<std::atomic<std::size_t>> queued)
      : inbox_(std::move(inbox)),
        transport_(std::move(transport)),
        writer_(std::move(writer)),
        pending_(std::move(pending)),
        notifications_(std::move(notifications)),
        waiting_(std::move(waiting)),
        queuedNotifications_(std::move(queued)) {}

  void run() {
    while (auto event = inbox_->pop()) {
      if (!std::visit([&](auto& e) { return handle(e); }, *event)) break;
    }
    writer_->clientEnded();
    inbox_->close();
    failHeld("the media service stopped before media-manager answered");
    failPending("the media service stopped before media-manager answered");
  }

 private:
  // Every request sent and not answered is answered now, once, with a failure.
  void failPending(const std::string& why) { pending_->failAll(why); }

  bool handle(Queued& queued) {
    held_.push_back(std::move(queued));
    return writeHeld();
  }

  // Writes what waits, in order, until the connection is down again. A request stays counted among the
  // waiting until it is written, so that no more than so many wait for a new connection either.
  bool writeHeld() {
    while (!held_.empty()) {
      const auto result = writer_->write(held_.front());
      if (result == RequestWriter::WriteResult::Held) return true;
      held_.pop_front();
      waiting_->fetch_sub(1);
      writer_->dequeued();
      if (result == RequestWriter::WriteResult::TransportEnded)
        return transportDead("transport queue closed");
    }
    return true;
  }

  void failHeld(const std::string& why) {
    for (auto& queued : held_) {
      queued.reply->complete(failure(helper::common::SERVICE_MISSING_RESPONSE, why));
      waiting_->fetch_sub(1);
      writer_->dequeued();
    }
    held_.clear();
  }

  bool handle(WriteTail& tail) {
    Written written{*writer_};
    return writer_->write(tail) || transportDead("transport queue closed");
  }

  // Once written (or given up), an entry no longer holds later requests back.
  struct Written {
    RequestWriter& writer;
    ~Written() { writer.dequeued(); }
  };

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

  // No new connection could be made: what waited for one fails now, as what is sent until one is made does.
  bool handle(Unreachable&) { return writeHeld(); }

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
          queuedNotifications_->fetch_sub(1);
          broadcast(ClientNotification{std::move(*message->mutable_notification())},
                    "Client actor: DATA notification sent to subscribers");
          break;
        default: MEDIA_LOG(Info, kClientTarget, "Ignoring a message with empty payload");
      }
    } else if (auto* connected = std::get_if<Connected>(&event)) {
      // What was sent while the connection was down goes on the new one.
      if (!writeHeld()) return false;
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
  std::shared_ptr<RequestWriter> writer_;
  std::shared_ptr<PendingTable> pending_;
  chan::Broadcast<ClientNotification> notifications_;
  std::shared_ptr<std::atomic<std::size_t>> waiting_;
  std::shared_ptr<std::atomic<std::size_t>> queuedNotifications_;  // counted up by the pipe reader
  // Requests taken and not yet written: the connection is down, or they wait behind one that is.
  std::deque<Queued> held_;
};

}  // namespace
}  // namespace media::client

namespace media::transport {
namespace {

// The pipe's reader: threads of its own wait on the socket in one epoll set, where an input wakes one of them.
// That one alone reads (the socket is armed once at a time) until it has an answer or has taken what came, arms
// the socket again and hands the answer to the host itself: no other thread is woken for an answer. While it is
// with the host another goes on reading, so a host that keeps its callback waiting does not hold up the reading;
// one more thread is started when none is left waiting (the others with the host, or ended by it inside their
// callbacks). Two threads take turns while the host returns at once: few threads, so the one woken is one used
// a moment ago. Other messages go to the client and a break to the transport, in the order read; the client's
// inbox is pushed to without a sender of its own, so the transport's end stays the client's last event.
class PipeReader {
 public:
  PipeReader(std::uint64_t generation, std::shared_ptr<chan::Mailbox<TransportInbox>> inbox,
             std::shared_ptr<chan::Mailbox<client::ClientEvent>> client,
             std::shared_ptr<client::PendingTable> pending, std::shared_ptr<std::atomic<std::size_t>> queued)
      : generation_(generation),
        inbox_(std::move(inbox)),
        client_(std::move(client)),
        pending_(std::move(pending)),
        queuedNotifications_(std::move(queued)) {}
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Waits for the threads, also one that is with the host.
  ~PipeReader() {
    stop();
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
      }
      if (threads.empty()) break;
      for (auto& thread : threads) thread.join();
    }
    for (int fd : {epoll_, wake_, socket_}) {
      if (fd >= 0) ::close(fd);
    }
    reportDropped();
  }

  // The reader watches a descriptor of its own for the socket (the writer keeps the connection's). Two threads
  // wait on it; more come while the host keeps answers waiting, up to `limit`.
  void start(int fd, unsigned limit) {
    limit_ = limit;
    socket_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event stop{};
    stop.events = EPOLLIN;  // level-triggered: once written, it wakes every thread in turn
    stop.data.fd = wake_;
    if (socket_ < 0 || epoll_ < 0 || wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &stop) != 0) {
      inbox_->push(ReadFailed{generation_, pipe::IoError::fromErrno(errno)});
      return;
    }
    std::lock_guard lock(mutex_);
    epoll_event input{};
    input.events = EPOLLIN | EPOLLONESHOT;
    input.data.fd = socket_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket_, &input) != 0) {
      inbox_->push(ReadFailed{generation_, pipe::IoError::fromErrno(errno)});
      return;
    }
    for (unsigned i = 0; i < std::min(2u, limit); ++i) spawn();
    if (running_ == 0) inbox_->push(ReadFailed{generation_, pipe::IoError::fromErrno(EAGAIN)});
  }

  // The transport's end or its break: nothing read later is handed on, and the threads end (one with the host
  // once the host returns). Waits while a read is being handled (not while an answer is with the host).
  void stop() {
    std::unique_lock lock(mutex_);
    if (!stopped_ && wake_ >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    }
    stopped_ = true;
    idle_.wait(lock, [&] { return !busy_; });
    // No thread reads any more: the reader's descriptor goes now, not when its last thread has ended.
    if (socket_ >= 0) ::close(std::exchange(socket_, -1));
  }

  // Every thread has ended: the reader can go without waiting.
  bool ended() {
    std::lock_guard lock(mutex_);
    return stopped_ && running_ == 0;
  }

 private:
  // Under the lock. False when no thread could be made (the others read on).
  bool spawn() {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error& error) {
      MEDIA_LOG(Error, kTransportTarget, "Can't start a reader thread.", log::text("err", error.what()));
      return false;
    }
    ++running_;
    return true;
  }

  // Under the lock: the next input wakes one thread.
  void arm() {
    epoll_event input{};
    input.events = EPOLLIN | EPOLLONESHOT;
    input.data.fd = socket_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, socket_, &input) != 0) {
      inbox_->push(ReadFailed{generation_, pipe::IoError::fromErrno(errno)});
    }
  }

  void serve() {
    struct Gone {
      PipeReader& reader;
      bool withHost = false;  // ended by the host inside its callback
      ~Gone() {
        std::lock_guard lock(reader.mutex_);
        --reader.running_;
        if (withHost) --reader.withHost_;
      }
    } gone{*this};
    std::unique_lock lock(mutex_);
    for (;;) {
      ++waiting_;
      lock.unlock();
      epoll_event event{};
      int n = ::epoll_wait(epoll_, &event, 1, -1);
      lock.lock();
      --waiting_;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || event.data.fd == wake_ || stopped_) return;
      busy_ = true;
      lock.unlock();
      std::optional<client::PendingTable::Settled> answer;
      bool reading = consume(answer);
      lock.lock();
      busy_ = false;
      if (reading && !stopped_) arm();
      idle_.notify_all();
      if (!answer) continue;
      // Every other thread is with the host (or the host ended them inside their callbacks): one more comes, up
      // to the limit, to read while this one is there too. One on its way back from the host is not counted.
      if (!stopped_ && waiting_ == 0 && running_ - 1 == withHost_ && running_ < limit_) spawn();
      ++withHost_;
      gone.withHost = true;
      lock.unlock();
      client::readerThreadOffered = true;
      answer->complete();
      client::readerThreadOffered = false;
      lock.lock();
      --withHost_;
      gone.withHost = false;
    }
  }

  // Takes whatever is there, until an answer is read (handed back to be completed once the socket is armed
  // again) or nothing more is there. False when the reading ends.
  bool consume(std::optional<client::PendingTable::Settled>& answer) {
    for (;;) {
      ssize_t n = ::recv(socket_, assembler_.next(), assembler_.wanted(), MSG_DONTWAIT);
      if (n > 0) {
        if (auto packet = assembler_.took(static_cast<std::size_t>(n))) {
          if (auto* error = std::get_if<pipe::IoError>(&*packet)) return fail(std::move(*error));
          if (!handOn(std::get<std::vector<std::uint8_t>>(*packet), answer)) return false;
          if (answer) return true;
        }
      } else if (n == 0) {
        return fail(assembler_.endOfInput());
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return true;
      } else if (errno != EINTR) {
        return fail(pipe::IoError::fromErrno(errno));
      }
    }
  }

  bool handOn(const std::vector<std::uint8_t>& body, std::optional<client::PendingTable::Settled>& answer) {
    helper::workspace::ServerMessage message;
    if (auto fault = decode::decode(message, body.data(), body.size())) {
      MEDIA_LOG(Error, kTransportTarget, "Unable to decode data from media-manager pipe.", {"err", *fault});
      return true;
    }
    if (message.has_response_envelope()) {
      answer = pending_->settle(*message.mutable_response_envelope());
      return true;
    }
    if (message.has_notification()) {
      if (queuedNotifications_->load() >= client::kMaxQueuedNotifications) {
        ++dropped_;
        return true;
      }
      reportDropped();
      queuedNotifications_->fetch_add(1);
    }
    return client_->push(client::TransportEvent{std::move(message)});
  }

  // Once the client catches up (or the reading ends): how many notifications went while it was behind.
  void reportDropped() {
    if (dropped_ == 0) return;
    MEDIA_LOG(Warn, kTransportTarget, "Dropped notifications from media-manager while the client was behind.",
              {"num_dropped", std::to_string(std::exchange(dropped_, 0))});
  }

  bool fail(pipe::IoError error) {
    inbox_->push(ReadFailed{generation_, std::move(error)});
    return false;
  }

  std::uint64_t generation_;
  std::shared_ptr<chan::Mailbox<TransportInbox>> inbox_;
  std::shared_ptr<chan::Mailbox<client::ClientEvent>> client_;
  std::shared_ptr<client::PendingTable> pending_;
  std::shared_ptr<std::atomic<std::size_t>> queuedNotifications_;
  int socket_ = -1;
  int epoll_ = -1;
  int wake_ = -1;  // the stop
  // The reading state: only the thread that the socket woke touches it, after the lock that armed the socket.
  pipe::PacketAssembler assembler_;
  std::uint64_t dropped_ = 0;  // since the last report
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::thread> threads_;
  unsigned running_ = 0;
  unsigned waiting_ = 0;   // threads waiting on the socket, or about to
  unsigned withHost_ = 0;  // threads handing an answer to the host
  unsigned limit_ = 2;
  bool busy_ = false;
  bool stopped_ = false;
};

class TransportActor {
 public:
  TransportActor(unsigned readers, std::string base, version::Version asked, std::shared_ptr<Link> link,
                 std::shared_ptr<chan::Mailbox<TransportInbox>> inbox,
                 chan::Sender<client::ClientEvent> client,
                 std::shared_ptr<chan::Mailbox<client::ClientEvent>> clientInbox,
                 std::shared_ptr<client::PendingTable> pending, std::shared_ptr<std::atomic<std::size_t>> queued)
      : readers_(readers),
        base_(std::move(base)),
        asked_(asked),
        link_(std::move(link)),
        inbox_(std::move(inbox)),
        client_(std::move(client)),
        clientInbox_(std::move(clientInbox)),
        pending_(std::move(pending)),
        queuedNotifications_(std::move(queued)) {}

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
    if (reader_) reader_->stop();
    if (reconnector_.joinable()) reconnector_.join();
    // The readers' threads end here, one with the host once it returns.
    reader_.reset();
    retired_.clear();
  }

 private:
  void startReader() {
    reader_ = std::make_unique<PipeReader>(++generation_, inbox_, clientInbox_, pending_, queuedNotifications_);
    reader_->start(link_->fd.get(), readers_);
  }

  // A broken connection's reader stops; its threads are waited for once they have all ended, or at the end.
  void retireReader() {
    if (!reader_) return;
    reader_->stop();
    retired_.push_back(std::move(reader_));
    std::erase_if(retired_, [](const std::unique_ptr<PipeReader>& reader) { return reader->ended(); });
  }

  bool handle(OutgoingClosed&) { return false; }

  bool handle(ReadFailed& failed) {
    if (failed.generation != generation_) return true;
    MEDIA_LOG(Error, kTransportTarget, "Connection to media-manager was broken.", {"err", failed.error.display()});
    retireReader();
    {
      // From now on requests wait for the new connection: written on this one, they would never be answered.
      std::lock_guard lock(link_->mutex);
      link_->down = true;
    }
    if (!client_.send(client::TransportEvent{client::Disconnected{}})) return false;
    reconnecting_ = std::make_shared<Cancel>();
    reconnector_ = std::thread([base = base_, asked = asked_, cancel = reconnecting_, inbox = inbox_] {
      using namespace std::chrono_literals;
      bool told = false;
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
        if (!std::exchange(told, true)) inbox->push(ReconnectFailed{});
        if (cancel->sleepFor(timing::scaled(1s))) return;
      }
    });
    return true;
  }

  bool handle(ReconnectFailed&) {
    {
      std::lock_guard lock(link_->mutex);
      if (!link_->down) return true;
      link_->unreachable = true;
    }
    return client_.send(client::Unreachable{});
  }

  bool handle(Reconnected& reconnected) {
    reconnector_.join();
    reconnecting_.reset();
    {
      std::lock_guard lock(link_->mutex);
      link_->fd = std::move(reconnected.connection->fd);
      link_->down = false;
      link_->unreachable = false;
      ++link_->connection;
    }
    // Reading before the client hears of it: the requests that waited for the connection leave at once.
    startReader();
    if (!client_.send(client::TransportEvent{client::Connected{reconnected.connection->version}})) return false;
    MEDIA_LOG(Debug, kTransportTarget, "Successfully reconnected.");
    return true;
  }

  unsigned readers_;
  std::string base_;
  version::Version asked_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<chan::Mailbox<TransportInbox>> inbox_;
  chan::Sender<client::ClientEvent> client_;
  std::shared_ptr<chan::Mailbox<client::ClientEvent>> clientInbox_;
  std::shared_ptr<client::PendingTable> pending_;
  std::shared_ptr<std::atomic<std::size_t>> queuedNotifications_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<PipeReader> reader_;
  std::vector<std::unique_ptr<PipeReader>> retired_;
  std::thread reconnector_;
  std::shared_ptr<Cancel> reconnecting_;
};

}  // namespace

std::pair<client::ClientAddress, ActorThreads> spawnActors(std::string base, version::Version asked,
                                                           Connection connection) {
  // At most as many readers as the runtime has workers: so many callbacks the host may keep waiting while answers
  // are still read.
  const unsigned readers = std::max(2u, std::thread::hardware_concurrency());
  auto clientInbox = std::make_shared<chan::Mailbox<client::ClientEvent>>();
  auto transportInbox = std::make_shared<chan::Mailbox<TransportInbox>>();
  chan::Broadcast<client::ClientNotification> notifications(100);
  auto waiting = std::make_shared<std::atomic<std::size_t>>(0);
  auto link = std::make_shared<Link>(std::move(connection.fd));
  auto pending = std::make_shared<client::PendingTable>();
  auto queued = std::make_shared<std::atomic<std::size_t>>(0);
  ActorThreads threads;
  threads.transport =
      std::thread([actor = std::make_shared<TransportActor>(
                       readers, std::move(base), asked, link, transportInbox,
                       chan::Sender<client::ClientEvent>(clientInbox, client::TransportGone{}), clientInbox,
                       pending, queued)] { actor->run(); });
  auto writer = std::make_shared<client::RequestWriter>(link, pending, clientInbox);
  threads.client =
      std::thread([actor = std::make_shared<client::ClientActor>(
                       clientInbox, chan::Sender<TransportInbox>(transportInbox, OutgoingClosed{}), writer,
                       pending, notifications, waiting, queued)]() mutable {
        actor->run();
        // The actor's state goes on its own thread: pending requests fail, the transport's queue closes.
        actor.reset();
      });
  threads.halt = [clientInbox] { clientInbox->push(client::Halt{}); };
  return {client::ClientAddress(chan::Sender<client::ClientEvent>(clientInbox, client::RequestsClosed{}),
                                std::move(notifications), std::move(waiting), std::move(writer)),
          std::move(threads)};
}

}  // namespace media::transport
