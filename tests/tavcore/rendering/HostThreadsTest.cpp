// Host threads asking for previews, screens and output windows while the trigger loop applies
// workspaces and looks and triggers slides and test patterns, all on one controller over a mocked
// engine. The thread sanitizer build runs it for races and lock-order inversions; here every answer
// a host thread gets must belong to some whole configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AdoptedMock.h"
#include "WorkspaceFixtures.h"
#include "tavcore/runtime/Uuid.h"
#include "testPattern.pb.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {
namespace {

using fixtures::Kind;
using testing::_;
using testing::Return;

constexpr int kLoopRounds = 40;
constexpr int kHostThreads = 2;

class HostThreadsOnMock : public ControllerOnMock {
 protected:
  void SetUp() override {
    // Set before any thread runs: the mock's defaults are not changed while it is called.
    ON_CALL(engine, Stop()).WillByDefault([this] { running = false; });
    ON_CALL(engine, Restart()).WillByDefault([this] { running = true; });
    ON_CALL(engine, IsRunning()).WillByDefault([this] { return running.load(); });
    ON_CALL(engine, CreateRenderView(_)).WillByDefault(Return(&view));
    ON_CALL(engine, CreateSlide(_, _, _)).WillByDefault(Return(reinterpret_cast<zeTexObj*>(0x10)));
    ON_CALL(engine, TriggerSlide(_, _, _, _, _, _)).WillByDefault(Return(0));
    ON_CALL(engine, GPUMeetsMinimumRequirements()).WillByDefault(Return(true));
    Start();
    controller.SetStartWait([](const std::function<bool()>& started) { return started(); });
    ASSERT_TRUE(tav::uuid::FromString(fixtures::ScreenId(0), &first));
    ASSERT_TRUE(tav::uuid::FromString(fixtures::ScreenId(7), &stale));
  }

  // What the trigger loop does, round after round: screens come and go around the first one.
  void Loop() {
    const std::vector<Kind> workspaces[] = {
        {Kind::Single}, {Kind::Single, Kind::Stage}, {Kind::Single, Kind::Single}};
    bh::data::TavAudienceLook look;
    look.add_screen_looks()->mutable_tav_screen_uuid()->set_string(fixtures::ScreenId(0));
    bh::data::Slide message;
    message.mutable_uuid()->set_string("0b6c3e1a-4d1f-4c8e-9b3a-000000000001");
    const zeCOLOR black{0, 0, 0, 1};
    for (int round = 0; round < kLoopRounds; ++round) {
      controller.ApplyWorkspace(fixtures::Workspace(workspaces[round % 3]));
      controller.SetAudienceLook(&look);
      // A slide for the first screen by its UUID, and one whose UUID went stale, found by name.
      for (const TavUUID* screen : {&first, &stale}) {
        auto slide = controller.CreateSlide(message, TavLayerIndexPresentation, screen, "Screen 0");
        if (!slide) continue;
        controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
        slide->CreateEngineObject({});
        RenderGroup group(controller);
        controller.TriggerSlide(slide.get(), std::nullopt, nullptr, &black, false);
        controller.ClearSlide(slide.get(), std::nullopt);
      }
      auto pattern = controller.CreateTestPattern(first, {});
      if (pattern) {
        RenderGroup group(controller);
        controller.TriggerTestPattern(pattern.get(), nullptr);
        controller.ClearTestPattern(pattern.get());
      }
      controller.ClearLayer(TavLayerIndexPresentation);
    }
  }

  // What a host thread does until the loop is done: the first screen is in every workspace, so
  // every query about it answers, and always with its own size.
  void Host(const std::atomic<bool>& done) {
    uint8_t picture[16]{};
    do {
      controller.RenderPreview(0, picture, 2, 2);
      if (void* own = controller.CreateRenderView(0, picture, nullptr)) controller.DestroyRenderView(own);
      const int32_t screens = controller.GetScreenCount();
      if (screens < 1 || screens > 2) wrong.fetch_add(1);
      TavScreenInfo info;
      if (!controller.GetScreenInfo(0, &info) || info.width != 1920 || info.type != 1) wrong.fetch_add(1);
      if (!controller.FindScreenInfo(first, "", &info) || info.name != "Screen 0") wrong.fetch_add(1);
      int outputs = 0;
      controller.EnumerateScreenOutputs(info, [&](const std::string&, const TavRect&, double) { ++outputs; });
      if (outputs != 1) wrong.fetch_add(1);
      zeTarget target{};
      const auto found = controller.GetScreenTarget(first, "Screen 1", &target);
      if (!found || !(*found == first) || target.rect[2] != 1920.0f) wrong.fetch_add(1);
      if (controller.CreateOutputWindow(first) != 0) wrong.fetch_add(1);
      controller.OutputWindowClosed(&view);
      controller.SetSidebarPreviewScreenID(first);
      controller.ShowOutputs(1);
      controller.HideOutputs(1);
      if (controller.GpuMeetsMinRequirement() != std::optional<bool>(true)) wrong.fetch_add(1);
      rounds.fetch_add(1);
    } while (!done.load());
  }

  std::atomic<bool> running{false};
  int view = 0;  // the engine's render views, all one here
  TavUUID first{}, stale{};
  std::atomic<int> wrong{0};
  std::atomic<int> rounds{0};
};

TEST_F(HostThreadsOnMock, PreviewsQueriesAndWindowsBesideWorkspacesAndTriggers) {
  controller.ApplyWorkspace(fixtures::Workspace({Kind::Single}));
  std::atomic<bool> done{false};
  std::vector<std::thread> hosts;
  for (int i = 0; i < kHostThreads; ++i) hosts.emplace_back([&] { Host(done); });
  std::thread loop([&] { Loop(); });
  loop.join();
  done = true;
  for (auto& host : hosts) host.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(rounds.load(), kHostThreads);
  // Usage events have no manager to go to here.
  std::vector<std::string> unexpected = Handled();
  std::erase_if(unexpected, [](const std::string& text) { return text.rfind("AnalyticManager", 0) == 0; });
  EXPECT_EQ(unexpected, std::vector<std::string>{});
}

}  // namespace
}  // namespace rendering
