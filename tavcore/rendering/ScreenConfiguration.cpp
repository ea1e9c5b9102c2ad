#include "tavcore/rendering/ScreenConfiguration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "tavcore/runtime/Uuid.h"
#include "tavscreen.pb.h"
#include "tavworkspace.pb.h"
#include "zeapi/public/zeSaturate.h"

namespace rendering {
namespace {

// Screens are a tenth of their width apart; the engine's factor is the single-precision 1.1.
constexpr float kGap = 1.1f;
constexpr int32_t kTargetScreens = 16;

double Advance(double width) { return std::floor(width * static_cast<double>(kGap)); }

// The shortest text that reads back as the side, whatever the locale ("46341", "1e+30", "inf"): as a
// float when it is one (a screen's canvas), so that 1e30 is not told as 1.0000000150474662e+30.
std::string SideText(double side) {
  char text[32];
  const float single = static_cast<float>(side);
  const bool isFloat = static_cast<double>(single) == side || std::isnan(side);
  const auto end = isFloat ? std::to_chars(text, text + sizeof text, single).ptr
                           : std::to_chars(text, text + sizeof text, side).ptr;
  return std::string(text, end);
}

// The reason `what` of width x height is refused, or empty when both sides fit; `what` is made only then.
template <typename What>
std::string PastTheDevice(const What& what, double width, double height, int largest) {
  if (!(width > largest) && !(height > largest)) return {};
  return what() + " of " + SideText(width) + " x " + SideText(height) +
         " is larger than the largest texture of the device (" + std::to_string(largest) + ")";
}

}  // namespace

TavScreenInfo ScreenInfoOf(const InstalledScreen& screen) {
  TavScreenInfo info;
  info.uuid = screen.uuid;
  info.name = screen.name;
  // A workspace's sizes are any doubles: infinite, not a number or past an int's range too.
  info.width = std::max(zeSaturatedInt32(screen.target.rect[2]), 0);
  info.height = std::max(zeSaturatedInt32(screen.target.rect[3]), 0);
  info.type = screen.kind == 1 ? 2 : 1;
  return info;
}

zeTarget ScreenTarget(float x, float width, float height, const bh::data::TavimoScreen& screen) {
  zeTarget target{};
  target.srcRect[2] = width;
  target.srcRect[3] = height;
  target.rect[0] = x;
  target.rect[2] = width;
  target.rect[3] = height;
  target.srcSize[0] = width;
  target.srcSize[1] = height;
  target.opacity = 1.0f;
  if (screen.background_color_enabled()) {
    const auto& color = screen.background_color();
    target.backgroundColor[0] = color.red();
    target.backgroundColor[1] = color.green();
    target.backgroundColor[2] = color.blue();
    target.backgroundColor[3] = color.alpha();
  }
  return target;
}

ScreenConfiguration BuildScreenConfiguration(const bh::data::TavimoWorkspace& workspace) {
  ScreenConfiguration configuration;
  configuration.screenCount = std::min(workspace.tav_screens_size(), ScreenConfiguration::kMaxScreens);
  double x = 0;
  std::map<std::string, int32_t> repeats;  // screens so far per identifier text
  for (int32_t i = 0; i < configuration.screenCount; ++i) {
    const bh::data::TavimoScreen& screen = workspace.tav_screens(i);
    const auto type = screen.screen_type();
    if (type != bh::data::TavimoScreen::SCREEN_TYPE_AUDIENCE && type != bh::data::TavimoScreen::SCREEN_TYPE_STAGE)
      continue;
    Arrangement arrangement = Arrangement::Single;
    const auto* physical = PhysicalScreens(screen, &arrangement);
    if (!physical || physical->empty()) continue;

    ScreenBuild build;
    build.screen = &screen;
    build.uuid = ScreenName(screen.uuid(), repeats[screen.uuid().string()]++);
    build.offset = static_cast<float>(x);
    const size_t firstOutput = configuration.layouts.outputs.size();
    AddWorkspaceScreen(&build, &configuration.layouts);

    const auto& first = physical->Get(0).bounds().size();
    double width = first.width(), height = first.height(), advance = 0;
    bool stage = false;
    switch (arrangement) {
      case Arrangement::Single:
        stage = type == bh::data::TavimoScreen::SCREEN_TYPE_STAGE;
        advance = Advance(width);
        break;
      case Arrangement::Combined: {
        const auto& combined = screen.arrangement_combined();
        width = combined.columns() * first.width();
        height = combined.rows() * first.height();
        advance = Advance(combined.columns() * first.width());
        break;
      }
      case Arrangement::EdgeBlend: {
        const auto& last = physical->Get(physical->size() - 1).bounds();
        width = std::round(last.origin().x() + last.size().width());
        advance = Advance(physical->size() * first.width());
        break;
      }
    }
    if (type == bh::data::TavimoScreen::SCREEN_TYPE_STAGE) ++configuration.stageScreenCount;

    InstalledScreen& entry = configuration.screens.emplace_back();
    entry.uuid = build.uuid;
    entry.name = screen.name();
    entry.kind = stage ? 1 : 0;
    for (size_t o = firstOutput; o < configuration.layouts.outputs.size(); ++o)
      entry.outputDeviceNames.push_back(configuration.layouts.outputs[o].name);
    entry.target = ScreenTarget(static_cast<float>(x), static_cast<float>(width), static_cast<float>(height), screen);
    x += advance;
  }
  return configuration;
}

std::string DeviceSizeRefusal(const ScreenConfiguration& configuration, int largest) {
  if (largest <= 0) return {};
  std::string refusal;
  const auto check = [&](const auto& what, double width, double height) {
    if (refusal.empty()) refusal = PastTheDevice(what, width, height, largest);
  };
  for (const InstalledScreen& screen : configuration.screens) {
    check([&] { return "the canvas of screen \"" + screen.name + "\""; }, screen.target.rect[2],
          screen.target.rect[3]);
  }
  const ScreenLayouts& layouts = configuration.layouts;
  for (const DisplayRecord& display : layouts.displays) {
    // The mode's sides are unsigned in the workspace: a negative one was past 2^31.
    check([&] { return "the mode of output \"" + display.renderId + "\""; },
          static_cast<uint32_t>(display.width), static_cast<uint32_t>(display.height));
  }
  for (const ScreenLayout& layout : layouts.layouts) {
    check(
        [&] {
          return "the part of output \"" + layout.renderId + "\" that screen \"" + layout.name + "\" shows";
        },
        layout.outputRect[2], layout.outputRect[3]);
    check([&] { return "the piece of the canvas output \"" + layout.renderId + "\" shows"; },
          layout.canvasRect[2], layout.canvasRect[3]);
  }
  return refusal;
}

std::map<int32_t, std::vector<zeTarget>> AssignLayerTargets(const ScreenConfiguration& configuration,
                                                            const LayerMap& layers) {
  static constexpr TavLayerIndex kAudienceKinds[] = {
      TavLayerIndexLiveVideo,    TavLayerIndexMedia, TavLayerIndexPresentation, TavLayerIndexAnnouncementMedia,
      TavLayerIndexAnnouncements, TavLayerIndexProps, TavLayerIndexMessages};
  std::map<int32_t, std::vector<zeTarget>> targets;
  const size_t count = std::min<size_t>(configuration.screens.size(), kTargetScreens);
  for (size_t i = 0; i < count; ++i) {
    const InstalledScreen& screen = configuration.screens[i];
    if (screen.kind == 0) {
      for (const TavLayerIndex kind : kAudienceKinds)
        if (const auto layer = layers.EngineLayerFor(kind)) targets[*layer].push_back(screen.target);
      continue;
    }
    for (const auto& [layer, entry] : layers.Entries()) {
      if (entry.kind == TavLayerIndexStage && entry.screen == screen.uuid) {
        targets[layer].push_back(screen.target);
        break;
      }
    }
  }
  return targets;
}

}  // namespace rendering
