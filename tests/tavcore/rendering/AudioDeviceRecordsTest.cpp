// The host's records of audio devices, and the engine's devices listed by kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "tavcore/rendering/DeviceRecords.h"
#include "zeapi/input/zeBaseInput.h"

namespace rendering {
namespace {

using testing::_;
using testing::Return;

std::unique_ptr<TavDeviceInfo> Record() {
  auto record = std::make_unique<TavDeviceInfo>();
  std::memset(record.get(), 0x5A, sizeof(TavDeviceInfo));
  return record;
}

TEST(AudioDeviceRecords, AnOutputsChannelsFormatsAndType) {
  _audioDeviceInfo device;
  std::strcpy(device.id, "asio:{0D0A}");
  std::strcpy(device.name, "Virtual ASIO");
  device.channelCount = 80;
  for (int c = 0; c < 64; ++c) std::snprintf(device.channelNames[c], sizeof device.channelNames[c], "Out %d", c);
  device.formatCount = 2;
  device.formats[0] = zeAudioFormat(48000, 24);
  device.formats[1] = zeAudioFormat(44100, 32);
  device.formats[1].isFloat = 2;
  struct Row {
    int kind, type;
  };
  for (const Row& row : {Row{0, 0}, Row{3, 3}, Row{4, 0}, Row{6, 0}, Row{7, 0x5A5A5A5A}}) {
    device.deviceKind = row.kind;
    auto record = Record();
    DeviceInfoFromAudioOutput(*record, device);
    EXPECT_EQ(record->deviceType, row.type) << row.kind;
    EXPECT_EQ(record->kind, 1);
    EXPECT_STREQ(record->uniqueId, "asio:{0D0A}");
    EXPECT_EQ(record->count, 64) << "80 channels are cut to the record's 64";
    EXPECT_STREQ(record->audio.channelNames[63], "Out 63");
    EXPECT_EQ(record->current, 2);
    EXPECT_EQ(record->audio.formats[0].bitsPerSample, 24);
    EXPECT_EQ(record->audio.formats[0].sampleKind, 0);
    EXPECT_EQ(record->audio.formats[1].sampleKind, -1) << "neither integer nor float";
    EXPECT_EQ(record->audio.formats[2].sampleRate, 0);
  }
}

TEST(AudioDeviceRecords, AnInputsRecordAndTheNoticeCapOfSixteenChannels) {
  zeBaseInput input(kInputWaveIn);
  input.SetUUID("mmdevice:{0.0.1.00000000}.{mic}");
  input.SetName("Microphone (Virtual Audio)");
  input.SetAudioDescription(24, zeAudioFormat(48000, 16));
  auto record = Record();
  DeviceInfoFromAudioInput(*record, &input);
  EXPECT_EQ(record->kind, 3);
  EXPECT_STREQ(record->uniqueId, "mmdevice:{0.0.1.00000000}.{mic}");
  EXPECT_STREQ(record->name, "Microphone (Virtual Audio)");
  EXPECT_EQ(record->deviceType, 0);
  EXPECT_EQ(record->count, 24);
  EXPECT_STREQ(record->audio.channelNames[15], "Channel 15");
  EXPECT_EQ(record->audio.channelNames[24][0], 0);
  EXPECT_EQ(record->current, 1);
  EXPECT_EQ(record->audio.formats[0].sampleRate, 48000);
  DeviceInfoFromAudioInput(*record, &input, 16);
  EXPECT_EQ(record->count, 16);
  EXPECT_EQ(record->audio.channelNames[16][0], 0);
  zeBaseInput ndi(kInputNDI);
  DeviceInfoFromAudioInput(*record, &ndi);
  EXPECT_EQ(record->deviceType, 5);
}

class DevicesOnMock : public ControllerOnMock {
 protected:
  void SetUp() override { Start(); }
  static void Collect(const void* device, void* user) {
    static_cast<std::vector<TavDeviceInfo>*>(user)->push_back(*static_cast<const TavDeviceInfo*>(device));
  }
  std::vector<TavDeviceInfo> seen;
};

TEST_F(DevicesOnMock, AudioInputsAndOutputsAreListedAndVideoInputsRefused) {
  zeBaseInput first(kInputWaveIn), second(kInputASIO);
  first.SetUUID("mmdevice:a");
  second.SetUUID("asio:b");
  EXPECT_CALL(engine, RefreshAudioInputs()).WillOnce(Return(3));
  EXPECT_CALL(engine, GetAudioInput(0)).WillOnce(Return(&first));
  EXPECT_CALL(engine, GetAudioInput(1)).WillOnce(Return(nullptr));
  EXPECT_CALL(engine, GetAudioInput(2)).WillOnce(Return(&second));
  EXPECT_EQ(controller.EnumerateDevices(3, &Collect, &seen), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_STREQ(seen[0].uniqueId, "mmdevice:a");
  EXPECT_STREQ(seen[1].uniqueId, "asio:b");

  seen.clear();
  EXPECT_CALL(engine, FindAudioDevices(nullptr, 0)).WillOnce(Return(2));
  EXPECT_CALL(engine, FindAudioDevices(testing::NotNull(), 2)).WillOnce([](_audioDeviceInfo* records, int) {
    std::strcpy(records[0].id, "System Setting");
    std::strcpy(records[1].id, "asio:{0D0A}");
    return 2;
  });
  EXPECT_EQ(controller.EnumerateDevices(1, &Collect, &seen), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_STREQ(seen[1].uniqueId, "asio:{0D0A}");

  seen.clear();
  EXPECT_CALL(engine, RefreshVideoOutputs()).Times(0);
  EXPECT_EQ(controller.EnumerateDevices(2, &Collect, &seen), -1);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace rendering
