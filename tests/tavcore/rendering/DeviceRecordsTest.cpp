// The device records the host reads: a video output's modes, kind, place and keying, and one mode
// entry's interlacing with the reports the host hears for the doubtful ones.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/rendering/DeviceRecords.h"
#include "tavcore/support/ReportRecorder.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/public/zeEngine.h"

namespace rendering {
namespace {

// An output of a given engine kind as the engine describes it (what a device finder set up).
zeOutputDescription OutputOfKind(int32_t kind) {
  zeOutputDescription output;
  output.type = kind;
  return output;
}

std::unique_ptr<TavDeviceInfo> Filled(uint8_t byte) {
  auto record = std::make_unique<TavDeviceInfo>();
  std::memset(record.get(), byte, sizeof(TavDeviceInfo));
  return record;
}

bool AllBytes(const void* from, size_t count, uint8_t byte) {
  const auto* bytes = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != byte) return false;
  return true;
}

TEST(DeviceRecords, ModesUpToTheRecordsRoomAndZerosAfterThem) {
  for (const int modes : {3, 127, 128, 129, 200}) {
    SCOPED_TRACE(modes);
    zeOutputDescription output = OutputOfKind(2);
    for (int i = 0; i < modes; ++i) {
      zeIOMode mode;
      mode.width = 640 + i;
      mode.height = 480;
      mode.frameRate = 50.0f;
      mode.fieldDominance = kFieldProgressive;
      mode.name = std::to_string(640 + i) + "x480p50";
      output.modes.push_back(mode);
    }
    auto record = Filled(0xAB);
    DeviceInfoFromOutputDescription(*record, output);
    const int filled = std::min(modes, 128);
    EXPECT_EQ(record->count, filled);
    EXPECT_EQ(record->video.modes[filled - 1].width, 640 + filled - 1);
    EXPECT_EQ(std::string(record->video.modes[0].name), output.modes[0].name.substr(0, 63));
    EXPECT_TRUE(AllBytes(&record->video.modes[filled], sizeof(TavDeviceModeInfo) * (128 - filled), 0));
  }
}

TEST(DeviceRecords, AnOutputsKindNamesPlaceAndKeying) {
  const struct {
    int32_t kind, type;
  } kinds[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 2}, {7, 0}, {9, 0}};
  for (const auto& k : kinds) {
    auto record = Filled(0xAB);
    DeviceInfoFromOutputDescription(*record, OutputOfKind(k.kind));
    EXPECT_EQ(record->deviceType, k.type) << k.kind;
    EXPECT_EQ(record->video.output.further, -1) << "no finder made it";
  }
  zeOutputDescription output = OutputOfKind(1);
  output.name = "Projector";
  output.uuid = "4f6b2a10-0000-4000-8000-000000000001";
  output.manufacturer = "Maker";
  output.modelName = "Model 7";
  output.windowX = 1920, output.windowY = -40, output.width = 1280, output.height = 720,
  output.primary = true;
  output.keyModes = {{1, 1}, {3, 1}, {2, 1}, {2, 0}};
  output.deviceIndex = 3;
  auto record = Filled(0xAB);
  DeviceInfoFromOutputDescription(*record, output);
  EXPECT_EQ(record->kind, 0);
  EXPECT_STREQ(record->uniqueId, "4f6b2a10-0000-4000-8000-000000000001");
  EXPECT_STREQ(record->name, "Projector");
  EXPECT_STREQ(record->video.displayName, "Projector");
  EXPECT_STREQ(record->video.vendor, "Maker");
  EXPECT_STREQ(record->video.model, "Model 7");
  EXPECT_STREQ(record->video.serial, "");
  EXPECT_TRUE(AllBytes(record->name + 9, sizeof record->name - 9, 0)) << "the rest of a text field is zero";
  const TavVideoOutputTail& tail = record->video.output;
  EXPECT_EQ(tail.primary, 1);
  EXPECT_FLOAT_EQ(tail.left, 1920);
  EXPECT_FLOAT_EQ(tail.top, -40);
  EXPECT_FLOAT_EQ(tail.width, 1280);
  EXPECT_FLOAT_EQ(tail.height, 720);
  EXPECT_EQ(tail.further, 3);
  EXPECT_EQ(tail.capabilityOne, 1);
  EXPECT_EQ(tail.capabilityThree, 1);
  EXPECT_EQ(tail.internalKeying, 1);
  EXPECT_EQ(tail.externalKeying, 1);

  output.keyModes = {{1, 1}, {1, 0}};  // a later pair overwrites
  DeviceInfoFromOutputDescription(*record, output);
  EXPECT_EQ(tail.capabilityOne, 0);
  output.keyModes.clear();
  DeviceInfoFromOutputDescription(*record, output);
  EXPECT_EQ(tail.capabilityOne + tail.capabilityThree + tail.internalKeying + tail.externalKeying, 0);
}

// A video output's record is made from what the engine (here a describer of stand-ins) says of it.
zeOutputDescription DescribeTheProjector(zeBaseOutput*) {
  zeOutputDescription output = OutputOfKind(4);
  output.name = "Card projector";
  return output;
}

TEST(DeviceRecords, AVideoOutputsRecordIsItsDescriptions) {
  const OutputDescriber engines = SetOutputDescriber(&DescribeTheProjector);
  auto record = Filled(0xAB);
  int standIn = 0;
  DeviceInfoFromVideoOutput(*record, reinterpret_cast<zeBaseOutput*>(&standIn));
  SetOutputDescriber(nullptr);
  EXPECT_EQ(SetOutputDescriber(nullptr), engines) << "null puts the engine's back";
  EXPECT_STREQ(record->name, "Card projector");
  EXPECT_EQ(record->deviceType, 3);
}

TEST(DeviceRecords, InterlacingOfAModeAndTheDoubtfulOnesReported) {
  const struct {
    int32_t dominance;
    int32_t interlaced;  // 7: left as the entry held it
    std::vector<std::string> reports;
  } cases[] = {
      {-1, 0, {"Unknown field dominance\u2026\u00a0will default to non-interlaced"}},
      {0, 0, {}},
      {1, 1, {}},
      {2, 1, {}},
      {3, 7, {}},
      {4, 0, {"Assuming segmented frame works with progressive render path\u2026 test and confirm assumption or "
              "report to engine dev"}},
      {5, 7, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dominance);
    tav::test::ReportRecorder reports;
    zeIOMode mode;
    mode.width = 1920;
    mode.height = 1080;
    mode.frameRate = 59.94f;
    mode.fieldDominance = static_cast<zeIOFieldDominance>(c.dominance);
    mode.name = "1080 mode";
    TavDeviceModeInfo entry{};
    entry.interlaced = 7;
    ModeInfoFromMode(&entry, &mode);
    EXPECT_EQ(entry.interlaced, c.interlaced);
    EXPECT_EQ(entry.width, 1920);
    EXPECT_FLOAT_EQ(entry.frameRate, 59.94f);
    EXPECT_STREQ(entry.name, "1080 mode");
    EXPECT_EQ(reports.Messages(), c.reports);
  }
}

TEST(DeviceRecords, AModeNameIsCutToItsField) {
  zeIOMode mode;
  mode.fieldDominance = kFieldProgressive;
  const std::string seventy(70, 'm');
  mode.name = seventy;
  TavDeviceModeInfo entry{};
  ModeInfoFromMode(&entry, &mode);
  EXPECT_EQ(std::string(entry.name, sizeof entry.name), seventy.substr(0, 64));
  ModeInfoFromMode(nullptr, &mode);  // nothing to fill
  entry.width = 5;
  ModeInfoFromMode(&entry, nullptr);
  EXPECT_EQ(entry.width, 5);
}

}  // namespace
}  // namespace rendering
