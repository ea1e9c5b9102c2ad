// A slide cue from the host's requests to the engine library: the trigger controller on the render
// engine controller, the engine itself on llvmpipe and the 2D renderer drawing the slide. What the
// host hears and what lands on the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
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

// Bounded: llvmpipe starts at its own pace.
bool Within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

std::vector<std::string>& Handled() {
  static std::vector<std::string> texts;
  return texts;
}

// One #FF0000 rectangle of 1152x648 at (384,216) on a 1920x1080 slide.
triggering::PrerollCue RedRectangleCue(uint64_t handle) {
  triggering::PrerollCue request;
  request.handle = handle;
  request.cue.mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-0000000000c0");
  auto* action = request.cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  auto* slide = action->mutable_slide()->mutable_presentation()->mutable_base_slide();
  slide->mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-000000000001");
  slide->mutable_size()->set_width(1920);
  slide->mutable_size()->set_height(1080);
  auto* element = slide->add_elements()->mutable_element();
  element->mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-000000000002");
  element->set_opacity(1.0);
  element->mutable_bounds()->mutable_origin()->set_x(384);
  element->mutable_bounds()->mutable_origin()->set_y(216);
  element->mutable_bounds()->mutable_size()->set_width(1152);
  element->mutable_bounds()->mutable_size()->set_height(648);
  element->mutable_path()->set_closed(true);
  element->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  element->mutable_fill()->set_enable(true);
  element->mutable_fill()->mutable_color()->set_red(1.0f);
  element->mutable_fill()->mutable_color()->set_alpha(1.0f);
  return request;
}

class SlideCueOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHandledExceptionSink(
        [](const std::string& text, void*) {
          // Usage events have no manager to go to here.
          if (text.rfind("AnalyticManager", 0) != 0) Handled().push_back(text);
          return true;
        },
        nullptr);
    Handled().clear();
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    bh2d::CreateInfo library;
    library.renderEngineType = bh2d::kRenderEngineOpenGL;
    bh2d = std::make_shared<rendering::BH2DController>(library);
    ASSERT_EQ(bh2d->OnStartup(nullptr, ""), 0);
    InterfaceRegistry::Global().Set<rendering::BH2DController>(bh2d);

    zeRenderCreateOptions options;
    options.installPath = ZE_GLSL_DIR;
    options.renderAPI = 0;
    options.blendGroups = false;
    engine = std::make_unique<zeBHRender>(options);
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;
    info.engineObject = static_cast<IBHRender*>(engine.get());
    ASSERT_EQ(render->OnStartup(&info, ZE_GLSL_DIR), 0);
    engine->Restart();
    engine->SetNumLayers(static_cast<int>(rendering::LayerMap::kLayerCount));
    ASSERT_TRUE(Within(20s, [&] { return engine->IsRunning(); }));
    auto& registry = InterfaceRegistry::Global();
    registry.Set<rendering::IRenderer>(render);
    registry.Set<rendering::IRenderFactory>(render);
    registry.Set<rendering::IRenderAccess>(render);
  }
  void TearDown() override {
    render->OnShutdown();
    engine.reset();
    bh2d->OnShutdown();
    DocumentStateStore::Instance().feature_flags.Set({});
    SetHandledExceptionSink(nullptr, nullptr);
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

  std::shared_ptr<rendering::BH2DController> bh2d;
  std::unique_ptr<zeBHRender> engine;
  std::shared_ptr<rendering::RenderEngineController> render = std::make_shared<rendering::RenderEngineController>();
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerController controller{TriggerControllerSeams{clock, 3'000'000'000, 10s, host}};
};

TEST_F(SlideCueOnEngine, ASlideCueGoesOnAirOnTheEngineAndLeavesWithAClear) {
  ASSERT_EQ(controller.Start(nullptr, ""), 0);
  triggering::Workspace settings;
  settings.handle = controller.AcquireTriggerHandle();
  controller.EnqueueRequest(Request(std::move(settings)));
  ASSERT_TRUE(host->WaitFor("op 1 1", 20s));
  Activate(1, "op 1 2");
  host->Clear();

  controller.EnqueueRequest(Request(RedRectangleCue(2)));
  ASSERT_TRUE(host->WaitFor("op 2 1", 20s));
  ASSERT_EQ(host->Records().size(), 1u);
  EXPECT_EQ(uuid::ToString(host->Records()[0].resource), "6d3c0f7e-1b2a-4c5d-8e9f-000000000001");
  EXPECT_EQ(host->Records()[0].hostType, 1);
  Activate(2, "op 2 2");
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 2 0 op 2", "op 2 1", "res 2 1 op 2", "op 2 2"));
  EXPECT_TRUE(Handled().empty()) << Handled().front();

  triggering::Clear clear;
  clear.handle = 9;
  clear.layer = 2;
  controller.EnqueueRequest(Request(clear));
  Activate(clear.handle, "op 9 2");
  clock->Advance(TriggerEngine::kUpdatePeriod);  // finished operations go at the next update
  ASSERT_TRUE(host->WaitFor("op 2 4", 20s));
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 2 0 op 2", "op 2 1", "res 2 1 op 2", "op 2 2", "res 2 3 op 2",
                                      "op 2 3", "op 2 4"));
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(Handled().empty()) << Handled().front();
}

}  // namespace
}  // namespace tav
