#pragma once
// The screen-mirroring receivers a workspace configures as inputs, and the one usage event their
// configuration records (each of its two kinds once per process).
#include <optional>
#include <vector>

#include "zeapi/public/IBHRender.h"

namespace bh::analytics {
class Event;
}  // namespace bh::analytics
namespace bh::data {
class Media_VideoDevice;
class TavimoWorkspace;
}  // namespace bh::data

namespace rendering {

bool IsBeamwayReceiver(const bh::data::Media_VideoDevice& device);

struct BeamwayReceivers {
  // Audio inputs' sources, then video inputs' alternate sound, then video inputs' devices; a device
  // found twice is listed twice.
  std::vector<IBHRender::BeamwayInput> inputs;
  bool passwordEnabled = false;
  bool soundSource = false;  // one of the first two groups contributed
};

BeamwayReceivers CollectBeamwayReceivers(const bh::data::TavimoWorkspace& workspace);

// None for no receivers and for a kind this process already recorded.
std::optional<bh::analytics::Event> BeamwayConfigurationEvent(const BeamwayReceivers& receivers);

}  // namespace rendering
