#include "tavcore/host/HostCallbacks.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "action.pb.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/support/LogRecorder.h"

namespace tav {
namespace {

// A host whose every callback records what it received, or only some of them.
struct Host {
  std::vector<std::string> calls;
  std::vector<bh::data::SendDataResponse> responses;
  std::vector<std::string> rawResponses;

  static Host& Of(void* user) { return *static_cast<Host*>(user); }
  static void Two(void*, void*, void* user) { Of(user).calls.push_back("two"); }
  static void OpState(void*, int32_t state, void* user) { Of(user).calls.push_back("op " + std::to_string(state)); }
  static void ResState(void*, int32_t state, void*, void* user) { Of(user).calls.push_back("res " + std::to_string(state)); }
  static void Transport(void*, const TavUUID*, void* user) { Of(user).calls.push_back("transport"); }
  static void Audio(TavAudioInputStatus*, void* user) { Of(user).calls.push_back("audio"); }
  static void One(void*, void* user) { Of(user).calls.push_back("one"); }
  static void Close(int32_t mask, void* user) { Of(user).calls.push_back("close " + std::to_string(mask)); }
  static void Bytes(const uint8_t*, int32_t length, void* user) { Of(user).calls.push_back("bytes " + std::to_string(length)); }
  static void Image(TavImageRequest*, void* user) { Of(user).calls.push_back("image"); }
  static void Response(void* user, const uint8_t* bytes, int32_t length) {
    bh::data::SendDataResponse message;
    EXPECT_TRUE(message.ParseFromArray(bytes, length));
    Of(user).responses.push_back(message);
    Of(user).rawResponses.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }

  void Install(bool all, bool response) {
    TavCoreInstanceCreateInfo info{};
    if (all) {
      info.triggerTransfer = &Two;
      info.asyncTriggerTransfer = &Two;
      info.operationStateChanged = &OpState;
      info.resourceStateChanged = &ResState;
      info.transportStatusChanged = &Transport;
      info.audioInputStatus = &Audio;
      info.screenCaptureStatusChanged = &One;
      info.resi = &One;
      info.closeDisplayButton = &Close;
      info.communication = &Bytes;
      info.videoInputStatus = &One;
      info.audioInputAction = &Bytes;
      info.imageRequest = &Image;
    }
    if (response) info.sendDataResponse = &Response;
    // Every user pointer is this host.
    void** users[] = {&info.triggerTransferUser, &info.asyncTriggerTransferUser, &info.operationStateChangedUser,
                      &info.resourceStateChangedUser, &info.transportStatusChangedUser, &info.audioInputStatusUser,
                      &info.screenCaptureStatusChangedUser, &info.resiUser, &info.closeDisplayButtonUser,
                      &info.communicationUser, &info.videoInputStatusUser, &info.audioInputActionUser,
                      &info.imageRequestUser, &info.sendDataResponseUser};
    for (void** user : users) *user = this;
    EmptyRecordSlot();
    FillRecordSlot(info);
  }
  ~Host() { EmptyRecordSlot(); }

  std::vector<std::string> HandledExceptions() const {
    std::vector<std::string> texts;
    for (const auto& r : responses)
      if (r.has_handled_exception()) texts.push_back(r.handled_exception().description());
    return texts;
  }
};

void CallEveryForwarder() {
  TavAudioInputStatus audio{};
  TavImageRequest image{};
  bh::data::Action_CommunicationType communication;
  communication.set_format("x");  // some bytes to send
  InvokeTriggerTransferCallback(nullptr, nullptr);
  InvokeAsyncTriggerTransferCallback(nullptr, nullptr);
  InvokeOperationStateChangedCallback(nullptr, 3);
  InvokeResourceStateChangedCallback(nullptr, 4, nullptr);
  InvokeTransportStatusChangedCallback(nullptr, nullptr);
  InvokeAudioInputStatusCallback(&audio);
  InvokeScreenCaptureStatusChangedCallback(nullptr);
  InvokeResiCallback(nullptr);
  InvokeCloseDisplayButtonCallback(2);
  InvokeCommunicationCallback(communication);
  InvokeVideoInputStatusCallback(nullptr);
  InvokeAudioInputActionCallback(bh::data::Action_AudioInputType());
  InvokeImageRequestCallback(&image);
}

TEST(HostCallbacks, EveryForwarderReachesItsCallback) {
  test::LogRecorder log;
  Host host;
  host.Install(true, true);
  CallEveryForwarder();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"two", "two", "op 3", "res 4", "transport", "audio", "one", "one",
                                                  "close 2", "bytes 3", "one", "bytes 0", "image"}));
  EXPECT_TRUE(host.responses.empty());
  EXPECT_TRUE(log.Lines().empty());
}

TEST(HostCallbacks, MissingCallbacksAreReportedByName) {
  test::LogRecorder log;
  Host host;
  host.Install(false, true);
  CallEveryForwarder();
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(host.HandledExceptions(),
            (std::vector<std::string>{"AsyncTriggerTransfer callback not set", "OperationStateChanged callback not set",
                                      "ResourceStateChanged callback not set", "TransportStatusChanged callback not set",
                                      "AudioInputStatus callback not set", "ScreenCaptureStatusChanged callback not set",
                                      "Resi callback not set", "CloseDisplayButton callback not set",
                                      "Communication callback not set", "VideoInputStatus callback not set",
                                      "AudioInputAction callback not set", "ImageRequest callback not set"}));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"1 TriggerTransfer callback not set"});
}

TEST(HostCallbacks, WithoutSendDataResponseOnlyTheTriggerTransferWarningRemains) {
  test::LogRecorder log;
  Host host;
  host.Install(false, false);
  CallEveryForwarder();
  InvokeSendDataResponseCallback(bh::data::SendDataResponse());
  EXPECT_FALSE(ReportHandledException("nobody hears this"));
  EXPECT_TRUE(host.responses.empty());
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"1 TriggerTransfer callback not set"});
}

TEST(HostCallbacks, HandledExceptionDecodesWithProtoc) {
  Host host;
  host.Install(false, true);
  EXPECT_TRUE(ReportHandledException("Cannot set an interface more than once"));
  ASSERT_EQ(host.rawResponses.size(), 1u);
  tavtest::ScratchDir dir;
  std::ofstream(dir / "message.bin", std::ios::binary) << host.rawResponses[0];
  const auto decoded = tavtest::RunCommand("protoc --decode=bh.data.SendDataResponse -I " + std::string(TAV_SOURCE_DIR) +
                                           "/proto tavCore.proto < " + (dir / "message.bin").string());
  EXPECT_EQ(decoded.exit_code, 0);
  EXPECT_EQ(decoded.output, "handled_exception {\n  description: \"Cannot set an interface more than once\"\n}\n");
}

TEST(HostRequests, PairAnswersByMessageId) {
  Host host;
  host.Install(false, true);
  bh::data::SendDataResponse request;
  std::future<bh::data::SendData> answer = SendRequestToHost(request);
  ASSERT_EQ(host.responses.size(), 1u);
  const int32_t id = host.responses[0].message_id();
  EXPECT_EQ(id, request.message_id());
  EXPECT_NE(id, 0);

  bh::data::SendData reply;
  reply.set_message_id(0);  // an ordinary message is never matched
  EXPECT_FALSE(ResolveHostRequest(reply));
  reply.set_message_id(id);
  reply.mutable_preferences();
  EXPECT_TRUE(ResolveHostRequest(reply));
  EXPECT_TRUE(answer.get().has_preferences());
  EXPECT_FALSE(ResolveHostRequest(reply));  // answered already: an ordinary message now

  int called = 0;
  bh::data::SendDataResponse withCallback;
  SendRequestToHostWithCallback(withCallback, [&](const bh::data::SendData& a) { called = a.message_id(); });
  reply.set_message_id(withCallback.message_id());
  EXPECT_TRUE(ResolveHostRequest(reply));
  EXPECT_EQ(called, withCallback.message_id());
}

TEST(HostRequests, CounterRisesPastHostIdsAndWrapsSafely) {
  Host host;
  host.Install(false, true);
  const int32_t next = PeekNextMessageId();
  bh::data::SendData reply;
  reply.set_message_id(next + 95);
  EXPECT_FALSE(ResolveHostRequest(reply));  // not pending, but the counter moves past it
  EXPECT_EQ(PeekNextMessageId(), next + 96);
  reply.set_message_id(next);
  ResolveHostRequest(reply);
  EXPECT_EQ(PeekNextMessageId(), next + 96);  // a lower id leaves it

  reply.set_message_id(INT32_MAX);
  ResolveHostRequest(reply);
  EXPECT_EQ(PeekNextMessageId(), 1);
  bh::data::SendDataResponse request;
  auto pending = SendRequestToHost(request);
  EXPECT_EQ(request.message_id(), 1);
  reply.set_message_id(INT32_MAX - 1);
  ResolveHostRequest(reply);
  EXPECT_EQ(PeekNextMessageId(), INT32_MAX);
  bh::data::SendDataResponse last, wrapped;
  auto a = SendRequestToHost(last);
  auto b = SendRequestToHost(wrapped);
  EXPECT_EQ(last.message_id(), INT32_MAX);
  EXPECT_EQ(wrapped.message_id(), 2);  // 1 is still pending
  for (int32_t id : {1, INT32_MAX, 2}) {
    reply.set_message_id(id);
    EXPECT_TRUE(ResolveHostRequest(reply));
  }
}

TEST(HostLog, TextIsCutToTheBufferAndANullSinkIsSilent) {
  std::string seen;
  SetLogCallback([](int32_t, const char* text, void* user) { *static_cast<std::string*>(user) = text; }, &seen);
  const std::string longText(70000, 'x');
  LogWarning("%s", longText.c_str());
  EXPECT_EQ(seen.size(), 65535u);
  LogInfo("%d%%", 5);
  EXPECT_EQ(seen, "5%");
  SetLogCallback(nullptr, &seen);
  LogError("dropped");
  EXPECT_EQ(seen, "5%");
}

// Two hosts' records in memory at once, as two instances have them: threads bound to no door (this one)
// call the host made current last, and a record let go takes only itself away from them.
TEST(HostRecords, ARecordLetGoLeavesANewerOneCurrent) {
  EmptyRecordSlot();
  const auto keep = [](int32_t, const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
  };
  std::vector<std::string> older, newer;
  TavCoreInstanceCreateInfo first{}, second{};
  first.log = keep;
  first.logUser = &older;
  second.log = keep;
  second.logUser = &newer;
  HostDoor& olderDoor = OpenHostRecord(first, nullptr);
  HostDoor& newerDoor = OpenHostRecord(second, nullptr);
  ASSERT_TRUE(ReleaseHostRecord(olderDoor, /*nothingLeft=*/true));
  LogInfo("after the older went");
  EXPECT_EQ(newer, std::vector<std::string>{"after the older went"});
  EXPECT_TRUE(older.empty());
  EXPECT_EQ(&CurrentHostDoor(), &newerDoor);
  ASSERT_TRUE(ReleaseHostRecord(newerDoor, /*nothingLeft=*/true));
  EXPECT_NE(&CurrentHostDoor(), &newerDoor);
  EXPECT_EQ(RecordSlot().log, nullptr);
  LogInfo("after both went");
  EXPECT_EQ(newer.size(), 1u);
  EmptyRecordSlot();
}

}  // namespace
}  // namespace tav
