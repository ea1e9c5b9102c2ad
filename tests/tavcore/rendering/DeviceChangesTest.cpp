// A video input's device record, and device changes told to the host's callbacks: at once to the first
// callback of their kind, or kept until one registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "tavcore/rendering/DeviceRecords.h"
#include "tavcore/runtime/HostDoor.h"
#include "zeapi/input/zeBaseInput.h"

namespace rendering {
namespace {

using testing::_;

std::unique_ptr<TavDeviceInfo> Record5A() {
  auto record = std::make_unique<TavDeviceInfo>();
  std::memset(record.get(), 0x5A, sizeof(TavDeviceInfo));
  return record;
}

zeIOMode Mode(int32_t width, int32_t height, float rate, zeIOFieldDominance dominance) {
  zeIOMode mode;
  mode.width = width;
  mode.height = height;
  mode.frameRate = rate;
  mode.fieldDominance = dominance;
  return mode;
}

TEST(VideoInputRecords, KindModesFlagsAndSound) {
  const struct {
    inputDeviceType kind;
    int32_t type;
  } kinds[] = {{kInputDirectShowVideo, 0}, {static_cast<inputDeviceType>(2), 2}, {static_cast<inputDeviceType>(3), 2},
               {static_cast<inputDeviceType>(5), 4}, {kInputNDI, 3}, {kInputAirPlay, 6}};
  for (const auto& row : kinds) {
    zeBaseInput input(row.kind);
    input.SetUUID("/dev/video90");
    input.SetName("Test Camera");
    const zeIOMode hd = Mode(1920, 1080, 30.0f, kFieldProgressive), sd = Mode(720, 576, 25.0f, kFieldUpperFirst);
    input.AddMode(&hd);
    input.AddMode(&sd);
    input.SetMode(1);
    input.SetAvailable(true);
    auto record = Record5A();
    DeviceInfoFromVideoInput(*record, &input);
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(record->kind, 2);
    EXPECT_EQ(record->deviceType, row.type);
    EXPECT_STREQ(record->uniqueId, "/dev/video90");
    EXPECT_STREQ(record->name, "Test Camera");
    EXPECT_STREQ(record->video.displayName, "Test Camera");
    EXPECT_EQ(record->video.vendor[0], 0);
    EXPECT_EQ(record->video.serial[0], 0);
    EXPECT_EQ(record->count, 2);
    EXPECT_EQ(record->current, 1);
    EXPECT_EQ(record->video.modes[0].width, 1920);
    EXPECT_EQ(record->video.modes[1].interlaced, 1);
    EXPECT_EQ(record->video.modes[2].width, 0) << "entries after the filled ones are zero";
    EXPECT_EQ(record->video.modes[127].frameRate, 0.0f);
    EXPECT_EQ(record->video.input.available, 1);
    EXPECT_EQ(record->video.input.signal, 1);
    EXPECT_EQ(record->video.input.detectsFormat, 0);
    EXPECT_EQ(record->video.input.alpha, input.SupportsAlpha() ? 1 : 0);
    EXPECT_EQ(record->video.input.hasAudio, 0);
    EXPECT_EQ(record->video.input.channelCount, 0);
    EXPECT_EQ(record->video.input.formatCount, 0);
    EXPECT_EQ(record->video.input.formats[0].sampleRate, 0x5A5A5A5A) << "a silent input leaves its sound's areas";
    EXPECT_EQ(record->video.input.channelNames[0][0], 0x5A);
  }

  zeBaseInput sounding(kInputDirectShowVideo);
  sounding.SetAudioDescription(80, zeAudioFormat(48000, 16));
  auto record = Record5A();
  DeviceInfoFromVideoInput(*record, &sounding);
  EXPECT_EQ(record->count, 0);
  EXPECT_EQ(record->video.modes[0].width, 0);
  EXPECT_EQ(record->video.input.hasAudio, 1);
  EXPECT_EQ(record->video.input.channelCount, 64) << "80 channels are cut to the record's 64";
  EXPECT_STREQ(record->video.input.channelNames[15], "Channel 15");
  EXPECT_EQ(record->video.input.formatCount, 1);
  EXPECT_EQ(record->video.input.formats[0].sampleRate, 48000);
  EXPECT_EQ(record->video.input.formats[0].bitsPerSample, 16);
  EXPECT_EQ(record->video.input.formats[1].sampleRate, 0);
}

struct Heard {
  std::string callback;
  std::string id;
  int32_t kind;
  int32_t code;
  int32_t count;
};

class DeviceChangesOnMock : public ControllerOnMock {
 protected:
  void SetUp() override {
    ON_CALL(engine, AddConfigurationChangeObserver(_, _))
        .WillByDefault([this](const void* self, zeConfigurationChangeCallback callback) {
          observerSelf = self;
          observer = callback;
        });
    Start();
    ASSERT_NE(observer, nullptr);
  }
  void Change(zeDeviceType kind, void* device, uint32_t flags) {
    observer(observerSelf, kind, device, static_cast<zeDeviceChangeFlags>(flags));
  }
  template <int N>
  static void Hear(const void* device, int32_t code, void* user) {
    const auto* record = static_cast<const TavDeviceInfo*>(device);
    static_cast<std::vector<Heard>*>(user)->push_back(
        {"cb" + std::to_string(N), record->uniqueId, record->kind, code, record->count});
  }
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const Heard& h : heard) ids.push_back(h.callback + " " + h.id + " " + std::to_string(h.code));
    return ids;
  }

  const void* observerSelf = nullptr;
  zeConfigurationChangeCallback observer = nullptr;
  std::vector<Heard> heard;
};

TEST_F(DeviceChangesOnMock, ChangesWaitForACallbackOfTheirKindAndGoToTheFirstOnly) {
  zeBaseInput camera(kInputDirectShowVideo), other(kInputDirectShowVideo), microphone(kInputWaveIn);
  camera.SetUUID("/dev/video90");
  other.SetUUID("/dev/video91");
  microphone.SetUUID("mmdevice:mic");
  microphone.SetAudioDescription(24, zeAudioFormat(48000, 16));
  Change(kDeviceTypeVideoInput, &camera, 0x10);
  Change(kDeviceTypeAudioInput, &microphone, 0);
  Change(kDeviceTypeVideoInput, &other, 0x20);
  Change(kDeviceTypeVideoInput, nullptr, 0x10);
  EXPECT_TRUE(heard.empty());

  EXPECT_EQ(controller.AddDeviceChangedCallback(7, &Hear<7>, &heard), 0);
  EXPECT_EQ(controller.AddDeviceChangedCallback(0, &Hear<0>, &heard), 0);
  EXPECT_TRUE(heard.empty()) << "kind 7 and kind 0 have nothing pending";
  EXPECT_EQ(controller.AddDeviceChangedCallback(2, &Hear<1>, &heard), 0);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"cb1 /dev/video90 0", "cb1 /dev/video91 1"}))
      << "in arrival order, the null device dropped, the audio input still kept";
  EXPECT_EQ(heard[0].kind, 2);
  EXPECT_EQ(controller.AddDeviceChangedCallback(2, &Hear<1>, &heard), 1);
  EXPECT_EQ(controller.AddDeviceChangedCallback(2, &Hear<2>, &heard), 0);
  EXPECT_EQ(heard.size(), 2u) << "delivered changes are not kept";

  heard.clear();
  Change(kDeviceTypeVideoInput, &camera, 0x04);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"cb1 /dev/video90 2"})) << "only the first callback of a kind";

  heard.clear();
  EXPECT_EQ(controller.AddDeviceChangedCallback(3, &Hear<3>, &heard), 0);
  ASSERT_EQ(Ids(), (std::vector<std::string>{"cb3 mmdevice:mic 2"}));
  EXPECT_EQ(heard[0].count, 16) << "a notice reports at most 16 channels";

  heard.clear();
  EXPECT_EQ(controller.RemoveDeviceChangedCallback(2, &Hear<1>, &heard), 0);
  Change(kDeviceTypeVideoInput, &other, 0x30);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"cb2 /dev/video91 0"})) << "arrival wins over removal";
}

// A device callback belongs to the host that registered it: once that host's door is closed (its
// instance destroyed), a change the engine still reports reaches it no more, even while another
// host's door is the current one.
TEST_F(DeviceChangesOnMock, ACallbackIsCalledThroughTheDoorOfTheHostThatRegisteredIt) {
  zeBaseInput camera(kInputDirectShowVideo);
  camera.SetUUID("/dev/video92");
  tav::HostDoor registering, newer;
  {
    const tav::HostDoorBinding bound(&registering);
    EXPECT_EQ(controller.AddDeviceChangedCallback(2, &Hear<1>, &heard), 0);
  }
  Change(kDeviceTypeVideoInput, &camera, 0x10);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"cb1 /dev/video92 0"}));
  heard.clear();
  registering.Close();
  const tav::HostDoorBinding current(&newer);
  Change(kDeviceTypeVideoInput, &camera, 0x04);
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace rendering
