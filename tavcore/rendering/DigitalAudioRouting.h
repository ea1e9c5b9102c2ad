#pragma once
// The workspace's digital audio setup as the engine's audio output state: which device channels each
// bus feeds (one routing record per bus) and the mute, tone, level and delay of the main, monitor
// and SDI or NDI outputs.
#include <array>

#include "zeapi/public/zeAudioTypes.h"

class IBHRender;

namespace bh::data {
class DigitalAudio_Device;
class DigitalAudio_Setup;
}  // namespace bh::data

namespace rendering {

using BusRoutings = std::array<_audioChannelRouting, 16>;

// Writes the record of every bus (below 16) that plays: soloed, or neither muted nor under another's
// solo; a silenced bus keeps the record the caller gave.
void BuildBusChannelRouting(const bh::data::DigitalAudio_Setup& setup, const bh::data::DigitalAudio_Device& device,
                            bool anySolo, BusRoutings& out);
// Sends the whole setup to the engine; the bus count.
int ApplyDigitalAudioSetup(IBHRender& engine, const bh::data::DigitalAudio_Setup& setup);

}  // namespace rendering
