#pragma once

#include "tavcore/mediaservice/Actors.h"
#include "tavcore/mediaservice/ReferenceCache.h"

#include "application_start.pb.h"
#include "media.pb.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>

// The media service behind the host's handle: its requests, its notifications and the threads it runs on.
namespace media::service {

namespace asio = boost::asio;

// The host's callback pair, copied at each call.
struct Callback {
  void* context = nullptr;
  void (*function)(void* context, const std::uint8_t* data, std::uint64_t size) = nullptr;
  // Delivers one answer; the buffer is gone when this returns.
  void call(const google::protobuf::MessageLite& message) const;
  void callRaw(const std::uint8_t* data, std::uint64_t size) const;
  // The same from a coroutine, which goes on once the host has returned. The host is called from a plain
  // posted function: a host may end the calling thread inside its callback (a finalising Python host does),
  // and that unwinding must end the thread, not meet a catch-all of Asio's and terminate the host.
  asio::awaitable<void> deliver(const google::protobuf::MessageLite& message) const;
  asio::awaitable<void> deliverRaw(const std::uint8_t* data, std::uint64_t size) const;
};

// The shared thread pool of one application: workers run tasks; joinable actor threads are handed in and
// joined by whoever ends it.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  asio::any_io_executor executor() { return context_->get_executor(); }
  void adopt(std::thread thread, std::function<void()> halt);
  // Halts and joins the actors while the workers still run, so what they answer on their way out
  // (requests left unanswered) still reaches the host.
  void haltActors();
  // Stops the workers, halts and joins the actors, then drops the unfinished tasks.
  void end();
  // For a process that exits with the service running: stops the workers and ends the actors of every
  // runtime not yet ended, waiting no later than the deadline. Their tasks stay: the host's runtime is
  // going, and what they would answer on their way out could not reach it.
  static void stopAllThreads(std::chrono::steady_clock::time_point deadline);

 private:
  // Stops the workers, halts and joins the actors.
  void stopThreads();

  // Serialises the ends: the exit's and the keep-alive thread's may meet.
  std::mutex ending_;
  std::unique_ptr<asio::io_context> context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::vector<std::pair<std::thread, std::function<void()>>> actors_;
};

// The owning form: its end lets the keep-alive thread end the runtime a second later.
class RuntimeOwner {
 public:
  RuntimeOwner();
  ~RuntimeOwner();
  Runtime& runtime() { return *runtime_; }

 private:
  Runtime* runtime_;
  std::shared_ptr<struct KillSignal> kill_;
};

struct Settings {
  std::mutex mutex;
  CreationOption options;
};

using Outcome = std::variant<media::Response, client::Error>;

class Watch;

class Service : public std::enable_shared_from_this<Service> {
 public:
  Service(Runtime& runtime, std::shared_ptr<Settings> settings,
          chan::Broadcast<media::Notification> notifications, std::shared_ptr<client::ClientAddress> client,
          std::shared_ptr<cache::Cache> cache);

  Runtime& runtime() { return runtime_; }
  // Answers one request through `callback`, never from the caller's thread (from a worker, or the pipe reader's
  // thread that read the answer): what the service knows itself at once, the rest when the manager has
  // answered. Reported as unresponsive while the manager keeps it waiting.
  void invoke(media::RequestEnvelope envelope, Callback callback);

  // A forwarding task per subscription; the returned stop ends it with a last UnsubscribeComplete.
  std::function<void()> subscribe(std::shared_ptr<Service> self, Callback callback);

 private:
  Outcome answerHere(const media::RequestEnvelope& envelope);
  Outcome answerFromManager(const media::RequestEnvelope& envelope, client::Outcome outcome);

  Runtime& runtime_;
  std::shared_ptr<Settings> settings_;
  chan::Broadcast<media::Notification> notifications_;
  std::shared_ptr<client::ClientAddress> client_;
  std::shared_ptr<cache::Cache> cache_;
  std::shared_ptr<Watch> watch_;
};

// What start-up makes of a Start answer, or why it cannot be used.
std::variant<helper::workspace::StartResponse, client::Error> startAnswer(std::variant<client::Reply, client::Error> outcome,
                                                                         bool forTranslator);

// Starts the translator of client notifications into service notifications on a thread of its own.
chan::Broadcast<media::Notification> spawnTranslator(Runtime& runtime, std::shared_ptr<client::ClientAddress> client,
                                                     std::shared_ptr<cache::Cache> cache,
                                                     std::shared_ptr<Settings> settings,
                                                     std::function<void()>& stop);

}  // namespace media::service
