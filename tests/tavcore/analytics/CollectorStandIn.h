#pragma once
// The HTTPS stand-in of the log collection service (tests/standins/collector.py) for one test:
// its own certificate for collector.test, its own port on 127.0.0.1, killed at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tavcore/analytics/AnalyticsRecorder.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

extern char** environ;

namespace tavtest {

inline std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Collector {
 public:
  Collector(const tavtest::ScratchDir& scratch, const std::string& status) : scratch_(scratch) {
    const std::string dir = scratch.path().string();
    const auto made = tavtest::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=collector.test "
                                          "-addext subjectAltName=DNS:collector.test -keyout " + dir + "/key.pem -out " +
                                          dir + "/cert.pem 2>&1");
    EXPECT_EQ(made.exit_code, 0) << made.output;
    const std::string script = std::string(TAV_SOURCE_DIR) + "/tests/standins/collector.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, dir + "/cert.pem", dir + "/key.pem", dir + "/port",
                                     dir + "/requests.jsonl", status};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(scratch.path() / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));  // start-up of a child, not pacing
    port_ = Read(scratch.path() / "port");
  }
  ~Collector() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  tav::analytics::UploadTarget Target(long timeout_ms = 5000) const {
    return {"collector.test", "collector.test:443:127.0.0.1:" + port_, (scratch_.path() / "cert.pem").string(),
            timeout_ms};
  }
  std::string Requests() const { return Read(scratch_.path() / "requests.jsonl"); }

 private:
  const tavtest::ScratchDir& scratch_;
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace tavtest
