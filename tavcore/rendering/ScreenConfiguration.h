#pragma once
// One workspace's screens as the controller installs them: the engine's records of every output,
// display and layout, and the screens that content is triggered onto. Built whole for each update
// and swapped in; readers keep the snapshot they took.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/rendering/LayerMap.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/ScreenRecords.h"
#include "zeapi/public/zeFacadeTypes.h"

namespace bh::data {
class TavimoScreen;
class TavimoWorkspace;
}  // namespace bh::data

namespace rendering {

// One installed screen as the engine observers read it.
struct InstalledScreen {
  TavUUID uuid{};
  std::string name;
  uint8_t kind = 0;  // 0 audience, 1 stage: the two kinds of screen the host configures
  std::vector<std::string> outputDeviceNames;
  zeTarget target{};  // where the screen's picture goes in the engine
  // What the live audience look enables on the screen; carried over to the next workspace.
  bool lookPresentationForeground = false;
  bool lookAnnouncements = false;
};

// The screen as the queries report it: whole pixels, never negative.
TavScreenInfo ScreenInfoOf(const InstalledScreen& screen);

struct ScreenConfiguration {
  static constexpr int32_t kMaxScreens = 64;

  ScreenLayouts layouts;
  std::vector<InstalledScreen> screens;  // the screens that were not skipped, in workspace order
  int32_t screenCount = 0;               // workspace screens looked at, skipped ones included
  int32_t stageScreenCount = 0;
  std::map<int32_t, std::vector<zeTarget>> layerTargets;  // what the engine was last told each layer shows
};

// The target of a screen placed at x on the virtual canvas.
zeTarget ScreenTarget(float x, float width, float height, const bh::data::TavimoScreen& screen);

// Screens of a type neither audience nor stage, or without physical screens, are skipped; the
// others lie side by side on the canvas, a tenth of their width apart.
ScreenConfiguration BuildScreenConfiguration(const bh::data::TavimoWorkspace& workspace);

// Empty when every size the configuration hands the engine (each screen's canvas, each output's mode
// and its part of that output, each output's piece of the canvas) fits a device whose largest texture
// side is `largest` (no limit when 0 or less); else the first that does not, with its size and the
// limit. A side that is no number or below zero is no size past the device and is not refused here.
std::string DeviceSizeRefusal(const ScreenConfiguration& configuration, int largest);

// The engine layers each of the first sixteen screens shows: audience screens the shared kinds,
// a stage screen its own stage layer.
std::map<int32_t, std::vector<zeTarget>> AssignLayerTargets(const ScreenConfiguration& configuration,
                                                            const LayerMap& layers);

}  // namespace rendering
