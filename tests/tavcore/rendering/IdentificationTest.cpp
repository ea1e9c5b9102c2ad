// Identification on the mock engine, drawn by the software 2D renderer: screen overlays follow
// their requesters and every workspace, look captions follow the live look, one output at a time
// is identified.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdoptedMock.h"
#include "WorkspaceFixtures.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/IdentificationOverlays.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"

namespace rendering {
namespace {

using fixtures::Kind;
using testing::_;
using testing::Return;

const auto kNoTransition = testing::Eq(std::nullopt);

class IdentificationOnMock : public ControllerOnMock {
 protected:
  void SetUp() override {
    ASSERT_EQ(bh2d->OnStartup(nullptr, ""), 0);
    tav::InterfaceRegistry::Current().Set<BH2DController>(bh2d);
    // The engine keeps what it is given; these stand in for its objects.
    ON_CALL(engine, CreateExternallyRenderedObject(_, _, _))
        .WillByDefault([this](IExternalRenderer* proxy, int, int) {
          proxies.emplace_back(proxy);
          return reinterpret_cast<zeTexObj*>(&objects[proxies.size() - 1]);
        });
    Start();
    controller.SetStartWait([](const std::function<bool()>&) { return true; });
  }
  void TearDown() override {
    ControllerOnMock::TearDown();
    for (auto& proxy : proxies) proxy->ReleaseResources();
    proxies.clear();
    bh2d->OnShutdown();
  }
  // The engine layer of a kind on the i-th screen of the installed workspace.
  int32_t Layer(TavLayerIndex kind, int screen) {
    TavUUID uuid{};
    EXPECT_TRUE(tav::uuid::FromString(fixtures::ScreenId(screen), &uuid));
    std::vector<TavUUID> screens;
    for (const InstalledScreen& installed : controller.Configuration()->screens) screens.push_back(installed.uuid);
    LayerMap layers;
    layers.Build(screens);
    int32_t layer = -1;
    EXPECT_NE(layers.Find(kind, uuid, &layer), nullptr);
    return layer;
  }

  std::shared_ptr<BH2DController> bh2d = std::make_shared<BH2DController>(bh2d::CreateInfo{});
  std::vector<std::unique_ptr<IExternalRenderer>> proxies;
  char objects[64]{};
};

TEST_F(IdentificationOnMock, ScreenOverlaysFollowTheirRequestersAndEveryWorkspace) {
  const auto workspace = fixtures::Workspace({Kind::Single, Kind::Single, Kind::Stage});
  controller.ApplyWorkspace(workspace);
  std::vector<int32_t> layers;
  for (int i = 0; i < 3; ++i) layers.push_back(Layer(TavLayerIndexIdentification, i));

  for (int32_t layer : layers) EXPECT_CALL(engine, TriggerObject(_, layer, 0, _, kNoTransition, _));
  controller.IdentifyScreens(1);
  EXPECT_EQ(controller.ScreenIdentificationCount(), 3u);
  testing::Mock::VerifyAndClearExpectations(&engine);

  // A second requester joins what is shown.
  EXPECT_CALL(engine, TriggerObject(_, _, _, _, _, _)).Times(0);
  controller.IdentifyScreens(2);
  testing::Mock::VerifyAndClearExpectations(&engine);

  // A workspace rebuilds them: the old ones leave, the new ones take the layers' next slot.
  for (int32_t layer : layers) {
    EXPECT_CALL(engine, ClearLayer(layer, 0, 0.0, kNoTransition));
    EXPECT_CALL(engine, TriggerObject(_, layer, 1, _, _, _));
  }
  controller.ApplyWorkspace(workspace);
  testing::Mock::VerifyAndClearExpectations(&engine);

  // They go when the last requester withdraws.
  EXPECT_CALL(engine, ClearLayer(_, _, _, _)).Times(0);
  controller.DisableScreenIdentification(1);
  testing::Mock::VerifyAndClearExpectations(&engine);
  for (int32_t layer : layers) EXPECT_CALL(engine, ClearLayer(layer, 1, 0.0, kNoTransition));
  controller.DisableScreenIdentification(2);
  EXPECT_EQ(controller.ScreenIdentificationCount(), 0u);
  EXPECT_TRUE(Handled().empty()) << Handled().front();
}

TEST_F(IdentificationOnMock, AScreenBeyondTheSixteenWithLayersIsReportedNotShownElsewhere) {
  controller.ApplyWorkspace(fixtures::Workspace(std::vector<Kind>(17, Kind::Single)));
  EXPECT_CALL(engine, TriggerObject(_, _, _, _, _, _)).Times(16);
  controller.IdentifyScreens(1);
  EXPECT_EQ(controller.ScreenIdentificationCount(), 16u);
  EXPECT_EQ(Handled(), std::vector<std::string>{"Unable to get layer info for a screen that we know exists."});
}

TEST_F(IdentificationOnMock, LookCaptionsFollowTheLiveLook) {
  controller.ApplyWorkspace(fixtures::Workspace({Kind::Single, Kind::Single}));
  bh::data::TavAudienceLook look;
  look.set_transition_duration(0.5);
  auto* first = look.add_screen_looks();
  first->mutable_tav_screen_uuid()->set_string(fixtures::ScreenId(0));
  first->set_presentation_foreground_enabled(true);
  first->set_announcements_enabled(true);
  look.add_screen_looks()->mutable_tav_screen_uuid()->set_string(fixtures::ScreenId(1));
  controller.SetAudienceLook(&look);

  // The four shared captions and the first screen's two, at the caption slot with the look's fade.
  std::vector<int32_t> layers;
  std::vector<zeTransition> fades;
  EXPECT_CALL(engine, TriggerObject(_, _, 1000, _, _, _))
      .Times(6)
      .WillRepeatedly([&](zeTexObj*, int layer, int, const _triggerProps*, const std::optional<zeTransition>& fade,
                          const std::vector<zeEffect>&) {
        layers.push_back(layer);
        if (fade) fades.push_back(*fade);
        return 0;
      });
  controller.IdentifyLook();
  controller.IdentifyLook();  // shown captions are not shown again
  const LayerMap shared = LayersWithoutScreens();
  EXPECT_EQ(layers, (std::vector<int32_t>{*shared.EngineLayerFor(TavLayerIndexLiveVideo),
                                          *shared.EngineLayerFor(TavLayerIndexMedia),
                                          *shared.EngineLayerFor(TavLayerIndexProps),
                                          *shared.EngineLayerFor(TavLayerIndexMessages),
                                          Layer(TavLayerIndexPresentation, 0), Layer(TavLayerIndexAnnouncements, 0)}));
  ASSERT_EQ(fades.size(), 6u);
  EXPECT_EQ(fades[0].renderId, "EC52A828-AD85-4602-B70C-1DEE7C904DB6");
  EXPECT_FLOAT_EQ(fades[0].duration, 0.5f);
  EXPECT_EQ(controller.LookIdentificationCount(), 6u);
  testing::Mock::VerifyAndClearExpectations(&engine);

  // A look without the first screen's announcements takes that caption away.
  first->set_announcements_enabled(false);
  EXPECT_CALL(engine, ClearLayer(Layer(TavLayerIndexAnnouncements, 0), 1000, 0.0, _));
  controller.SetAudienceLook(&look);
  EXPECT_EQ(controller.LookIdentificationCount(), 5u);
  testing::Mock::VerifyAndClearExpectations(&engine);

  EXPECT_CALL(engine, ClearLayer(_, 1000, 0.0, _)).Times(5);
  controller.DisableLookIdentification();
  EXPECT_EQ(controller.LookIdentificationCount(), 0u);
  EXPECT_TRUE(Handled().empty()) << Handled().front();
}

// A render group holds the render lock for a whole activation (a preroll's steps drawn): the host's
// identification calls do not wait for it, and a host asking again and again (a view refreshing its
// identification) queues no more than one drawing of each kind. What is asked for counts at once; the
// drawings show the last of it as the group lets the lock go, not on the group's thread. A call that
// waited would hang here: the group is let go only once they returned.
TEST_F(IdentificationOnMock, IdentificationDoesNotWaitForARenderGroupHeldElsewhere) {
  const auto workspace = fixtures::Workspace({Kind::Single, Kind::Single});
  controller.ApplyWorkspace(workspace);
  std::promise<void> held;
  std::promise<void> letGo;
  std::thread group([&] {
    const RenderGroup activation(controller);
    held.set_value();
    letGo.get_future().wait();
  });
  held.get_future().wait();
  EXPECT_CALL(engine, TriggerObject(_, _, _, _, _, _)).Times(0);
  EXPECT_CALL(engine, ClearLayer(_, _, _, _)).Times(0);
  for (int round = 0; round < 50; ++round) {
    controller.IdentifyScreens(1);
    controller.IdentifyLook();
    controller.DisableLookIdentification();
    controller.DisableScreenIdentification(1);
  }
  controller.IdentifyScreens(2);
  controller.IdentifyLook();
  EXPECT_EQ(controller.QueuedRenderWork(), 2u);
  EXPECT_EQ(controller.ScreenIdentificationCount(), 0u);
  EXPECT_EQ(controller.IdentificationMask(), 2u);
  testing::Mock::VerifyAndClearExpectations(&engine);

  // Once each: the screens shown for the second requester, the look's four shared captions; nothing
  // shown and taken away again.
  EXPECT_CALL(engine, TriggerObject(_, Layer(TavLayerIndexIdentification, 0), 0, _, _, _));
  EXPECT_CALL(engine, TriggerObject(_, Layer(TavLayerIndexIdentification, 1), 0, _, _, _));
  EXPECT_CALL(engine, TriggerObject(_, _, 1000, _, _, _)).Times(4);
  EXPECT_CALL(engine, ClearLayer(_, _, _, _)).Times(0);
  letGo.set_value();
  group.join();
  // A group begun now waits for the drawing under way, not for what is queued: wait for the queue.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (controller.QueuedRenderWork() > 0 && std::chrono::steady_clock::now() < patience) std::this_thread::yield();
  EXPECT_EQ(controller.QueuedRenderWork(), 0u);
  { const RenderGroup after(controller); }
  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_EQ(controller.ScreenIdentificationCount(), 2u);
  EXPECT_EQ(controller.LookIdentificationCount(), 4u);
  EXPECT_EQ(controller.IdentificationMask(), 2u);
  EXPECT_TRUE(Handled().empty()) << Handled().front();
}

TEST_F(IdentificationOnMock, OneOutputAtATimeAndOnlyAKnownOne) {
  EXPECT_EQ(controller.HideIdentificationOverlays(), 2);  // nothing identified
  EXPECT_EQ(controller.ShowIdentificationOverlay("no-such-output"), -5);
  EXPECT_EQ(controller.HideIdentificationOverlays(), 2);
  EXPECT_CALL(engine, ShowIdentificationOverlay(_)).Times(0);
}

TEST(LookCaptions, FormattedWithoutArgumentsAndOnlyForCaptionedKinds) {
  const struct {
    const char* text;
    const char* formatted;
    std::vector<std::string> reports;
  } cases[] = {
      {"Slide", "Slide", {}},
      {"100%% live", "100% live", {}},
      {"%d slides", " slides", {"Insufficient parameters given for format string"}},
      {"50%", "50", {"Invalid format string", "Insufficient parameters given for format string"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tav::test::ReportRecorder reported;
    EXPECT_EQ(FormatCaption(c.text), c.formatted);
    EXPECT_EQ(reported.Messages(), c.reports);
  }
  EXPECT_FALSE(LayerIdentificationOverlay::Caption(TavLayerIndexAnnouncementMedia).has_value());
  EXPECT_FALSE(LayerIdentificationOverlay::Caption(TavLayerIndexStage).has_value());
  EXPECT_TRUE(LayerIdentificationOverlay::Caption(TavLayerIndexMessages).has_value());
}

}  // namespace
}  // namespace rendering
