#pragma once
// The stdlib HTTP stand-in (tests/standins/feed_server.py) for one test: its own port on 127.0.0.1,
// routes the test may change between requests, killed at the end (and gone by itself after a minute).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ScratchDir.h"
#include "tavcore/runtime/Log.h"

extern char** environ;

namespace feedtest {

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline pid_t SpawnPython(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

inline std::string AwaitPortFile(const std::filesystem::path& file) {
  for (int i = 0; i < 400 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // start-up of a child, not pacing
  return ReadWhole(file);
}

class FeedServer {
 public:
  // routesJson: the object of path to answer; certificate and key make it speak TLS.
  explicit FeedServer(const std::string& routesJson, const std::string& cert = "", const std::string& key = "") {
    dir_ = scratch_.path();
    SetRoutes(routesJson);
    std::vector<std::string> args = {"/usr/bin/python3", std::string(TAV_SOURCE_DIR) + "/tests/standins/feed_server.py",
                                     (dir_ / "port").string(), (dir_ / "requests.jsonl").string(),
                                     (dir_ / "routes.json").string(), "60"};
    if (!cert.empty()) {
      args.push_back(cert);
      args.push_back(key);
    }
    pid_ = SpawnPython(args);
    port_ = AwaitPortFile(dir_ / "port");
  }
  ~FeedServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void SetRoutes(const std::string& routesJson) {
    std::ofstream(dir_ / "routes.tmp") << routesJson;
    std::filesystem::rename(dir_ / "routes.tmp", dir_ / "routes.json");
  }
  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + port_ + path;
  }
  const std::string& Port() const { return port_; }
  // One JSON line per request received so far.
  std::string Requests() const { return ReadWhole(dir_ / "requests.jsonl"); }
  size_t RequestCount() const {
    const std::string text = Requests();
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
  }
  std::filesystem::path File(const std::string& name) const { return dir_ / name; }

 private:
  tavtest::ScratchDir scratch_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string port_;
};

// Every log line of the core while it lives, one per line.
class LogCapture {
 public:
  LogCapture() { tav::SetLogCallback(&LogCapture::Take, this); }
  ~LogCapture() { tav::SetLogCallback(nullptr, nullptr); }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  static void Take(int32_t, const char* text, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard lock(self->mutex_);
    self->text_ += std::string(text) + "\n";
  }
  std::mutex mutex_;
  std::string text_;
};

// A JSON string literal of the text (for building routes).
inline std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace feedtest
