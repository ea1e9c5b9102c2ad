#pragma once
// The usage event of a media action: prepared by the kind of its media when the action is made,
// completed with the live input's mode and recorded each time it executes.
#include <cstdint>
#include <optional>

namespace bh::analytics {
class Event;
}  // namespace bh::analytics
namespace bh::data {
class Action_MediaType;
class Cue;
class Media;
}  // namespace bh::data

namespace tav::triggering {

// None for web content and media without a kind. layer is the media's layer, foreground as the
// action says.
std::optional<bh::analytics::Event> MediaActionEvent(const bh::data::Action_MediaType& action,
                                                     const bh::data::Cue* cue, bool foreground);
// A live input's event takes the input's current mode (all zero without one).
void SetVideoInputMode(bh::analytics::Event& event, int32_t width, int32_t height, double frameRate,
                       int32_t audioChannels);
// A live video that shows or sounds a screen-mirroring receiver: its own device, else its sound
// device among the configured audio inputs, else the configured video input it selects.
std::optional<bh::analytics::Event> BeamwayTriggerEvent(const bh::data::Media& media);

}  // namespace tav::triggering
