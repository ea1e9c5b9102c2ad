// The digital audio setup on the mock engine: bus routings from the device maps, solo and mute,
// the main, monitor and SDI or NDI outputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "MockBHRender.h"
#include "digitalAudio.pb.h"
#include "tavcore/rendering/DigitalAudioRouting.h"

namespace rendering {
namespace {

using testing::_;
using testing::DoAll;
using testing::NiceMock;
using testing::Return;
using testing::SetArgPointee;
using testing::StrEq;

// Device channels 0 to 3; channel c feeds the buses listed in maps[c].
bh::data::DigitalAudio_Device Device(const char* id, std::vector<std::vector<uint32_t>> maps, double level = 0.0) {
  bh::data::DigitalAudio_Device device;
  device.set_renderid(id);
  auto* routing = device.mutable_routing();
  routing->mutable_master_channel()->set_level(level);
  for (size_t c = 0; c < maps.size(); ++c) {
    routing->add_channels()->set_audio_delay(c == 0 ? 0.125 : 0.0);
    auto* map = routing->add_map();
    map->set_channel_index(static_cast<uint32_t>(c));
    for (uint32_t bus : maps[c]) map->add_mapped_indices(bus);
  }
  return device;
}

bh::data::DigitalAudio_Setup BusSetup(int buses) {
  bh::data::DigitalAudio_Setup setup;
  for (int b = 0; b < buses; ++b) setup.add_buses()->set_name("bus");
  *setup.mutable_main_output_device() = Device("main", {{0}, {1}, {0, 1}});
  *setup.mutable_monitor_device() = Device("monitor", {{1}, {0}}, -3.0);
  return setup;
}

std::vector<int> Channels(const _audioChannelRouting& routing) {
  return std::vector<int>(routing.channels, routing.channels + routing.count);
}

BusRoutings Zeroed() {
  BusRoutings out{};
  for (auto& routing : out) routing = _audioChannelRouting(0, {});
  return out;
}

TEST(BusChannelRouting, EachBusTakesTheChannelsMappedToItUnlessSilenced) {
  auto setup = BusSetup(3);
  BusRoutings out = Zeroed();
  BuildBusChannelRouting(setup, setup.main_output_device(), false, out);
  EXPECT_EQ(Channels(out[0]), (std::vector<int>{0, 2}));
  EXPECT_EQ(Channels(out[1]), (std::vector<int>{1, 2}));
  EXPECT_TRUE(Channels(out[2]).empty());
  // Bus 1 soloed: only its record is written.
  setup.mutable_buses(1)->set_solo(true);
  out = Zeroed();
  BuildBusChannelRouting(setup, setup.main_output_device(), true, out);
  EXPECT_TRUE(Channels(out[0]).empty());
  EXPECT_EQ(Channels(out[1]), (std::vector<int>{1, 2}));
  // No solo, bus 0 muted: its record stays empty.
  setup.mutable_buses(1)->set_solo(false);
  setup.mutable_buses(0)->set_muted(true);
  out = Zeroed();
  BuildBusChannelRouting(setup, setup.main_output_device(), false, out);
  EXPECT_TRUE(Channels(out[0]).empty());
  // A map entry naming a channel the routing lacks is left out.
  auto device = setup.main_output_device();
  device.mutable_routing()->add_map()->set_channel_index(9);
  device.mutable_routing()->mutable_map(3)->add_mapped_indices(1);
  out = Zeroed();
  BuildBusChannelRouting(setup, device, false, out);
  EXPECT_EQ(Channels(out[1]), (std::vector<int>{1, 2}));
}

class DigitalAudioSetupTest : public testing::Test {
 protected:
  NiceMock<MockBHRender> engine;
};

TEST_F(DigitalAudioSetupTest, MainAndMonitorOutputsGetTheirDevicesRoutingsLevelsAndFlags) {
  auto setup = BusSetup(2);
  setup.mutable_buses(1)->set_test_tone(true);
  setup.mutable_main_output_device()->mutable_routing()->mutable_channels(0)->set_mute_enable(true);
  EXPECT_CALL(engine, SetNumMappedChannels(2));
  EXPECT_CALL(engine, SetAudioDevice(StrEq("main")));
  EXPECT_CALL(engine, SetAudioDeviceCI(StrEq("monitor")));
  EXPECT_CALL(engine, UpdateOutputChannelMap(0, 2, _)).WillOnce([](int, int, const _audioChannelRouting* r) {
    EXPECT_EQ(Channels(r[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(Channels(r[1]), (std::vector<int>{1, 2}));
  });
  EXPECT_CALL(engine, SetAudioScale(0, 0.0));
  EXPECT_CALL(engine, SetAudioDelay(0, 0.125));
  EXPECT_CALL(engine, SetMuteState(0, 1, 16, _)).WillOnce([](int, int, int, const int* mute) {
    EXPECT_EQ(std::vector<int>(mute, mute + 4), (std::vector<int>{1, 0, 0, 0}));
  });
  EXPECT_CALL(engine, SetToneState(0, 1, 16, _)).WillOnce([](int, int, int, const int* tone) {
    EXPECT_EQ(std::vector<int>(tone, tone + 4), (std::vector<int>{0, 1, 1, 0})) << "bus 1 feeds channels 1 and 2";
  });
  EXPECT_CALL(engine, UpdateInspectorChannelMap(2, _)).WillOnce([](int, const _audioChannelRouting* r) {
    EXPECT_EQ(Channels(r[0]), (std::vector<int>{1}));
  });
  EXPECT_CALL(engine, SetCIAudioScale(-3.0));
  EXPECT_CALL(engine, SetCIToneState(1, 16, _)).WillOnce([](int, int, const int* tone) {
    EXPECT_EQ(std::vector<int>(tone, tone + 2), (std::vector<int>{1, 0}));
  });
  EXPECT_CALL(engine, HasSDIorNDIOutput(_)).WillOnce(Return(false));
  EXPECT_EQ(ApplyDigitalAudioSetup(engine, setup), 2);
}

TEST_F(DigitalAudioSetupTest, WithoutBusesTheDevicesLevelsAndDelaysAreStillSent) {
  bh::data::DigitalAudio_Setup setup;
  setup.mutable_main_output_device()->set_renderid("main");
  EXPECT_CALL(engine, SetNumMappedChannels(0));
  EXPECT_CALL(engine, SetAudioDevice(StrEq("main")));
  EXPECT_CALL(engine, UpdateOutputChannelMap(0, 0, _));
  EXPECT_CALL(engine, SetAudioScale(0, 0.0));
  EXPECT_CALL(engine, SetAudioDelay(0, 0.0));
  EXPECT_EQ(ApplyDigitalAudioSetup(engine, setup), 0);
}

TEST_F(DigitalAudioSetupTest, ADisabledMainOutputGetsTheLowestLevelAndMonitorOnMainsCopiesTheMain) {
  auto setup = BusSetup(2);
  setup.set_disable_main_output_device(true);
  setup.set_monitor_on_mains(true);
  setup.mutable_main_output_device()->mutable_routing()->mutable_channels(1)->set_tone_enable(true);
  EXPECT_CALL(engine, SetAudioScale(0, std::numeric_limits<double>::lowest()));
  EXPECT_CALL(engine, SetAudioDeviceCI(StrEq("main")));
  EXPECT_CALL(engine, SetCIAudioScale(std::numeric_limits<double>::lowest()));
  EXPECT_CALL(engine, UpdateInspectorChannelMap(2, _)).WillOnce([](int, const _audioChannelRouting* r) {
    EXPECT_EQ(Channels(r[0]), (std::vector<int>{0, 2}));
  });
  EXPECT_CALL(engine, SetCIToneState(1, 16, _)).WillOnce([](int, int, const int* tone) {
    EXPECT_EQ(std::vector<int>(tone, tone + 16), std::vector<int>(16, 0));
  });
  ApplyDigitalAudioSetup(engine, setup);
}

TEST_F(DigitalAudioSetupTest, TheDigitalOutputGetsEmptyRoutingsUntilEnabled) {
  auto setup = BusSetup(2);
  *setup.mutable_sdi_ndi_device() = Device("sdi", {{0}, {1}}, -6.0);
  EXPECT_CALL(engine, HasSDIorNDIOutput(_)).WillRepeatedly(DoAll(SetArgPointee<0>(3), Return(true)));
  EXPECT_CALL(engine, UpdateOutputChannelMap(0, 2, _));
  EXPECT_CALL(engine, UpdateOutputChannelMap(3, 2, _)).WillOnce([](int, int, const _audioChannelRouting* r) {
    for (int b = 0; b < 16; ++b) EXPECT_EQ(r[b].count, 0) << b;
  });
  EXPECT_CALL(engine, SetAudioScale(0, _));
  EXPECT_CALL(engine, SetAudioDelay(0, _));
  EXPECT_CALL(engine, SetAudioScale(3, -6.0));
  EXPECT_CALL(engine, SetAudioDelay(3, 0.125));
  ApplyDigitalAudioSetup(engine, setup);
  testing::Mock::VerifyAndClearExpectations(&engine);
  setup.set_enable_sdi_ndi_device(true);
  EXPECT_CALL(engine, HasSDIorNDIOutput(_)).WillRepeatedly(DoAll(SetArgPointee<0>(3), Return(true)));
  EXPECT_CALL(engine, UpdateOutputChannelMap(0, 2, _));
  EXPECT_CALL(engine, UpdateOutputChannelMap(3, 2, _)).WillOnce([](int, int, const _audioChannelRouting* r) {
    EXPECT_EQ(Channels(r[1]), (std::vector<int>{1}));
  });
  ApplyDigitalAudioSetup(engine, setup);
}

TEST_F(DigitalAudioSetupTest, ChannelsOfSixteenOrMoreSetNoFlag) {
  auto setup = BusSetup(1);
  auto* routing = setup.mutable_main_output_device()->mutable_routing();
  routing->clear_channels();
  routing->clear_map();
  for (int c = 0; c < 18; ++c) routing->add_channels()->set_mute_enable(c >= 15);
  for (int c : {15, 16, 17}) {
    auto* map = routing->add_map();
    map->set_channel_index(static_cast<uint32_t>(c));
    map->add_mapped_indices(0);
  }
  setup.mutable_buses(0)->set_test_tone(true);
  EXPECT_CALL(engine, SetMuteState(0, 1, 16, _)).WillOnce([](int, int, int, const int* mute) {
    EXPECT_EQ(mute[14], 0);
    EXPECT_EQ(mute[15], 1);
  });
  EXPECT_CALL(engine, SetToneState(0, 1, 16, _)).WillOnce([](int, int, int, const int* tone) {
    EXPECT_EQ(std::vector<int>(tone, tone + 16), [] {
      std::vector<int> only15(16, 0);
      only15[15] = 1;
      return only15;
    }());
  });
  ApplyDigitalAudioSetup(engine, setup);
}

}  // namespace
}  // namespace rendering
