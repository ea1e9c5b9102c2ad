#pragma once
// A controller started on a mocked engine the way a host that hands its engine over starts it,
// and the layer map it builds before any workspace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MockBHRender.h"
#include "tavcore/rendering/RenderEngineController.h"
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
