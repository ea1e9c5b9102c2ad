#pragma once
// A controller started on a mocked engine the way a host that hands its engine over starts it,
// and the layer map it builds before any workspace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MockBHRender.h"
#include "tavcore/rendering/RenderEngineController.h"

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
