#include "tavcore/mediaservice/Service.h"

#include "tavcore/mediaservice/MediaLog.h"
#include "tavcore/mediaservice/Timing.h"
#include "platform/exit/ExitStop.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <condition_variable>
#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <unordered_set>


namespace media::service {
namespace {

constexpr std::string_view kServiceTarget = "media::service::service";
constexpr std::string_view kNotificationsTarget = "media::service::notifications";

using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Waits for the receiver's next value without holding a thread.
template <class T>
asio::awaitable<typename chan::BroadcastReceiver<T>::Next> nextOf(chan::BroadcastReceiver<T>& receiver,
                                                                   Signal& signal) {
  for (;;) {
    if (auto next = receiver.tryNext()) co_return std::move(*next);
    co_await signal.async_receive(asio::as_tuple(asio::use_awaitable));
  }
}

template <class T>
std::shared_ptr<Signal> wakeOn(chan::BroadcastReceiver<T>& receiver, asio::any_io_executor executor) {
  auto signal = std::make_shared<Signal>(executor, 1);
  receiver.setWake([weak = std::weak_ptr<Signal>(signal)] {
    if (auto strong = weak.lock()) strong->try_send(boost::system::error_code{});
  });
  return signal;
}

// Calls into the host, counted, and refused once the process has begun to exit: the host's runtime and
// statics go then while the service's threads still run. Never destroyed, as those threads may outlive
// static destruction.
struct HostCalls {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  bool exiting = false;
};

HostCalls& hostCalls() {
  static auto* calls = new HostCalls;
  return *calls;
}

// Runtimes made and not yet destroyed. Never destroyed itself, like the calls above.
struct LiveRuntimes {
  std::mutex mutex;
  std::unordered_set<Runtime*> runtimes;
};

LiveRuntimes& liveRuntimes() {
  static auto* live = new LiveRuntimes;
  return *live;
}

// Runs before the statics made ahead of the service's start go: later calls are dropped, and one already
// in the host is waited for, briefly (it may be waiting on the exiting thread itself). Then the service's
// threads end: they wake on their own (reconnection attempts, the guards' timers) and would otherwise run
// on through the statics' destruction, Asio's among them.
void stopHostCallsAtExit() {
  static std::atomic<bool> stopped{false};
  if (stopped.exchange(true)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  {
    HostCalls& calls = hostCalls();
    std::unique_lock lock(calls.mutex);
    calls.exiting = true;
    calls.idle.wait_for(lock, std::chrono::milliseconds(500), [&] { return calls.running == 0; });
  }
  Runtime::stopAllThreads(deadline);
}

void installExitHook() {
  hostCalls();
  tavplatform::StopAtExit(&stopHostCallsAtExit);
}

}  // namespace

void Callback::callRaw(const std::uint8_t* data, std::uint64_t size) const {
  if (!function) {
    std::fputs("Can't call closure: Null pointer function\n", stderr);
    return;
  }
  HostCalls& calls = hostCalls();
  {
    std::lock_guard lock(calls.mutex);
    if (calls.exiting) return;
    ++calls.running;
  }
  // Also when the host ends this thread inside the call.
  struct Returned {
    HostCalls& calls;
    ~Returned() {
      std::lock_guard lock(calls.mutex);
      --calls.running;
      calls.idle.notify_all();
    }
  } returned{calls};
  try {
    function(context, data, size);
  } catch (const abi::__forced_unwind&) {
    // A host ending this thread (its runtime exiting) unwinds through here: let it.
    throw;
  } catch (...) {
    std::fputs("Can't call closure: Exception occured outside of the boundaries: "
               "Error happended: more information gathering task is in the backlog\n",
               stderr);
  }
}

namespace {

std::vector<std::uint8_t> encode(const google::protobuf::MessageLite& message) {
  std::vector<std::uint8_t> bytes(message.ByteSizeLong());
  if (!bytes.empty()) message.SerializeWithCachedSizesToArray(bytes.data());
  return bytes;
}

constexpr std::string_view kWatchTarget = "media::service::unresponsive";

}  // namespace

// Reports, without touching them, the requests the media manager keeps waiting: each after 5, 15, 35...
// seconds. One timer serves them all, armed for the earliest report; an answered request is only struck off,
// so a busy service arms no timer per request.
class Watch : public std::enable_shared_from_this<Watch> {
 public:
  using Clock = std::chrono::steady_clock;

  Watch(asio::any_io_executor executor, chan::Broadcast<media::Notification> notifications)
      : timer_(std::move(executor)), notifications_(std::move(notifications)) {}

  // A request that is gone by its report time is not reported.
  std::uint64_t add(std::weak_ptr<const media::RequestEnvelope> request) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_++;
    auto due = Clock::now() + timing::scaled(std::chrono::seconds(kFirstInterval));
    entries_.emplace_hint(entries_.end(), id, Entry{std::move(request), due, kFirstInterval, 0});
    if (!armed_) arm(due);
    return id;
  }

  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
  }

 private:
  static constexpr std::uint32_t kFirstInterval = 5;

  struct Entry {
    std::weak_ptr<const media::RequestEnvelope> request;
    Clock::time_point due;
    std::uint32_t interval;
    std::uint32_t waited;
  };

  // Under the lock, which also serialises every use of the timer.
  void arm(Clock::time_point due) {
    armed_ = true;
    timer_.expires_at(due);
    timer_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
      if (error) return;
      if (auto self = weak.lock()) self->fire();
    });
  }

  // The next report of each comes a full interval after this one, as late as this one may be. The requests
  // are copied outside the lock: a large one would hold up the callers adding theirs.
  void fire() {
    std::vector<std::pair<std::weak_ptr<const media::RequestEnvelope>, std::uint32_t>> due;
    {
      std::lock_guard lock(mutex_);
      armed_ = false;
      const auto now = Clock::now();
      std::optional<Clock::time_point> next;
      for (auto& [id, entry] : entries_) {
        if (entry.due <= now) {
          entry.waited += entry.interval;
          entry.interval *= 2;
          entry.due = now + timing::scaled(std::chrono::seconds(entry.interval));
          due.emplace_back(entry.request, entry.waited);
        }
        if (!next || entry.due < *next) next = entry.due;
      }
      if (next) arm(*next);
    }
    for (const auto& [request, waited] : due) {
      auto held = request.lock();
      if (!held) continue;
      media::Notification notification;
      *notification.mutable_unresponsive()->mutable_request() = *held;
      notification.mutable_unresponsive()->set_seconds(waited);
      held.reset();
      if (std::size_t reached = notifications_.send(notification)) {
        MEDIA_LOG(Debug, kWatchTarget, "Unresponsiveness guard: notification was sent to recipients.",
                  {"num_recipients", static_cast<std::int64_t>(reached)});
      } else {
        MEDIA_LOG(Error, kWatchTarget,
                  "Unresponsiveness guard: notification was not dispatched as there are no subscribers.",
                  {"notification", notification.ShortDebugString()});
      }
    }
  }

  std::mutex mutex_;
  asio::steady_timer timer_;
  bool armed_ = false;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Entry> entries_;
  chan::Broadcast<media::Notification> notifications_;
};

namespace {

// One request on its way to the manager: what the host asked, watched while it waits, and where the answer
// goes.
struct ManagerCall {
  ManagerCall(media::RequestEnvelope request, Callback to) : envelope(std::move(request)), callback(to) {}
  ManagerCall(const ManagerCall&) = delete;
  ManagerCall& operator=(const ManagerCall&) = delete;
  ~ManagerCall() { unwatch(); }
  void unwatch() {
    if (auto ending = std::exchange(watch, nullptr)) ending->remove(watched);
  }

  media::RequestEnvelope envelope;
  Callback callback;
  std::shared_ptr<Watch> watch;
  std::uint64_t watched = 0;
};

// The host's answer; a failure inside the service is answered as an internal error.
template <class Make>
media::ResponseEnvelope responseOf(Make&& make) {
  media::ResponseEnvelope answer;
  try {
    Outcome outcome = make();
    if (auto* response = std::get_if<media::Response>(&outcome)) {
      *answer.mutable_response() = std::move(*response);
    } else {
      *answer.mutable_error() = media::makeResponse(std::get<client::Error>(outcome));
    }
  } catch (const std::exception& error) {
    answer.Clear();
    answer.mutable_error()->set_code(helper::common::SERVICE_INTERNAL_ERROR);
    answer.mutable_error()->set_description(error.what());
  }
  return answer;
}

helper::workspace::RequestEnvelope toManager(const media::RequestEnvelope& envelope) {
  using R = media::RequestEnvelope;
  helper::workspace::RequestEnvelope request;
  switch (envelope.request_case()) {
    case R::kChangeShowDirectory:
      *request.mutable_change_show_directory() = envelope.change_show_directory();
      break;
    case R::kAddMediaReference:
      *request.mutable_add() = envelope.add_media_reference();
      break;
    case R::kDuplicateMediaReference:
      *request.mutable_duplicate() = envelope.duplicate_media_reference();
      break;
    case R::kApplyTransformation:
      *request.mutable_apply() = envelope.apply_transformation();
      break;
    case R::kRemoveMediaReference:
      *request.mutable_remove() = envelope.remove_media_reference();
      break;
    case R::kTriggerMediaReference:
      *request.mutable_trigger() = envelope.trigger_media_reference();
      break;
    case R::kPing:
      *request.mutable_ping() = envelope.ping();
      break;
    default:
      break;
  }
  return request;
}

}  // namespace

void Callback::call(const google::protobuf::MessageLite& message) const {
  auto bytes = encode(message);
  callRaw(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

asio::awaitable<void> Callback::deliverRaw(const std::uint8_t* data, std::uint64_t size) const {
  // The call is a posted plain function, run straight from a worker's run loop: a coroutine's resumption and an
  // executor's inline dispatch both catch all. The coroutine is resumed by a post once the host has returned.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, data, size](auto resume) {
        auto executor = asio::get_associated_executor(resume);
        asio::post(executor, [this, data, size, executor, resume = std::move(resume)]() mutable {
          callRaw(data, size);
          asio::post(executor, std::move(resume));
        });
      },
      asio::use_awaitable);
}

asio::awaitable<void> Callback::deliver(const google::protobuf::MessageLite& message) const {
  auto bytes = encode(message);
  co_await deliverRaw(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

Runtime::Runtime() : context_(std::make_unique<asio::io_context>()) {
  installExitHook();
  work_.emplace(context_->get_executor());
  unsigned count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { context_->run(); });
  std::lock_guard lock(liveRuntimes().mutex);
  liveRuntimes().runtimes.insert(this);
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(liveRuntimes().mutex);
    liveRuntimes().runtimes.erase(this);
  }
  end();
}

// The stops run on a thread of their own, which holds the list so no runtime goes meanwhile: a worker may
// be held in the host, and the exit must not wait for it past the deadline.
void Runtime::stopAllThreads(std::chrono::steady_clock::time_point deadline) {
  auto stopped = std::make_shared<std::promise<void>>();
  std::future<void> done = stopped->get_future();
  std::thread stopper([stopped] {
    LiveRuntimes& live = liveRuntimes();
    std::lock_guard lock(live.mutex);
    for (Runtime* runtime : live.runtimes) runtime->stopThreads();
    stopped->set_value();
  });
  if (done.wait_until(deadline) == std::future_status::ready) {
    stopper.join();
  } else {
    stopper.detach();
  }
}

void Runtime::adopt(std::thread thread, std::function<void()> halt) {
  std::lock_guard lock(mutex_);
  actors_.emplace_back(std::move(thread), std::move(halt));
}

void Runtime::haltActors() {
  std::vector<std::pair<std::thread, std::function<void()>>> actors;
  {
    std::lock_guard lock(mutex_);
    actors.swap(actors_);
  }
  for (auto& [thread, halt] : actors) {
    if (halt) halt();
  }
  for (auto& [thread, halt] : actors) thread.join();
}

void Runtime::stopThreads() {
  std::lock_guard lock(ending_);
  if (!context_) return;
  work_.reset();
  context_->stop();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  haltActors();
}

void Runtime::end() {
  stopThreads();
  // Unfinished tasks go last: the actors that could complete them are gone.
  std::lock_guard lock(ending_);
  context_.reset();
}

struct KillSignal {
  std::mutex mutex;
  std::condition_variable fired;
  bool killed = false;
};

RuntimeOwner::RuntimeOwner() : runtime_(new Runtime), kill_(std::make_shared<KillSignal>()) {
  // The keep-alive thread outlives this owner: it ends the runtime a second after the owner goes, so a task
  // that released the last owner can still deliver its answer.
  std::thread([runtime = runtime_, kill = kill_] {
    {
      std::unique_lock lock(kill->mutex);
      kill->fired.wait(lock, [&] { return kill->killed; });
    }
    using namespace std::chrono_literals;
    std::this_thread::sleep_for(timing::scaled(1s));
    delete runtime;
  }).detach();
}

RuntimeOwner::~RuntimeOwner() {
  std::lock_guard lock(kill_->mutex);
  kill_->killed = true;
  kill_->fired.notify_all();
}

std::variant<helper::workspace::StartResponse, client::Error> startAnswer(
    std::variant<client::Reply, client::Error> outcome, bool forTranslator) {
  (void)forTranslator;
  if (auto* error = std::get_if<client::Error>(&outcome)) return std::move(*error);
  auto& reply = std::get<client::Reply>(outcome);
  if (auto* refused = std::get_if<helper::common::RequestError>(&reply)) {
    return client::Error{client::Error::Request{std::move(*refused)}};
  }
  auto& response = std::get<helper::workspace::ResponseEnvelope::Response>(reply);
  if (response.response_case() == helper::workspace::ResponseEnvelope::Response::RESPONSE_NOT_SET) {
    return client::Error{client::Error::Proto{
        {convert::Error::EmptyRequiredField{"workspace::response_envelope::Response", "response"}}}};
  }
  if (!response.has_start()) {
    return client::Error{client::Error::UnexpectedResponse{"Start", response.ShortDebugString()}};
  }
  return std::move(*response.mutable_start());
}

Service::Service(Runtime& runtime, std::shared_ptr<Settings> settings,
                 chan::Broadcast<media::Notification> notifications,
                 std::shared_ptr<client::ClientAddress> client, std::shared_ptr<cache::Cache> cache)
    : runtime_(runtime),
      settings_(std::move(settings)),
      notifications_(std::move(notifications)),
      client_(std::move(client)),
      cache_(std::move(cache)),
      watch_(std::make_shared<Watch>(runtime_.executor(), notifications_)) {}

// The request is written from the caller's thread (or queued for the client actor) and its answer goes to the
// host from the reader's thread that read it (or, settled elsewhere, the worker it is posted to): no task of its
// own, and no timer armed per request.
void Service::invoke(media::RequestEnvelope envelope, Callback callback) {
  auto executor = runtime_.executor();
  auto self = shared_from_this();
  try {
    if (envelope.request_case() == media::RequestEnvelope::REQUEST_NOT_SET ||
        envelope.has_get_media_reference()) {
      asio::post(executor, [self = std::move(self), envelope = std::move(envelope), callback]() mutable {
        auto answer = responseOf([&] { return self->answerHere(envelope); });
        self.reset();
        callback.call(answer);
      });
      return;
    }
    auto call = std::make_shared<ManagerCall>(std::move(envelope), callback);
    call->watched = watch_->add(std::shared_ptr<const media::RequestEnvelope>(call, &call->envelope));
    call->watch = watch_;
    client_->send([call] { return toManager(call->envelope); },
                  [self, call, executor](client::Outcome outcome) mutable {
                    auto deliver = [self = std::move(self), call = std::move(call),
                                    outcome = std::move(outcome)]() mutable {
                      auto answer = responseOf(
                          [&] { return self->answerFromManager(call->envelope, std::move(outcome)); });
                      // Ends before the answer reaches the host.
                      call->unwatch();
                      self.reset();
                      call->callback.call(answer);
                    };
                    // The pipe's reader completes answers on a thread of its own: the host is answered there.
                    if (client::claimReaderThread()) {
                      deliver();
                    } else {
                      asio::post(executor, std::move(deliver));
                    }
                  });
  } catch (const std::exception& error) {
    asio::post(executor, [callback, text = std::string(error.what())] {
      media::ResponseEnvelope answer;
      answer.mutable_error()->set_code(helper::common::SERVICE_INTERNAL_ERROR);
      answer.mutable_error()->set_description(text);
      callback.call(answer);
    });
  }
}

Outcome Service::answerHere(const media::RequestEnvelope& envelope) {
  if (envelope.request_case() == media::RequestEnvelope::REQUEST_NOT_SET) {
    return client::Error{client::Error::EmptyEnvelope{}};
  }
  media::Response answer;
  const auto& text = envelope.get_media_reference().uuid();
  auto key = uuid::parse(text);
  if (auto* error = std::get_if<UuidError>(&key)) return client::Error{client::Error::InvalidUuid{*error}};
  auto* result = answer.mutable_get_media_reference();
  if (auto state = cache_->get(std::get<uuid::Bytes>(key))) {
    auto* reference = result->mutable_media_reference();
    *reference = std::move(*state);
    reference->set_uuid(text);
  }
  return answer;
}

Outcome Service::answerFromManager(const media::RequestEnvelope& envelope, client::Outcome outcome) {
  using W = helper::workspace::ResponseEnvelope::Response;
  media::Response answer;
  if (auto* error = std::get_if<client::Error>(&outcome)) return std::move(*error);
  auto& reply = std::get<client::Reply>(outcome);
  if (auto* refused = std::get_if<helper::common::RequestError>(&reply)) {
    return client::Error{client::Error::Request{std::move(*refused)}};
  }
  auto& response = std::get<W>(reply);
  switch (response.response_case()) {
    case W::RESPONSE_NOT_SET:
      return client::Error{client::Error::Proto{
          {convert::Error::EmptyRequiredField{"workspace::response_envelope::Response", "response"}}}};
    case W::kChangeShowDirectory: {
      cache_->replaceAll(response.change_show_directory().media_references());
      if (envelope.has_change_show_directory()) {
        std::lock_guard lock(settings_->mutex);
        settings_->options.set_show_directory(envelope.change_show_directory().path());
      }
      answer.mutable_change_show_directory();
      return answer;
    }
    case W::kAdd: {
      if (!envelope.has_add_media_reference()) {
        MEDIA_LOG(Error, kServiceTarget, "Request does not match response");
      } else {
        auto key = uuid::parse(envelope.add_media_reference().uuid());
        if (auto* error = std::get_if<UuidError>(&key))
          return client::Error{client::Error::InvalidUuid{*error}};
        cache::State progress;
        progress.mutable_progress();
        cache_->setState(std::get<uuid::Bytes>(key), std::move(progress));
      }
      answer.mutable_add_media_reference();
      return answer;
    }
    case W::kDuplicate: {
      if (!envelope.has_duplicate_media_reference()) {
        MEDIA_LOG(Error, kServiceTarget, "Request does not match response");
      } else {
        auto from = uuid::parse(envelope.duplicate_media_reference().source_uuid());
        if (auto* error = std::get_if<UuidError>(&from))
          return client::Error{client::Error::InvalidUuid{*error}};
        auto to = uuid::parse(envelope.duplicate_media_reference().dest_uuid());
        if (auto* error = std::get_if<UuidError>(&to))
          return client::Error{client::Error::InvalidUuid{*error}};
        cache_->duplicate(std::get<uuid::Bytes>(from), std::get<uuid::Bytes>(to));
      }
      answer.mutable_duplicate_media_reference();
      return answer;
    }
    case W::kApply:
      answer.mutable_apply_transformation();
      return answer;
    case W::kRemove:
      answer.mutable_remove_media_reference();
      return answer;
    case W::kTrigger:
      answer.mutable_trigger_media_reference();
      return answer;
    case W::kPong:
      *answer.mutable_ping() = response.pong();
      return answer;
    case W::kStart: break;
  }
  // A Start answer has no host form; the host still gets its one answer.
  helper::common::RequestError internal;
  internal.set_code(helper::common::SERVICE_INTERNAL_ERROR);
  internal.set_description("This response is not transparent benween media-manager and media-service: " +
                           response.ShortDebugString());
  return client::Error{client::Error::Request{std::move(internal)}};
}

std::function<void()> Service::subscribe(std::shared_ptr<Service> self, Callback callback) {
  auto receiver = notifications_.subscribe();
  auto executor = runtime_.executor();
  auto signal = wakeOn(*receiver, executor);
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  asio::co_spawn(
      executor,
      [](std::shared_ptr<Service> service, std::shared_ptr<chan::BroadcastReceiver<media::Notification>> receiver,
         std::shared_ptr<Signal> signal, std::shared_ptr<std::atomic<bool>> stopped,
         Callback callback) -> asio::awaitable<void> {
        service.reset();
        for (;;) {
          if (stopped->load()) break;
          auto next = co_await nextOf(*receiver, *signal);
          if (stopped->load()) break;
          if (!next.value) co_return;
          co_await callback.deliver(*next.value);
        }
        media::Notification last;
        last.mutable_unsubscribe_complete();
        co_await callback.deliver(last);
      }(std::move(self), receiver, signal, stopped, callback),
      asio::detached);
  return [receiver, stopped] {
    stopped->store(true);
    receiver->close();
  };
}

chan::Broadcast<media::Notification> spawnTranslator(Runtime& runtime, std::shared_ptr<client::ClientAddress> client,
                                                     std::shared_ptr<cache::Cache> cache,
                                                     std::shared_ptr<Settings> settings, std::function<void()>& stop) {
  chan::Broadcast<media::Notification> notifications(100);
  auto receiver = client->subscribe();
  stop = [receiver] { receiver->close(); };
  std::thread thread([client = std::move(client), cache = std::move(cache), settings = std::move(settings),
                      receiver, out = notifications]() mutable {
    // The translator's own one-thread context: its timers and waits never need the shared workers.
    asio::io_context local;
    auto signal = wakeOn(*receiver, local.get_executor());
    asio::co_spawn(
        local,
        [&]() -> asio::awaitable<void> {
          for (;;) {
            auto next = co_await nextOf(*receiver, *signal);
            if (next.lagged) {
              MEDIA_LOG(Error, kNotificationsTarget, "Media service skipped notifications, but trying to recover...",
                        {"num_skipped", std::to_string(next.lagged)});
            }
            if (!next.value) co_return;
            std::variant<media::Notification, std::string, std::monostate> result = std::monostate{};
            if (std::holds_alternative<client::Disconnected>(*next.value)) {
              media::Notification notification;
              notification.mutable_disconnected();
              result = std::move(notification);
            } else if (auto* data = std::get_if<helper::workspace::Notification>(&*next.value)) {
              if (!data->has_media_reference()) {
                MEDIA_LOG(Warn, kNotificationsTarget, "Media service: weird empty notification... skipping.");
                continue;
              }
              if (auto error = cache->update(data->media_reference())) {
                result = "Error updating media reference cache: " + error->display();
              } else {
                media::Notification notification;
                *notification.mutable_media_reference() = data->media_reference();
                result = std::move(notification);
              }
            } else {
              auto version = std::get<client::Connected>(*next.value).version;
              helper::workspace::RequestEnvelope start;
              {
                std::lock_guard lock(settings->mutex);
                start.mutable_start()->set_show_directory(settings->options.show_directory());
                if (settings->options.has_product_info()) {
                  *start.mutable_start()->mutable_product_info() = settings->options.product_info();
                }
              }
              auto answer = startAnswer(co_await client->request(std::move(start)), true);
              if (auto* error = std::get_if<client::Error>(&answer)) {
                result = std::holds_alternative<client::Error::UnexpectedResponse>(error->kind) ? "Wrong response"
                                                                                               : error->display();
              } else {
                cache->resync(std::get<helper::workspace::StartResponse>(answer).media_references());
                media::Notification notification;
                auto* v = notification.mutable_connected()->mutable_version();
                v->set_major(version.major);
                v->set_minor(version.minor);
                v->set_patch(version.patch);
                result = std::move(notification);
              }
            }
            if (auto* text = std::get_if<std::string>(&result)) {
              MEDIA_LOG(Error, kNotificationsTarget, "Error processing notification.", {"err", *text});
            } else if (auto* notification = std::get_if<media::Notification>(&result)) {
              std::size_t reached = out.send(*notification);
              if (reached > 0) {
                MEDIA_LOG(Debug, kNotificationsTarget, "Notifications service: notification was sent to recipients.",
                          {"num_recipients", std::to_string(reached)});
              }
            }
          }
        },
        asio::detached);
    local.run();
    // The client actor may still close the receiver: its wake must not reach the signal once this
    // context, which owns the signal's service, is being destroyed.
    receiver->setWake(nullptr);
  });
  runtime.adopt(std::move(thread), [receiver] { receiver->close(); });
  return notifications;
}

}  // namespace media::service
