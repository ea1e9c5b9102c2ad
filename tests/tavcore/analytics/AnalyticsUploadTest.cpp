// The recorder against an HTTPS stand-in of the log collection service on 127.0.0.1: what goes
// on the wire, and which replies keep the text in the cache.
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

#include "tavcore/analytics/AnalyticsRecorder.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

extern char** environ;

namespace {

using tav::analytics::AnalyticsRecorder;

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void NoReset() {}

// One stand-in per test: its own certificate for collector.test, its own port, killed at the end.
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

class Upload : public ::testing::Test {
 protected:
  void SetUp() override { tav::analytics::SetUploadsAborted(false); }
  void TearDown() override { tav::analytics::SetUploadTarget({}); }
  tavtest::ScratchDir scratch;
  tavtest::ScratchDir cache;
};

TEST_F(Upload, OnePostPerRecordWithTheHeadersAndTheExactBody) {
  Collector collector(scratch, "200");
  tav::analytics::SetUploadTarget(collector.Target());
  AnalyticsRecorder recorder(cache.path().string(), 1000, "Splunk tok", NoReset);
  recorder.RecordEvent("{\"event\":1}");
  EXPECT_FALSE(std::filesystem::exists(cache / "cached_events.txt"));
  const std::string log = collector.Requests();
  EXPECT_NE(log.find("\"path\": \"/services/collector/raw\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"Content-Type\": \"application/json\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"Authorization\": \"Splunk tok\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"body\": \"{\\\"event\\\":1}\""), std::string::npos) << log;
}

TEST_F(Upload, AServerFailureOrAHangKeepsTheText) {
  for (const char* status : {"500", "hang"}) {
    SCOPED_TRACE(status);
    tavtest::ScratchDir here, folder;
    Collector collector(here, status);
    tav::analytics::SetUploadTarget(collector.Target(1500));
    AnalyticsRecorder recorder(folder.path().string(), 1000, "Splunk tok", NoReset);
    recorder.RecordEvent("one");
    EXPECT_EQ(Read(folder / "cached_events.txt"), "one\n");
  }
}

TEST_F(Upload, AnUntrustedCertificateKeepsTheText) {
  Collector collector(scratch, "200");
  auto target = collector.Target();
  target.ca_file = "/dev/null";
  tav::analytics::SetUploadTarget(target);
  AnalyticsRecorder recorder(cache.path().string(), 1000, "Splunk tok", NoReset);
  recorder.RecordEvent("one");
  EXPECT_EQ(Read(cache / "cached_events.txt"), "one\n");
  EXPECT_EQ(collector.Requests(), "");
}

TEST_F(Upload, TheStartUploadSendsTheCacheBackToBackAndReportsEachDiscard) {
  Collector collector(scratch, "200");
  tav::analytics::SetUploadTarget(collector.Target());
  cache.Write("cached_events.txt", "a\nb\r\nc\n");
  cache.Write("cache_resets.txt", " 3\n");
  static int resets = 0;
  resets = 0;
  AnalyticsRecorder recorder(cache.path().string(), 1000, "Splunk tok", [] { ++resets; });
  EXPECT_EQ(resets, 3);
  EXPECT_NE(collector.Requests().find("\"body\": \"abc\""), std::string::npos) << collector.Requests();
  EXPECT_FALSE(std::filesystem::exists(cache / "cached_events.txt"));
  EXPECT_FALSE(std::filesystem::exists(cache / "cache_resets.txt"));
}

}  // namespace
