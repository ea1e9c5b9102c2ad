#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../base/LogCapture.h"
#include "platform/audio/AudioEndpoints.h"
#include "zeapi/afx/zeAudioOutDeviceWaveOut.h"
#include "zeapi/afx/zeWinAudioDeviceUtils.h"

namespace eps = tavplatform::audio;

namespace {

class DeviceListTest : public testing::Test {
 protected:
  void SetUp() override {
    eps::AudioEndpoints::Instance().Reset();
    eps::AudioEndpoints::Instance().Clear(eps::Flow::kRender);
  }
  void TearDown() override { eps::AudioEndpoints::Instance().Reset(); }

  static void Add(const std::string& id, const std::string& name, const std::string& product, int channels = 2,
                  eps::Flow flow = eps::Flow::kRender) {
    eps::DeviceSpec spec;
    spec.flow = flow;
    spec.endpointId = id;
    spec.friendlyName = name;
    spec.productName = product;
    spec.channels = channels;
    eps::AudioEndpoints::Instance().Add(spec);
  }

  static std::vector<std::string> Listed() {
    std::vector<std::string> listed;
    zeWinAudioDeviceUtils::EnumerateWaveOutDevices([&](const std::string& key, const std::string& name,
                                                       const WAVEOUTCAPSW& caps) {
      listed.push_back(key + "|" + name + "|" + std::to_string(caps.wChannels));
    });
    return listed;
  }
};

}  // namespace

TEST_F(DeviceListTest, WaveDevicesAreKeyedByTheirEndpointInIndexOrder) {
  Add("{0.0.0.00000000}.{AAAA}", "Speakers (USB)", "Speakers (USB)", 2);
  Add("{0.0.0.00000000}.{BBBB}", "Headphones", "Headphones", 8);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"mmdevice:{0.0.0.00000000}.{aaaa}|Speakers (USB)|2",
                                                "mmdevice:{0.0.0.00000000}.{bbbb}|Headphones|8"}));
  EXPECT_EQ(zeWinAudioDeviceUtils::GetWaveOutDeviceCount(), 2);
  EXPECT_EQ(zeWinAudioDeviceUtils::GetWaveInDeviceCount(), 1) << "the default capture endpoint";
}

TEST_F(DeviceListTest, EndpointsWhoseIdentifiersDifferInCaseShareAKeyAndTheFirstNameWins) {
  Add("{ABC}", "First", "Product");
  eps::DeviceSpec shadow;
  shadow.endpointId = "{abc}";
  shadow.friendlyName = "Second";
  shadow.hasWaveDevice = false;
  eps::AudioEndpoints::Instance().Add(shadow);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"mmdevice:{abc}|First|2"}));
}

TEST_F(DeviceListTest, AFailedEnumerationCountsNothingButLookupsStillWork) {
  LogCapture log;
  Add("{AAAA}", "Speakers", "Realtek Speakers");
  eps::AudioEndpoints::Instance().FailEnumeration(static_cast<int32_t>(0x80040154));
  EXPECT_EQ(zeWinAudioDeviceUtils::GetWaveOutDeviceCount(), 0);
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(log.Count(1, "EnumAudioEndpoints failed (Unknown error 0x80040154)"), 2u);
  int index = -1;
  WAVEOUTCAPSW caps;
  EXPECT_TRUE(zeWinAudioDeviceUtils::FindWaveOutDevice("mmdevice:{aaaa}", &index, &caps));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(caps.wChannels, 2);
  index = -1;
  EXPECT_TRUE(zeWinAudioDeviceUtils::FindWaveOutDevice("REALTEK speakers", &index, nullptr));
  EXPECT_EQ(index, 0);
  _audioDeviceInfo records[4];
  EXPECT_EQ(zeAudioOutDeviceWaveOut::FindDevices(nullptr, 0), 1);
  EXPECT_EQ(zeAudioOutDeviceWaveOut::FindDevices(records, 4), 1);
  EXPECT_STREQ(records[0].id, "System Setting");
}

TEST_F(DeviceListTest, AnUnpluggedDeviceIsFoundAgainAtItsNewIndex) {
  Add("{AAAA}", "One", "One");
  Add("{BBBB}", "Two", "Two");
  Add("{CCCC}", "Three", "Three");
  int index = -1;
  ASSERT_TRUE(zeWinAudioDeviceUtils::FindWaveOutDevice("mmdevice:{aaaa}", &index, nullptr));
  EXPECT_EQ(index, 0);
  eps::AudioEndpoints::Instance().Unplug(eps::Flow::kRender, "{AAAA}");
  index = 7;
  EXPECT_FALSE(zeWinAudioDeviceUtils::FindWaveOutDevice("mmdevice:{aaaa}", &index, nullptr));
  EXPECT_EQ(index, 7) << "nothing written";
  eps::AudioEndpoints::Instance().Replug(eps::Flow::kRender, "{AAAA}");
  ASSERT_TRUE(zeWinAudioDeviceUtils::FindWaveOutDevice("mmdevice:{aaaa}", &index, nullptr));
  EXPECT_EQ(index, 2);
}

TEST_F(DeviceListTest, ProductNamesMatchOverThirtyOneUnitsIgnoringCase) {
  const std::string longName = "A Very Long Product Name Of Thirty Five";
  Add("", "", "");  // a device without an instance identifier or a product name
  Add("{LONG}", "Long", longName);
  int index = -1;
  EXPECT_TRUE(zeWinAudioDeviceUtils::FindWaveOutDevice(longName.c_str(), &index, nullptr));
  EXPECT_EQ(index, 1);
  const std::string first31 = "a very long product name of thi";
  ASSERT_EQ(first31.size(), 31u);
  EXPECT_TRUE(zeWinAudioDeviceUtils::FindWaveOutDevice((first31 + "XYZ").c_str(), &index, nullptr));
  EXPECT_FALSE(zeWinAudioDeviceUtils::FindWaveOutDevice(first31.substr(0, 30).c_str(), &index, nullptr));
  EXPECT_TRUE(zeWinAudioDeviceUtils::FindWaveOutDevice("", &index, nullptr));
  EXPECT_EQ(index, 0) << "the empty identifier finds the empty product name";
  EXPECT_EQ(Listed().size(), 1u) << "a device that cannot tell its instance is never listed";
}

TEST_F(DeviceListTest, TheDeviceListStartsWithTheSystemSetting) {
  Add("{AAAA}", "One", "One", 2);
  Add("{BBBB}", std::string(140, 'n'), "Two", 6);
  Add("{CCCC}", "Three", "Three", 4);
  ASSERT_EQ(zeAudioOutDeviceWaveOut::FindDevices(nullptr, 0), 4);
  _audioDeviceInfo records[4];
  ASSERT_EQ(zeAudioOutDeviceWaveOut::FindDevices(records, 4), 4);
  EXPECT_STREQ(records[0].id, "System Setting");
  EXPECT_STREQ(records[0].name, "System Setting");
  EXPECT_EQ(records[0].channelCount, 2);
  EXPECT_STREQ(records[2].id, "mmdevice:{bbbb}");
  EXPECT_EQ(std::string(records[2].name), std::string(127, 'n'));
  EXPECT_EQ(records[2].channelCount, 6);
  for (const auto& record : records) {
    EXPECT_EQ(record.deviceKind, 2);
    EXPECT_EQ(record.formatCount, 1);
    EXPECT_EQ(record.formats[0].sampleRate, 48000);
    EXPECT_EQ(record.formats[0].bitsPerSample, 16);
  }
  // An array sized before a device arrived is never overrun.
  Add("{DDDD}", "Four", "Four");
  _audioDeviceInfo small[4];
  EXPECT_EQ(zeAudioOutDeviceWaveOut::FindDevices(small, 4), 4);
}
