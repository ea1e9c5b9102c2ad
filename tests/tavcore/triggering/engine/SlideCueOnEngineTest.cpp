// A slide cue from the host's requests to the engine library: the trigger controller on the render
// engine controller, the engine itself on llvmpipe and the 2D renderer drawing the slide. What the
// host hears and what lands on the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/SlideOnEngine.h"
#include "tavcore/triggering/TriggerController.h"
#include "zeapi/facade/zeBHRender.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using triggering::TriggerRequest;

template <typename Payload>
std::unique_ptr<TriggerRequest> Request(Payload payload) {
  return std::make_unique<TriggerRequest>(TriggerRequest{std::move(payload)});
}

// The red rectangle slide as the one action of a cue.
triggering::PrerollCue RedRectangleCue(uint64_t handle) {
  triggering::PrerollCue request;
  request.handle = handle;
  request.cue.mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-0000000000c0");
  auto* action = request.cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  *action->mutable_slide()->mutable_presentation()->mutable_base_slide() = test::RedRectangleSlide();
  return request;
}

class SlideCueOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    ASSERT_TRUE(on.Start(ZE_GLSL_DIR));
    on.RegisterFaces();
  }
  void TearDown() override {
    on.Stop();
    DocumentStateStore::Instance().feature_flags.Set({});
  }

  // Activation waits for the next update of the engine.
  void Activate(uint64_t handle, const std::string& done) {
    controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
    controller.Loop()->WaitEvent([] {});
    clock->Advance(TriggerEngine::kUpdatePeriod);
    ASSERT_TRUE(host->WaitFor(done, 20s));
    controller.Loop()->WaitEvent([] {});
  }
  TavResult Stop() {
    auto stopped = std::async(std::launch::async, [this] { return controller.Stop(); });
    for (int i = 0; i < 4000 && stopped.wait_for(1ms) != std::future_status::ready; ++i)
      clock->Advance(TriggerEngine::kUpdatePeriod);
    return stopped.get();
  }
  std::vector<std::string> LinesOf(uint64_t handle) const { return host->LinesOf(handle); }
  // Reports other than the usage events, which have no manager to go to here.
  std::vector<std::string> Unexpected() const {
    std::vector<std::string> texts = reports.Messages();
    std::erase_if(texts, [](const std::string& text) { return text.rfind("AnalyticManager", 0) == 0; });
    return texts;
  }

  // The sidebar view of a host without windows, onto the whole 1920x1080 picture.
  void* ShowSidebar() {
    on.ShowWholePictureInSidebar();
    return render->CreateRenderView(0, sidebar.Window(), nullptr);
  }

  test::ReportRecorder reports;
  test::SidebarPicture sidebar{[this](void* record, int width, int height) {
    EXPECT_EQ(render->RenderPreview(0, record, width, height), 0);
  }};
  test::EngineOnLlvmpipe on;
  std::shared_ptr<rendering::RenderEngineController>& render = on.render;
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerController controller{TriggerControllerSeams{clock, 3'000'000'000, 10s, host}};
};

// What the host hears, and the picture its sidebar preview gets: the slide as ImageMagick draws it
// at the preview's size (a scale of 0.375), then black again after the clear.
TEST_F(SlideCueOnEngine, ASlideCueGoesOnAirInTheSidebarPreviewAndLeavesWithAClear) {
  ASSERT_EQ(controller.Start(nullptr, ""), 0);
  void* view = ShowSidebar();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(test::Within(20s, [&] { return sidebar.Frames() > 0; })) << "the view draws into the host's record";
  EXPECT_FALSE(sidebar.WaitForMiddle(0x000000, 20s).empty());
  triggering::Workspace settings;
  settings.workspace = test::OneScreenWorkspace();
  settings.handle = controller.AcquireTriggerHandle();
  controller.EnqueueRequest(Request(std::move(settings)));
  ASSERT_TRUE(host->WaitFor("op 1 1", 20s));
  Activate(1, "op 1 2");
  ASSERT_TRUE(on.ShowTheScreenInSidebar());
  host->Clear();

  controller.EnqueueRequest(Request(RedRectangleCue(2)));
  ASSERT_TRUE(host->WaitFor("op 2 1", 20s));
  ASSERT_EQ(host->Records().size(), 1u);
  EXPECT_EQ(uuid::ToString(host->Records()[0].resource), "6d3c0f7e-1b2a-4c5d-8e9f-000000000001");
  EXPECT_EQ(host->Records()[0].hostType, 1);
  Activate(2, "op 2 2");
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 2 0 op 2", "op 2 1", "res 2 1 op 2", "op 2 2"));
  EXPECT_THAT(Unexpected(), ElementsAre());
  const std::vector<uint8_t> onAir = sidebar.WaitForMiddle(0xFF0000, 20s);
  ASSERT_FALSE(onAir.empty()) << "the slide reaches the preview";
  const double fromRed = test::SidebarPicture::DifferenceFrom(onAir, "-fill '#FF0000' -draw 'rectangle 144,81 575,323'");
  EXPECT_GE(fromRed, 0.0);
  EXPECT_LT(fromRed, 1.0);

  triggering::Clear clear;
  clear.handle = 9;
  clear.layer = 2;
  controller.EnqueueRequest(Request(clear));
  Activate(clear.handle, "op 9 2");
  clock->Advance(TriggerEngine::kUpdatePeriod);  // finished operations go at the next update
  ASSERT_TRUE(host->WaitFor("op 2 4", 20s));
  const std::vector<uint8_t> cleared = sidebar.WaitForMiddle(0x000000, 20s);
  ASSERT_FALSE(cleared.empty()) << std::hex << test::SidebarPicture::Middle(sidebar.Take());
  const double fromBlack = test::SidebarPicture::DifferenceFrom(cleared, "");
  EXPECT_GE(fromBlack, 0.0);
  EXPECT_LT(fromBlack, 1.0);
  EXPECT_EQ(render->DestroyRenderView(view), 0);
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 2 0 op 2", "op 2 1", "res 2 1 op 2", "op 2 2", "res 2 3 op 2",
                                      "op 2 3", "op 2 4"));
  EXPECT_EQ(Stop(), 0);
  EXPECT_THAT(Unexpected(), ElementsAre());
}

}  // namespace
}  // namespace tav
