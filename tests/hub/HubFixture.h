#pragma once
// A hub folder of the test's own, the library's log lines captured, and waits that are bounded
// (a fault shows as a failed wait, never as a hung test).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub/BHIPCCore.h"
#include "hub/HubLog.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace hubtest {

inline std::mutex g_log_lock;
inline std::vector<std::string> g_log;

inline void CaptureLog(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard lock(g_log_lock);
  g_log.emplace_back(line);
}

inline bool LogHas(const std::string& text) {
  std::lock_guard lock(g_log_lock);
  for (const std::string& line : g_log)
    if (line == text) return true;
  return false;
}

inline constexpr auto kPatience = std::chrono::seconds(10);
// 64 MiB crosses a socket on a loaded machine (or under a sanitizer) in its own time: a bound, not a pace.
inline constexpr auto kBigMessagePatience = std::chrono::seconds(90);

// Waits until `done` holds (checked under `lock` whenever `cv` is notified).
inline bool WaitUntil(std::mutex& lock, std::condition_variable& cv, const std::function<bool()>& done,
                      std::chrono::seconds patience = kPatience) {
  std::unique_lock guard(lock);
  return cv.wait_for(guard, patience, done);
}

// Polls something outside our control (a file another process creates) with a bound.
inline bool Eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// While it lives, every descriptor the process may open is taken (under a lowered limit).
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = dup(0)) >= 0;) taken_.push_back(fd);
    exhausted_ = errno == EMFILE;
  }
  ~DescriptorsExhausted() {
    for (int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;
  bool exhausted() const { return exhausted_; }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
  bool exhausted_ = false;
};

class HubFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_ / "hub";
    setenv("TAV_HUB_DIR", folder_.c_str(), 1);
    std::filesystem::create_directory(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    hub::InstallLogSinks(&CaptureLog, &CaptureLog, &CaptureLog);
    std::lock_guard lock(g_log_lock);
    g_log.clear();
  }
  void TearDown() override { unsetenv("TAV_HUB_DIR"); }

  std::string SocketPath(int channel) const { return (folder_ / ("mission.control" + std::to_string(channel))).string(); }
  // A socket file at a channel's name with nobody serving it (bound, never listening); the
  // descriptor is the caller's to close.
  int BindBareSocket(int channel) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = SocketPath(channel);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }
  static std::string Peer(const std::string& args) {
    return "/usr/bin/python3 " HUB_PEER_SCRIPT " " + args + " 2>&1";
  }

  tavtest::ScratchDir scratch_;
  std::filesystem::path folder_;
};

}  // namespace hubtest
