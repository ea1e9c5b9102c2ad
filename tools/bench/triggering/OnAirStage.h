#pragma once
// The stage of the activation benchmarks: the trigger controller on the render engine controller
// and the engine library (llvmpipe), the 2D renderer drawing slides, the host's sidebar view
// showing the audience screen, started as the core starts it with a host-handed engine.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "FrameWatch.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/triggering/TriggerController.h"
#include "tests/tavcore/support/RecordingTriggerHost.h"
#include "tests/tavcore/support/SlideOnEngine.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace on_air_bench {

using namespace tav;
using namespace std::chrono_literals;
using bench::FrameWatch;

template <typename Payload>
std::unique_ptr<triggering::TriggerRequest> Request(Payload payload) {
  return std::make_unique<triggering::TriggerRequest>(triggering::TriggerRequest{std::move(payload)});
}

// A cue of the one slide whose middle is red, on the handle.
inline triggering::PrerollCue RedSlideCue(uint64_t handle, const std::string& uuid) {
  triggering::PrerollCue request;
  request.handle = handle;
  request.cue.mutable_uuid()->set_string(uuid);
  auto* action = request.cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  *action->mutable_slide()->mutable_presentation()->mutable_base_slide() = test::RedRectangleSlide();
  return request;
}

struct Stage {
  Stage() {
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    if (!on.Start(ZE_GLSL_DIR)) throw std::runtime_error("the engine did not run");
    on.RegisterFaces();
    on.ShowWholePictureInSidebar();
    view = render->CreateRenderView(0, frames.Window(), nullptr);
    controller.Start(nullptr, "");
    triggering::Workspace settings;
    settings.workspace = test::OneScreenWorkspace();
    settings.handle = controller.AcquireTriggerHandle();
    const uint64_t handle = settings.handle;
    controller.EnqueueRequest(Request(std::move(settings)));
    Activate(handle);
    if (!host->WaitFor("op " + std::to_string(handle) + " 2", 20s) || !on.ShowTheScreenInSidebar())
      throw std::runtime_error("the display settings did not go on air");
  }
  ~Stage() {
    controller.Stop();
    render->DestroyRenderView(view);
    on.Stop();
    DocumentStateStore::Instance().feature_flags.Set({});
  }
  void Activate(uint64_t handle) {
    const std::string prefix = "op " + std::to_string(handle) + " ";
    if (!host->WaitFor(prefix + "1", 20s)) throw std::runtime_error("not ready: " + prefix);
    controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
  }

  // A cue prerolled, activated and cleared from `layer` again: milliseconds from its activation to
  // the ACTIVATED notice and to the first frame whose middle is `shown`.
  std::pair<double, double> OnAirAndOff(triggering::PrerollCue request, uint32_t shown, int32_t layer,
                                        uint64_t& next) {
    const uint64_t handle = request.handle;
    controller.EnqueueRequest(Request(std::move(request)));
    frames.LookFor(shown);
    if (!host->WaitFor("op " + std::to_string(handle) + " 1", 20s)) throw std::runtime_error("not ready");
    const auto start = bench::Clock::now();
    controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
    if (!host->WaitFor("op " + std::to_string(handle) + " 2", 20s)) throw std::runtime_error("never active");
    const auto heard = bench::Clock::now();
    const auto seen = frames.Wait();

    triggering::Clear clear;
    clear.handle = ++next;
    clear.layer = layer;
    frames.LookFor(0x000000);
    controller.EnqueueRequest(Request(clear));
    Activate(clear.handle);
    frames.Wait();
    host->Clear();
    return {std::chrono::duration<double, std::milli>(heard - start).count(),
            std::chrono::duration<double, std::milli>(seen - start).count()};
  }

  FrameWatch frames;
  test::EngineOnLlvmpipe on;
  std::shared_ptr<rendering::RenderEngineController>& render = on.render;
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerController controller{TriggerControllerSeams{.host = host}};
  void* view = nullptr;
};

}  // namespace on_air_bench
