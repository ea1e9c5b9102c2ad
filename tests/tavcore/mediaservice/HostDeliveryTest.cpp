// Answers and notifications reach the host from the runtime's coroutines. A host may end the calling thread
// inside its callback (a Python host that is finalising does): that thread ends, the host process goes on.
#include "tavcore/mediaservice/Service.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
      std::lock_guard lock(host->mutex);
      host->received.emplace_back(reinterpret_cast<const char*>(data), size);
      ends = host->received.size() - 1 == host->endsThreadAt;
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

}  // namespace
}  // namespace media::service
