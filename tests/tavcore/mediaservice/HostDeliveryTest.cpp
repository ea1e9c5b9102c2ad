// Answers and notifications reach the host from the runtime's coroutines. A host may end the calling thread
// inside its callback (a Python host that is finalising does): that thread ends, the host process goes on.
#include "tavcore/mediaservice/Application.h"
#include "tavcore/mediaservice/Service.h"
#include "tavcore/mediaservice/Timing.h"
#include "support/ClockStepper.h"
#include "tests/tavcore/support/PingManager.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
void ApplicationStart(const std::uint8_t*, std::size_t, const media::service::Callback*);
void* ApplicationGetMediaService(void*) noexcept;
void ApplicationShutdown(void*, const media::service::Callback*) noexcept;
void MediaServiceInvoke(void*, const std::uint8_t*, std::size_t, const media::service::Callback*);
}

namespace media::service {
namespace {

using namespace std::chrono_literals;

// What the host saw; shared with the runtime's threads, which may outlive a failed test's body.
struct Host : std::enable_shared_from_this<Host> {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> received;
  std::size_t endsThreadAt = SIZE_MAX;  // the delivery whose call ends the thread
  int threadsEnded = 0;
  bool wentOn = false;  // the delivering coroutine continued after the host returned
  bool holding = false;  // calls wait inside until this is cleared
  bool inside = false;

  // Counts the thread once its unwinding is over and its thread-local objects go.
  struct Farewell {
    std::shared_ptr<Host> host;
    ~Farewell() {
      std::lock_guard lock(host->mutex);
      ++host->threadsEnded;
      host->changed.notify_all();
    }
  };

  static void receive(void* context, const std::uint8_t* data, std::uint64_t size) {
    auto* host = static_cast<Host*>(context);
    bool ends;
    {
      std::unique_lock lock(host->mutex);
      host->received.emplace_back(reinterpret_cast<const char*>(data), size);
      ends = host->received.size() - 1 == host->endsThreadAt;
      host->inside = true;
      host->changed.notify_all();
      host->changed.wait(lock, [&] { return !host->holding; });
      host->inside = false;
      host->changed.notify_all();
    }
    if (!ends) return;
    thread_local Farewell farewell{host->shared_from_this()};
    pthread_exit(nullptr);
  }

  template <class Predicate>
  bool waitFor(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, predicate);
  }
};

// Two deliveries: the second comes after the coroutine was resumed from the first.
asio::awaitable<void> deliverThenGoOn(std::shared_ptr<Host> host, [[maybe_unused]] std::shared_ptr<int> heldByTheFrame,
                                      media::Notification note) {
  Callback callback{host.get(), &Host::receive};
  co_await callback.deliver(note);
  co_await callback.deliver(note);
  std::lock_guard lock(host->mutex);
  host->wentOn = true;
  host->changed.notify_all();
}

TEST(HostDelivery, AHostEndingTheThreadInItsCallbackEndsOnlyThatThread) {
  media::Notification note;
  note.mutable_media_reference()->set_uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  // The delivery whose call ends the thread (none, the first, the second) -> the calls the host sees.
  for (auto [endsThreadAt, calls] : {std::pair<std::size_t, std::size_t>{SIZE_MAX, 2}, {0, 1}, {1, 2}}) {
    SCOPED_TRACE(endsThreadAt);
    bool endsThread = endsThreadAt != SIZE_MAX;
    auto host = std::make_shared<Host>();
    host->endsThreadAt = endsThreadAt;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> frameHeld = token;
    auto runtime = std::make_unique<Runtime>();
    asio::co_spawn(runtime->executor(), deliverThenGoOn(host, std::move(token), note), asio::detached);
    if (endsThread) {
      ASSERT_TRUE(host->waitFor([&] { return host->threadsEnded == 1; }));
    } else {
      ASSERT_TRUE(host->waitFor([&] { return host->wentOn; }));
    }
    // Joins every worker, the ended one too, and drops what never went on.
    runtime.reset();
    std::lock_guard lock(host->mutex);
    EXPECT_EQ(host->received, std::vector<std::string>(calls, note.SerializeAsString()));
    EXPECT_EQ(host->wentOn, !endsThread);
    EXPECT_EQ(host->threadsEnded, endsThread ? 1 : 0);
    EXPECT_TRUE(frameHeld.expired());
  }
}

// The exports that answer a faulty call at once, on the caller's thread.
TEST(HostDelivery, AHostEndingItsOwnThreadInAnAnswerGivenAtOnceEndsOnlyThatThread) {
  using Call = void (*)(const Callback&);
  for (Call call : {Call{[](const Callback& callback) { ApplicationStart(nullptr, 0, &callback); }},
                    Call{[](const Callback& callback) { MediaServiceInvoke(nullptr, nullptr, 0, &callback); }}}) {
    auto host = std::make_shared<Host>();
    host->endsThreadAt = 0;
    std::thread caller([host, call] { call(Callback{host.get(), &Host::receive}); });
    ASSERT_TRUE(host->waitFor([&] { return host->threadsEnded == 1; }));
    caller.join();
    std::lock_guard lock(host->mutex);
    EXPECT_EQ(host->received.size(), 1u);
  }
}

// An application whose media service speaks to the manager on `pipe`; null when it did not start.
void* startedApplication(const std::string& pipe) {
  media::ApplicationStartParams params;
  params.mutable_application();
  params.mutable_media()->set_pipe(pipe);
  auto bytes = params.SerializeAsString();
  std::promise<void*> started;
  Callback onStart{&started, [](void* slot, const std::uint8_t* data, std::uint64_t size) {
                     // A zero length carries the handle; bytes are an error.
                     auto* handle = static_cast<std::promise<void*>*>(slot);
                     handle->set_value(size ? nullptr : const_cast<std::uint8_t*>(data));
                   }};
  ApplicationStart(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &onStart);
  auto handle = started.get_future();
  return handle.wait_for(30s) == std::future_status::ready ? handle.get() : nullptr;
}

void ping(void* service, std::uint32_t id, const Callback& callback) {
  media::RequestEnvelope envelope;
  envelope.mutable_ping()->set_id(id);
  auto request = envelope.SerializeAsString();
  MediaServiceInvoke(service, reinterpret_cast<const std::uint8_t*>(request.data()), request.size(), &callback);
}

// False when the shutdown was not answered.
bool shutDown(void* application) {
  auto ended = std::make_shared<Host>();
  Callback onShutdown{ended.get(), &Host::receive};
  ApplicationShutdown(application, &onShutdown);
  return ended->waitFor([&] { return ended->received.size() == 1; });
}

// An answer is handed to the host on the thread that read it from the pipe: a host that ends that thread inside
// its callback ends only that thread, and the next answer is read and delivered all the same.
TEST(HostDelivery, AHostEndingTheThreadThatReadItsAnswerEndsOnlyThatThread) {
  tavtest::PingManager manager("hostdelivery");
  void* application = startedApplication("hostdelivery");
  ASSERT_NE(application, nullptr);
  void* service = ApplicationGetMediaService(application);

  auto host = std::make_shared<Host>();
  host->endsThreadAt = 0;
  Callback callback{host.get(), &Host::receive};
  ping(service, 1, callback);
  ASSERT_TRUE(host->waitFor([&] { return host->threadsEnded == 1; }));
  ping(service, 2, callback);
  ASSERT_TRUE(host->waitFor([&] { return host->received.size() == 2; }));

  ASSERT_TRUE(shutDown(application));
  std::lock_guard lock(host->mutex);
  for (std::uint32_t id : {1u, 2u}) {
    media::ResponseEnvelope answer;
    ASSERT_TRUE(answer.ParseFromString(host->received[id - 1]));
    EXPECT_EQ(answer.response().ping().id(), id);
  }
  EXPECT_EQ(host->threadsEnded, 1);
}

// A host that keeps answers' callbacks waiting gets the next answers meanwhile: the reader starts another thread
// whenever none is left to read.
TEST(HostDelivery, AnswersKeepComingWhileTheHostHoldsEarlierOnes) {
  tavtest::PingManager manager("heldanswers");
  void* application = startedApplication("heldanswers");
  ASSERT_NE(application, nullptr);
  void* service = ApplicationGetMediaService(application);

  auto host = std::make_shared<Host>();
  host->holding = true;
  // Let go also when the test fails: held calls would hold the process's end.
  struct LetGo {
    Host& host;
    ~LetGo() {
      {
        std::lock_guard lock(host.mutex);
        host.holding = false;
      }
      host.changed.notify_all();
    }
  };
  std::optional<LetGo> letGo{std::in_place, *host};
  Callback callback{host.get(), &Host::receive};
  // Each answer is held in the host before the next ping goes.
  constexpr std::size_t kHeld = 4;
  for (std::uint32_t id = 1; id <= kHeld; ++id) {
    ping(service, id, callback);
    ASSERT_TRUE(host->waitFor([&] { return host->received.size() == id; })) << "answer " << id;
  }
  letGo.reset();

  ASSERT_TRUE(shutDown(application));
  std::lock_guard lock(host->mutex);
  for (std::uint32_t id = 1; id <= kHeld; ++id) {
    media::ResponseEnvelope answer;
    ASSERT_TRUE(answer.ParseFromString(host->received[id - 1]));
    EXPECT_EQ(answer.response().ping().id(), id);
  }
}

std::size_t threadCount() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

TEST(HostDelivery, TheRuntimeLastsUntilTheShutdownAnswerIsOut) {
  // The thread sanitizer starts a thread of its own with the process's first thread: that one
  // belongs in the baseline.
  std::thread([] {}).join();
  auto baseline = threadCount();
  auto host = std::make_shared<Host>();
  host->holding = true;
  auto* application = new application::Application(std::make_unique<RuntimeOwner>());
  auto executor = application->runtime().executor();
  auto& context = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
  asio::co_spawn(executor, application::shutdownTask(application, Callback{host.get(), &Host::receive}),
                 asio::detached);
  ASSERT_TRUE(host->waitFor([&] { return host->inside; }));
  // Once every thread has settled, a runtime whose end was counted from the application's end would
  // have stopped, with the answer still in the host's hands.
  EXPECT_TRUE(tavtest::OtherThreadsSettle(std::chrono::seconds(30)));
  EXPECT_FALSE(context.stopped());
  {
    std::lock_guard lock(host->mutex);
    host->holding = false;
  }
  host->changed.notify_all();
  // Then the runtime ends, every thread of it.
  bool ended = false;
  for (auto until = std::chrono::steady_clock::now() + 30s; !ended && std::chrono::steady_clock::now() < until;) {
    ended = threadCount() <= baseline;
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended);
  std::lock_guard lock(host->mutex);
  ::application::proto::ShutdownResult done;
  done.mutable_done();
  EXPECT_EQ(host->received, std::vector<std::string>{done.SerializeAsString()});
}

}  // namespace
}  // namespace media::service
