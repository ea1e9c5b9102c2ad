// The logging bridge installs itself once per process, so its whole life is one test (ctest runs each test of
// this file in a process of its own).
#include "tavcore/mediaservice/LoggingBridge.h"
#include "tavcore/mediaservice/Service.h"
#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" void RegisterLogging(const media::service::Callback* callback) noexcept;
extern "C" void UnregisterLogging() noexcept;

namespace media {
namespace {

using namespace std::chrono_literals;

// What the bridge writes to standard error, read back through a pipe put in place of descriptor 2.
class StderrPipe {
 public:
  StderrPipe() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    saved_ = dup(2);
    dup2(fds_[1], 2);
  }
  ~StderrPipe() {
    dup2(saved_, 2);
    close(saved_);
    close(fds_[0]);
    close(fds_[1]);
  }
  // Reads until the text has appeared or the time is up.
  bool waitFor(const std::string& text, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (seen_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{fds_[0], POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      auto got = read(fds_[0], buffer, sizeof buffer);
      if (got > 0) seen_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  const std::string& seen() const { return seen_; }

 private:
  int fds_[2]{-1, -1};
  int saved_ = -1;
  std::string seen_;
};

// A host whose callback can be held: the logging thread stays inside it until released.
struct Host {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> records;  // serialized, as the host receives them
  bool holding = false;
  bool inside = false;

  static void receive(void* context, const std::uint8_t* data, std::uint64_t size) {
    auto* host = static_cast<Host*>(context);
    std::unique_lock lock(host->mutex);
    host->records.emplace_back(reinterpret_cast<const char*>(data), size);
    host->inside = true;
    host->changed.notify_all();
    host->changed.wait(lock, [&] { return !host->holding; });
    host->inside = false;
  }
  template <class Predicate>
  bool waitUntil(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return predicate(); });
  }
};

// Field 2 (level) as the host reads it off the wire: absent means trace.
bool hasLevelField(const std::string& bytes) {
  // Field 1 comes first: key 0x0A, a one- or two-byte length, the text.
  std::size_t at = 1, length = 0, shift = 0;
  for (;; shift += 7) {
    auto byte = static_cast<unsigned char>(bytes[at++]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  return at + length < bytes.size() && bytes[at + length] == 0x10;
}

TEST(LoggingBridgeLife, StallsAtCapacityForwardsTraceWithoutLevelAndFailsSendsAfterStopping) {
  setenv("TAV_MEDIA_LOG", "trace", 1);
  StderrPipe errors;
  Host host;
  host.holding = true;
  service::Callback pair{&host, &Host::receive};
  RegisterLogging(&pair);

  // The registration's own info record is taken and held; the queue behind it fills to 1,024.
  ASSERT_TRUE(host.waitUntil([&] { return host.inside; }));
  std::atomic<int> sent{0};
  std::atomic<pid_t> emitterId{0};
  constexpr int kTotal = 1030;
  std::thread emitter([&] {
    emitterId = tavtest::CurrentThreadId();
    for (int i = 0; i < kTotal; ++i) {
      MEDIA_LOG(Trace, "media::test", "record", {"n", std::int64_t{i}});
      sent.fetch_add(1);
    }
  });
  auto until = std::chrono::steady_clock::now() + 10s;
  while (sent.load() < 1024 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(sent.load(), 1024);
  // The 1,025th record waits for room: a sender that did not wait would go on or end instead.
  EXPECT_TRUE(tavtest::WaitUntilSleeping(emitterId.load()));
  EXPECT_EQ(sent.load(), 1024);

  {
    std::lock_guard lock(host.mutex);
    host.holding = false;
  }
  host.changed.notify_all();
  emitter.join();
  ASSERT_TRUE(host.waitUntil([&] { return host.records.size() == kTotal + 1; }));
  EXPECT_TRUE(hasLevelField(host.records[0])) << "info travels with field 2";
  for (int i = 0; i < kTotal; ++i) {
    const auto& bytes = host.records[static_cast<std::size_t>(i) + 1];
    ASSERT_FALSE(hasLevelField(bytes)) << "trace record " << i;
    ASSERT_NE(bytes.find("] record  n=" + std::to_string(i)), std::string::npos) << "in order, none dropped";
  }

  // After the stop, the next record wakes the thread and is not delivered; later ones fail at once.
  UnregisterLogging();
  MEDIA_LOG(Info, "media::test", "wakes the thread");
  ASSERT_TRUE(errors.waitFor("Shutting down logging...\n"));
  // The thread closes its end just after that line: a record sent in between is still queued (and
  // destroyed with the queue), so send until one finds the end closed.
  bool refused = false;
  for (int i = 0; i < 100 && !refused; ++i) {
    MEDIA_LOG(Info, "media::test", "after the stop");
    refused = errors.waitFor("Failed to send log entry to logging thread. Error: sending on a closed channel\n",
                             std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(refused);
  std::lock_guard lock(host.mutex);
  EXPECT_EQ(host.records.size(), static_cast<std::size_t>(kTotal + 1));
}

void endingHost(void*, const std::uint8_t*, std::uint64_t) { pthread_exit(nullptr); }

// Run in a process of its own: the host ends the logging thread on the first record, then more records
// than the queue holds are sent.
[[noreturn]] void sendPastCapacityToAnEndedThread() {
  setenv("TAV_MEDIA_LOG", "trace", 1);
  static const service::Callback ending{nullptr, &endingHost};
  RegisterLogging(&ending);
  for (int i = 0; i < 2000; ++i) MEDIA_LOG(Trace, "media::test", "record");
  std::_Exit(0);
}

// A host may end the logging thread inside its callback (a finalising Python host does): senders then find
// the end closed instead of waiting for a thread that is gone.
TEST(LoggingBridgeLife, AHostEndingTheLoggingThreadLeavesNoSenderWaiting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(sendPastCapacityToAnEndedThread(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace media
