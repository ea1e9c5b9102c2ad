#include "tavcore/rendering/BeamwayReceivers.h"

#include <atomic>

#include "analyticsEvent.pb.h"
#include "analyticsTriggerMedia.pb.h"
#include "input.pb.h"
#include "tavworkspace.pb.h"

namespace rendering {
namespace {

std::atomic<bool> soundSourceRecorded{false};
std::atomic<bool> videoDeviceRecorded{false};

void AddReceiver(BeamwayReceivers& receivers, const bh::data::Media_VideoDevice& device) {
  receivers.inputs.push_back({device.unique_id(), device.name()});
  receivers.passwordEnabled = receivers.passwordEnabled || device.beamway().password_enabled();
}

}  // namespace

bool IsBeamwayReceiver(const bh::data::Media_VideoDevice& device) {
  return device.type() == bh::data::Media_VideoDevice::TYPE_BEAMWAY;
}

BeamwayReceivers CollectBeamwayReceivers(const bh::data::TavimoWorkspace& workspace) {
  BeamwayReceivers receivers;
  for (const bh::data::AudioInput& input : workspace.audio_inputs())
    if (input.has_video_device() && IsBeamwayReceiver(input.video_device())) AddReceiver(receivers, input.video_device());
  for (const bh::data::VideoInput& input : workspace.videoinputs())
    if (input.has_video_device() && IsBeamwayReceiver(input.video_device())) AddReceiver(receivers, input.video_device());
  receivers.soundSource = !receivers.inputs.empty();
  for (const bh::data::VideoInput& input : workspace.videoinputs())
    if (IsBeamwayReceiver(input.video_input_device())) AddReceiver(receivers, input.video_input_device());
  return receivers;
}

std::optional<bh::analytics::Event> BeamwayConfigurationEvent(const BeamwayReceivers& receivers) {
  if (receivers.inputs.empty()) return std::nullopt;
  // The video member stands for receivers that carry sound and the audio member for those that only
  // show pictures, the other way round from their names: collected records are read that way.
  bh::analytics::Event event;
  if (receivers.soundSource) {
    if (soundSourceRecorded.exchange(true)) return std::nullopt;
    event.mutable_beamway_video_input_configured()->set_password_enabled(receivers.passwordEnabled);
  } else {
    if (videoDeviceRecorded.exchange(true)) return std::nullopt;
    event.mutable_beamway_audio_input_configured()->set_password_enabled(receivers.passwordEnabled);
  }
  return event;
}

}  // namespace rendering
