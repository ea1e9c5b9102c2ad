#include "tavcore/rendering/DigitalAudioRouting.h"

#include <algorithm>
#include <limits>

#include "digitalAudio.pb.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

namespace {

using Flags = std::array<int, 16>;

bool AnyChannelSolo(const bh::data::DigitalAudio_Device& device) {
  const auto& channels = device.routing().channels();
  return std::any_of(channels.begin(), channels.end(), [](const auto& c) { return c.solo_enable(); });
}

BusRoutings Routings(const bh::data::DigitalAudio_Setup& setup, const bh::data::DigitalAudio_Device& device,
                     bool anySolo) {
  BusRoutings routings{};
  for (auto& routing : routings) routing = _audioChannelRouting(0, {});
  BuildBusChannelRouting(setup, device, anySolo, routings);
  return routings;
}

// Channel flags of the device, then of the buses over the channels they feed; channels of 16 or
// more have no flag.
void ChannelFlags(const bh::data::DigitalAudio_Setup& setup, const bh::data::DigitalAudio_Device& device,
                  const BusRoutings& routings, Flags& mute, Flags& tone) {
  mute.fill(0);
  tone.fill(0);
  const auto& channels = device.routing().channels();
  for (int i = 0; i < std::min(channels.size(), 16); ++i) {
    mute[static_cast<size_t>(i)] = channels.Get(i).mute_enable() ? 1 : 0;
    tone[static_cast<size_t>(i)] = channels.Get(i).tone_enable() ? 1 : 0;
  }
  for (int b = 0; b < std::min(setup.buses_size(), 16); ++b) {
    const _audioChannelRouting& routing = routings[static_cast<size_t>(b)];
    for (int k = 0; k < std::min(routing.count, 16); ++k) {
      const int channel = routing.channels[k];
      if (channel < 0 || channel >= 16) continue;
      if (setup.buses(b).muted()) mute[static_cast<size_t>(channel)] = 1;
      if (setup.buses(b).test_tone()) tone[static_cast<size_t>(channel)] = 1;
    }
  }
}

double FirstDelay(const bh::data::DigitalAudio_Device& device) {
  return device.routing().channels_size() > 0 ? device.routing().channels(0).audio_delay() : 0.0;
}

}  // namespace

void BuildBusChannelRouting(const bh::data::DigitalAudio_Setup& setup, const bh::data::DigitalAudio_Device& device,
                            bool anySolo, BusRoutings& out) {
  const auto& routing = device.routing();
  for (int bus = 0; bus < std::min(setup.buses_size(), 16); ++bus) {
    const auto& settings = setup.buses(bus);
    if (!settings.solo() && (anySolo || settings.muted())) continue;
    _audioChannelRouting& record = out[static_cast<size_t>(bus)];
    record.count = 0;
    for (const auto& map : routing.map()) {
      if (map.channel_index() >= static_cast<uint32_t>(routing.channels_size())) continue;
      const auto& mapped = map.mapped_indices();
      if (std::find(mapped.begin(), mapped.end(), static_cast<uint32_t>(bus)) == mapped.end()) continue;
      if (record.count < 64) record.channels[record.count++] = static_cast<int32_t>(map.channel_index());
    }
  }
}

int ApplyDigitalAudioSetup(IBHRender& engine, const bh::data::DigitalAudio_Setup& setup) {
  const int buses = setup.buses_size();
  engine.SetNumMappedChannels(buses);
  const auto& main = setup.main_output_device();
  const auto& monitor = setup.monitor_device();
  engine.SetAudioDevice(main.renderid().c_str());
  engine.SetAudioDeviceCI(setup.monitor_on_mains() ? main.renderid().c_str() : monitor.renderid().c_str());
  const auto& all = setup.buses();
  const bool busSolo = std::any_of(all.begin(), all.end(), [](const auto& bus) { return bus.solo(); });

  const BusRoutings mainRoutings = Routings(setup, main, busSolo || AnyChannelSolo(main));
  engine.UpdateOutputChannelMap(0, buses, mainRoutings.data());
  const double mainLevel = setup.disable_main_output_device() ? std::numeric_limits<double>::lowest()
                                                              : main.routing().master_channel().level();
  engine.SetAudioScale(0, mainLevel);
  engine.SetAudioDelay(0, FirstDelay(main));
  Flags mute, tone;
  ChannelFlags(setup, main, mainRoutings, mute, tone);
  engine.SetMuteState(0, 1, 16, mute.data());
  engine.SetToneState(0, 1, 16, tone.data());

  if (setup.monitor_on_mains()) {
    engine.UpdateInspectorChannelMap(buses, mainRoutings.data());
    engine.SetCIAudioScale(mainLevel);
    mute.fill(0);
    tone.fill(0);
  } else {
    const BusRoutings monitorRoutings = Routings(setup, monitor, busSolo);
    engine.UpdateInspectorChannelMap(buses, monitorRoutings.data());
    ChannelFlags(setup, monitor, monitorRoutings, mute, tone);
    engine.SetCIAudioScale(monitor.routing().master_channel().level());
  }
  engine.SetCIMuteState(1, 16, mute.data());
  engine.SetCIToneState(1, 16, tone.data());

  int slot = -1;
  if (engine.HasSDIorNDIOutput(&slot)) {
    const auto& digital = setup.sdi_ndi_device();
    BusRoutings routings{};
    for (auto& routing : routings) routing = _audioChannelRouting(0, {});
    if (setup.enable_sdi_ndi_device()) routings = Routings(setup, digital, busSolo || AnyChannelSolo(digital));
    engine.UpdateOutputChannelMap(slot, buses, routings.data());
    ChannelFlags(setup, digital, routings, mute, tone);
    engine.SetMuteState(slot, 1, 16, mute.data());
    engine.SetToneState(slot, 1, 16, tone.data());
    engine.SetAudioScale(slot, digital.routing().master_channel().level());
    engine.SetAudioDelay(slot, FirstDelay(digital));
  }
  return buses;
}

}  // namespace rendering
