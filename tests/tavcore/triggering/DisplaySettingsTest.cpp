// The host's display settings through the trigger controller onto the render engine controller,
// which runs on a mocked engine: the workspace's screens and its live look reach the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tavcore/rendering/MockBHRender.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/ScreenConfiguration.h"
#include "tavcore/rendering/WorkspaceFixtures.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/triggering/TriggerController.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using rendering::fixtures::Kind;

class DisplaySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mock runs from its restart until it is stopped.
    ON_CALL(*engine, Stop()).WillByDefault([this] { *running = false; });
    ON_CALL(*engine, Restart()).WillByDefault([this] { *running = true; });
    ON_CALL(*engine, IsRunning()).WillByDefault([this] { return *running; });
    ON_CALL(*engine, Startup()).WillByDefault(Return(kErrorNone));
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;
    info.engineObject = engine.get();
    ASSERT_EQ(render->OnStartup(&info, "/opt/engine"), 0);
    render->SetStartWait([](const std::function<bool()>& isRunning) { return isRunning(); });
    auto& registry = InterfaceRegistry::Current();
    registry.Set<rendering::IRenderer>(render);
    registry.Set<rendering::IRenderFactory>(render);
    registry.Set<rendering::IRenderAccess>(render);
    ASSERT_EQ(controller.Start(nullptr, ""), 0);
  }
  void TearDown() override {
    auto stopped = std::async(std::launch::async, [this] { return controller.Stop(); });
    for (int i = 0; i < 2000 && stopped.wait_for(1ms) != std::future_status::ready; ++i)
      clock->Advance(TriggerEngine::kUpdatePeriod);
    EXPECT_EQ(stopped.get(), 0);
    render->OnShutdown();
    DocumentStateStore::Instance().live_audience_look.Set({});
  }

  // Sends the settings and activates them once they are ready, as a host does.
  void Apply(bh::data::TavimoWorkspace workspace) {
    triggering::Workspace settings;
    settings.workspace = std::move(workspace);
    settings.handle = controller.AcquireTriggerHandle();
    const std::string handle = std::to_string(settings.handle);
    controller.EnqueueRequest(std::make_unique<triggering::TriggerRequest>(triggering::TriggerRequest{std::move(settings)}));
    ASSERT_TRUE(host->WaitFor("op " + handle + " 1", 20s));
    controller.EnqueueRequest(std::make_unique<triggering::TriggerRequest>(
        triggering::TriggerRequest{triggering::ActivateHandle{std::stoull(handle), 0}}));
    controller.Loop()->WaitEvent([] {});
    clock->Advance(TriggerEngine::kUpdatePeriod);
    ASSERT_TRUE(host->WaitFor("op " + handle + " 2", 20s));
    controller.Loop()->WaitEvent([] {});
  }

  // Owned by the fixture through shared pointers: the controllers hold on to them past a test body.
  std::shared_ptr<NiceMock<MockBHRender>> engine = std::make_shared<NiceMock<MockBHRender>>();
  std::shared_ptr<bool> running = std::make_shared<bool>(false);
  std::shared_ptr<rendering::RenderEngineController> render = std::make_shared<rendering::RenderEngineController>();
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerController controller{TriggerControllerSeams{clock, 3'000'000'000, 10s, host}};
};

// The first settings install the screens, then the look chooses what each screen shows with the
// look's transition; the look becomes the document's live look.
TEST_F(DisplaySettingsTest, TheWorkspaceAndItsLiveLookReachTheEngine) {
  bh::data::TavimoWorkspace workspace = rendering::fixtures::Workspace({Kind::Single, Kind::Stage});
  auto* look = workspace.mutable_live_audience_look();
  look->mutable_uuid()->set_string("5d1a3c2e-0000-4000-8000-0000000000aa");
  look->set_transition_duration(1.5);
  auto* screen = look->add_screen_looks();
  screen->mutable_tav_screen_uuid()->set_string(rendering::fixtures::ScreenId(0));
  screen->set_presentation_foreground_enabled(true);
  screen->set_props_layer_enabled(true);

  std::unordered_map<int, std::vector<zeTarget>> lookTargets;
  {
    ::testing::InSequence order;
    EXPECT_CALL(*engine, SetScreens(2, _));
    EXPECT_CALL(*engine, SetLayerTargets(_, 0.0));
    EXPECT_CALL(*engine, SetLayerTargets(_, 1.5))
        .WillOnce(::testing::DoAll(::testing::SaveArg<0>(&lookTargets), Return(0)));
  }
  Apply(workspace);
  ::testing::Mock::VerifyAndClearExpectations(engine.get());

  const auto installed = render->Configuration();
  ASSERT_EQ(installed->screens.size(), 2u);
  EXPECT_EQ(uuid::ToString(installed->screens[0].uuid), rendering::fixtures::ScreenId(0));
  EXPECT_TRUE(installed->screens[0].lookPresentationForeground);
  EXPECT_FALSE(installed->screens[1].lookPresentationForeground);
  rendering::LayerMap layers;
  layers.Build({installed->screens[0].uuid, installed->screens[1].uuid});
  const int32_t props = *layers.EngineLayerFor(TavLayerIndexProps);
  ASSERT_TRUE(lookTargets.contains(props));
  EXPECT_EQ(lookTargets.at(props).size(), 1u) << "only the screen whose look shows props";
  EXPECT_EQ(DocumentStateStore::Instance().live_audience_look.Get().transition_duration(), 1.5);

  // Settings without screens take them away again; without a live look they leave the look alone,
  // which would otherwise take the screens off the layers the workspace gave them.
  EXPECT_CALL(*engine, SetLayerTargets(_, 0.0)).Times(::testing::AnyNumber());
  EXPECT_CALL(*engine, SetLayerTargets(_, ::testing::Ne(0.0))).Times(0);
  Apply(rendering::fixtures::Workspace({}));
  EXPECT_TRUE(render->Configuration()->screens.empty());
  EXPECT_EQ(DocumentStateStore::Instance().live_audience_look.Get().transition_duration(), 1.5);
}

// A workspace whose screen is past the device's largest texture fails as an operation that could not run:
// the host hears it built, then failed (4), never ready or applied, and the engine hears nothing of it; the
// next workspace applies. The limit and both its neighbours.
TEST_F(DisplaySettingsTest, AWorkspacePastTheDeviceFailsAndTheNextApplies) {
  ON_CALL(*engine, GetMaxTextureSize()).WillByDefault(Return(16384));
  const auto wide = [](double width) {
    bh::data::TavimoWorkspace workspace = rendering::fixtures::Workspace({Kind::Single});
    workspace.mutable_tav_screens(0)
        ->mutable_arrangement_single()
        ->mutable_screens(0)
        ->mutable_bounds()
        ->mutable_size()
        ->set_width(width);
    return workspace;
  };
  for (const auto& [width, refused] : {std::pair{16383.0, false}, {16384.0, false}, {16385.0, true}}) {
    SCOPED_TRACE(width);
    if (!refused) {
      EXPECT_CALL(*engine, SetScreens(1, _));
      Apply(wide(width));
      ::testing::Mock::VerifyAndClearExpectations(engine.get());
      continue;
    }
    EXPECT_CALL(*engine, SetScreens(_, _)).Times(0);
    triggering::Workspace settings;
    settings.workspace = wide(width);
    settings.handle = controller.AcquireTriggerHandle();
    const uint64_t handle = settings.handle;
    controller.EnqueueRequest(
        std::make_unique<triggering::TriggerRequest>(triggering::TriggerRequest{std::move(settings)}));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 4", 20s));
    controller.Loop()->WaitEvent([] {});
    ::testing::Mock::VerifyAndClearExpectations(engine.get());
    std::vector<std::string> states;
    for (const std::string& line : host->LinesOf(handle))
      if (line.rfind("op ", 0) == 0) states.push_back(line.substr(line.rfind(' ') + 1));
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0], "0");
    for (size_t i = 1; i < states.size(); ++i) EXPECT_EQ(states[i], "4") << i;
    // The show goes on with the next workspace.
    EXPECT_CALL(*engine, SetScreens(1, _));
    Apply(wide(1920));
    ::testing::Mock::VerifyAndClearExpectations(engine.get());
  }
}

}  // namespace
}  // namespace tav
