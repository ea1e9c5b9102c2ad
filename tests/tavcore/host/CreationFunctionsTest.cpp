#include "tavcore/host/CreationFunctions.h"

#include <gtest/gtest.h>

#include "bh2d.pb.h"
#include "tavCore.pb.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/support/LogRecorder.h"

namespace tav::host {
namespace {

struct Target : bh2d::IMediaPreview {
  explicit Target(std::vector<std::string>& t) : trace(t) {}
  ~Target() override { trace.push_back("destroyed"); }
  int32_t GetWidthHint() override { return 320; }
  int32_t GetHeightHint() override { return 180; }
  void SetImage(int32_t w, int32_t h, const uint8_t*, uint64_t count, uint64_t stride) override {
    trace.push_back(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(count) + " " +
                    std::to_string(stride));
  }
  std::vector<std::string>& trace;
};

struct RequestHost {
  RequestHost() {
    TavCoreInstanceCreateInfo info{};
    info.sendDataResponse = [](void* user, const uint8_t* bytes, int32_t length) {
      static_cast<RequestHost*>(user)->requests.emplace_back().ParseFromArray(bytes, length);
    };
    info.sendDataResponseUser = this;
    EmptyRecordSlot();
    FillRecordSlot(info);
  }
  ~RequestHost() { EmptyRecordSlot(); }
  std::vector<bh::data::SendDataResponse> requests;
};

TEST(MediaPreviewCallback, AsksTheHostAndHandsTheAnswerToTheTarget) {
  RequestHost host;
  std::vector<std::string> trace;
  bh::data::MediaPreview preview;  // neither media nor action: the default action goes
  EXPECT_TRUE(MediaPreviewCallback(preview, new Target(trace)));
  ASSERT_EQ(host.requests.size(), 1u);
  const auto& request = host.requests[0].get_media_thumbnail();
  EXPECT_TRUE(request.has_action());
  EXPECT_EQ(request.width_hint(), 320);
  EXPECT_EQ(request.height_hint(), 180);
  EXPECT_TRUE(trace.empty());

  bh::data::SendData answer;
  answer.set_message_id(host.requests[0].message_id());
  auto* thumbnail = answer.mutable_media_thumbnail();
  thumbnail->set_width(2);
  thumbnail->set_height(1);
  thumbnail->set_data(std::string(8, '\xff'));
  thumbnail->set_stride(8);
  EXPECT_TRUE(ResolveHostRequest(answer));
  EXPECT_EQ(trace, (std::vector<std::string>{"2x1 8 8", "destroyed"}));

  trace.clear();
  preview.mutable_media();
  EXPECT_TRUE(MediaPreviewCallback(preview, new Target(trace)));
  EXPECT_TRUE(host.requests[1].get_media_thumbnail().has_media());
  bh::data::SendData other;  // an answer of another kind
  other.set_message_id(host.requests[1].message_id());
  other.mutable_preferences();
  EXPECT_TRUE(ResolveHostRequest(other));
  EXPECT_EQ(trace, (std::vector<std::string>{"0x0 0 0", "destroyed"}));
}

TEST(XmlErrorForwarder, LogsAWarningCutToTheBuffer) {
  test::LogRecorder log;
  XmlErrorForwarder(nullptr, "bad %s at %d\n", "tag", 3);
  const std::string longText(70000, 'y');
  XmlErrorForwarder(nullptr, "%s", longText.c_str());
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1 bad tag at 3\n");
  EXPECT_EQ(lines[1].size(), 2u + 65535u);
}

struct CountingNetwork : triggering::INetworkTriggerController {
  bool ForwardAction(uint64_t, const bh::data::Action&, const bh::data::TriggerOptions&) override { return false; }
  void ForwardClear(int32_t, const bh::data::NetworkIdentifier&) override {}
  void ForwardPresentationTrigger(const bh::data::TriggerOptions&) override {}
  void OperationActivated(uint64_t, double) override {}
  void OperationCanceled(uint64_t) override {}
  void PrerollComplete(uint64_t) override {}
  bool LinkMessageReceived(const bh::data::NetworkAPI_Action&) override { return true; }
  bool SetLinkEnabled(bool) override { return false; }
  void UpdateClockSync(uint64_t value, double, int64_t) override { values.push_back(value); }
  std::vector<uint64_t> values;
};

TEST(ClockSyncFunctions, TicksReachTheNetworkControllerOnlyWhileItLives) {
  rendering::RenderEngineController engine;
  auto network = std::make_shared<CountingNetwork>();
  auto tick = MakeClockSyncTickFunction(&engine, network);
  tick(5);
  tick(6);
  EXPECT_EQ(network->values, (std::vector<uint64_t>{5, 6}));
  std::weak_ptr<CountingNetwork> gone = network;
  network.reset();
  tick(7);  // nothing to pass it to
  EXPECT_TRUE(gone.expired());
  auto enable = MakeClockSyncEnableFunction(&engine, std::weak_ptr<triggering::INetworkTriggerController>());
  enable(false, 0);  // a stop before any start goes to the engine all the same
}

TEST(BH2DController, LibraryOnlyWhileStarted) {
  bh2d::CreateInfo options;
  auto controller = std::make_shared<rendering::BH2DController>(options);
  InterfaceRegistry::Current().Set<rendering::BH2DController>(controller);
  EXPECT_EQ(rendering::GetBH2D(), nullptr);
  EXPECT_EQ(controller->Start(nullptr, ""), 0);
  EXPECT_NE(rendering::GetBH2D(), nullptr);
  EXPECT_EQ(controller->Stop(), 0);
  EXPECT_EQ(rendering::GetBH2D(), nullptr);
}

}  // namespace
}  // namespace tav::host
