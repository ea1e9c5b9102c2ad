#pragma once
// A controller started on a mocked engine the way a host that hands its engine over starts it,
// and the layer map it builds before any workspace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MockBHRender.h"
#include "input.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/support/ReportRecorder.h"

inline void StartOnMock(rendering::RenderEngineController& controller, testing::NiceMock<MockBHRender>& engine) {
  TavCoreInstanceCreateInfo info{};
  info.mode = 3;
  info.engineObject = &engine;
  ON_CALL(engine, Startup()).WillByDefault(testing::Return(kErrorNone));
  ASSERT_EQ(controller.OnStartup(&info, "/opt/engine"), 0);
}

inline rendering::LayerMap LayersWithoutScreens() {
  rendering::LayerMap map;
  map.Build({});
  return map;
}

// The host's list of video inputs: one input (slot 0) for a device "cam-1", or none.
inline void ListOneVideoInput(bool listed = true) {
  std::vector<bh::data::VideoInput> inputs;
  if (listed) {
    bh::data::VideoInput& input = inputs.emplace_back();
    input.mutable_uuid()->set_string("5d2e7b61-3c8f-4e1a-8b72-00000000d0a1");
    input.mutable_video_input_device()->set_unique_id("cam-1");
  }
  auto& store = DocumentStateStore::Instance().video_inputs;
  store.Set(std::move(inputs));
  store.changed.WaitForPendingRaise();
}

// A controller on a mocked engine with every handled report kept. Fixtures set the engine's
// defaults up, then Start.
class ControllerOnMock : public testing::Test {
 protected:
  void Start() { StartOnMock(controller, engine); }
  void TearDown() override { controller.OnShutdown(); }
  std::vector<std::string> Handled() const { return reports.Messages(); }

  // Declared first: it outlives the controller and whatever the controller reports on shutdown.
  tav::test::ReportRecorder reports;
  testing::NiceMock<MockBHRender> engine;
  rendering::RenderEngineController controller;
};
