#pragma once
// Fakes around the network API handlers: a hub that records what is pushed and owns a monitor
// registry on a manual clock, a trigger controller that records what is queued, a host sink; and the
// answers decoded by protoc, white space folded, so that rows hold them on one line.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavApi.pb.h"
#include "tavApiV1.pb.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/network/NetworkApiMonitors.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/triggering/ITriggerController.h"

namespace tav::test {

// Protoc's text of the bytes, every run of white space made one space.
inline std::string DecodeAs(const std::string& type, const std::string& bytes) {
  const tavtest::ScratchDir dir;
  const std::string path = dir.Write("message.bin", bytes).string();
  const std::string proto = std::string(TAV_SOURCE_DIR) + "/proto";
  const auto result = tavtest::RunCommand("protoc --decode=" + type + " -I " + proto + " " + proto +
                                          "/tavApi.proto " + proto + "/tavCore.proto < " + path + " 2>&1");
  std::string folded;
  for (char c : result.output) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (folded.empty() || folded.back() == ' ')) continue;
    folded += space ? ' ' : c;
  }
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  return folded;
}

class FakeHub final : public IIPCHub {
 public:
  explicit FakeHub(std::shared_ptr<ManualLoopClock> clock) : clock_(std::move(clock)) {}
  bool IsRunning() const override { return true; }
  TavResult RegisterLinkCallback(TavLinkFunction) override { return kOk; }
  bool HasLinkCallback() override { return false; }
  std::shared_ptr<NetworkApiMonitors> ApiMonitors() override { return monitors_; }
  void SendCommand(int32_t listener, uint64_t client, const TavDataOut& data) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({listener, client, std::string(static_cast<const char*>(data.data), data.size)});
    condition_.notify_all();
  }
  struct Sent {
    int32_t listener;
    uint64_t client;
    std::string bytes;
  };
  std::vector<Sent> Pushes() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Waits (a real-time limit only against a hang) until `count` pushes arrived.
  bool AwaitPushes(size_t count) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, std::chrono::seconds(10), [&] { return sent_.size() >= count; });
  }
  void ResetMonitors() { monitors_ = std::make_shared<NetworkApiMonitors>(clock_); }

 private:
  std::shared_ptr<ManualLoopClock> clock_;
  std::shared_ptr<NetworkApiMonitors> monitors_ = std::make_shared<NetworkApiMonitors>(clock_);
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  std::vector<Sent> sent_;
};

class RecordingTrigger final : public triggering::ITriggerController {
 public:
  void KillWatchdog() override {}
  void SuspendWatchdog() override {}
  void ResumeWatchdog() override {}
  uint64_t AcquireTriggerHandle() override { return ++handles_; }
  void EnqueueRequest(std::unique_ptr<triggering::TriggerRequest> request) override {
    std::lock_guard lock(mutex_);
    requests.push_back(std::move(request));
  }
  TavResult TriggerCue(std::shared_ptr<bh::data::TriggerCue> cue) override {
    std::lock_guard lock(mutex_);
    cues.push_back(std::move(cue));
    return refuseCues ? -1 : kOk;
  }
  TavResult PauseProp(const bh::data::PropPauseRequest& request, int32_t value) override {
    std::lock_guard lock(mutex_);
    pauses.push_back(request.SerializeAsString());
    (void)value;
    return kOk;
  }
  std::vector<std::unique_ptr<triggering::TriggerRequest>> requests;
  std::vector<std::shared_ptr<bh::data::TriggerCue>> cues;
  std::vector<std::string> pauses;
  bool refuseCues = false;

 private:
  std::mutex mutex_;
  uint64_t handles_ = 0;
};

inline constexpr int64_t kMs = 1'000'000;

inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

template <typename T>
T FromText(const std::string& text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
  return message;
}

template <typename T>
std::vector<T> ListFromTexts(const std::vector<std::string>& texts) {
  std::vector<T> list;
  for (const auto& text : texts) list.push_back(FromText<T>(text));
  return list;
}

// One request of a table: the store content, the request, the answer ("host" for one left to the host).
struct AnswerRow {
  const char* name;
  std::function<void()> setup;
  std::string request;
  std::string expected;
};

// Registers the fakes for one test; every property a family reads starts empty.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override {
    SetSendDataResponseSink(nullptr);
    hub.reset();
    trigger.reset();
  }

  // The request in text form (the members of a NetworkAPI_v1.Action); false when left to the host.
  bool Ask(const std::string& actionText, std::string* answer = nullptr, bh::data::TavApiIn* sent = nullptr) {
    bh::data::TavApiIn in;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(actionText, in.mutable_network_api_v1()->mutable_action()))
        << actionText;
    bh::data::TavApiOut out;
    const bool handled = ipc_v1::Dispatch(in, out);
    if (answer != nullptr) *answer = handled ? DecodeAs("bh.data.TavApiOut", out.SerializeAsString()) : "";
    if (sent != nullptr) *sent = in;
    return handled;
  }
  // The folded answer of a request the core must answer.
  std::string Answer(const std::string& actionText) {
    std::string answer;
    EXPECT_TRUE(Ask(actionText, &answer)) << actionText;
    return answer;
  }
  std::vector<std::string> HostMessages() {
    std::lock_guard lock(hostMutex_);
    return host_;
  }
  void RunRows(const std::vector<AnswerRow>& rows) {
    for (const AnswerRow& row : rows) {
      SCOPED_TRACE(row.name);
      TearDown();
      hub = std::make_shared<FakeHub>(clock);
      trigger = std::make_shared<RecordingTrigger>();
      SetUp();
      if (row.setup) row.setup();
      std::string answer;
      const bool handled = Ask(row.request, &answer);
      EXPECT_EQ(handled ? answer : std::string("host"), row.expected);
    }
  }
  // A queued preroll action as protoc prints it, its random UUID checked and left out, then its options.
  std::string QueuedAction(size_t i) {
    if (trigger->requests.size() <= i) return "nothing queued";
    const auto* preroll = trigger->requests[i]->As<triggering::PrerollAction>();
    if (preroll == nullptr) return "not an action";
    bh::data::Action action = preroll->action;
    EXPECT_TRUE(uuid::ParseOptional(action.uuid().string()).has_value());
    action.clear_uuid();
    EXPECT_NE(preroll->handle, 0u);
    return DecodeAs("bh.data.Action", action.SerializeAsString()) + " | " +
           DecodeAs("bh.data.TriggerOptions", preroll->options.SerializeAsString());
  }
  std::string Decoded(const FakeHub::Sent& push) { return DecodeAs("bh.data.TavApiOut", push.bytes); }

  std::shared_ptr<ManualLoopClock> clock = std::make_shared<ManualLoopClock>();
  std::shared_ptr<FakeHub> hub = std::make_shared<FakeHub>(clock);
  std::shared_ptr<RecordingTrigger> trigger = std::make_shared<RecordingTrigger>();

 private:
  std::mutex hostMutex_;
  std::vector<std::string> host_;
};

}  // namespace tav::test
