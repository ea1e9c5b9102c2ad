// What the engine tells of an output it hands out: the core reads outputs only through this record.
#include <gtest/gtest.h>

#include <string>

#include "zeapi/base/zeEnums.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/public/zeEngine.h"

namespace {

// An output of a given kind as a device finder sets it up.
class DescribedKindOfOutput : public zeBaseOutput {
 public:
  explicit DescribedKindOfOutput(int32_t kind) { outputType_ = kind; }
  void SetDeviceIndex(int32_t index) { deviceIndex_ = index; }
};

TEST(OutputDescription, EveryModeAndTheOutputsKindNamesPlaceAndKeying) {
  DescribedKindOfOutput output(kOutputTypeDisplay);
  EXPECT_EQ(zeDescribeOutput(&output).deviceIndex, -1) << "no finder made it";
  output.SetMonitorGeometry(1920, -40, 1280, 720, true);
  const zeOutputDescription modeless = zeDescribeOutput(&output);
  EXPECT_EQ(modeless.width, 1280);
  EXPECT_EQ(modeless.height, 720);
  for (int i = 0; i < 200; ++i)
    output.AddMode(640 + i, 480, 50.0f, i == 7 ? kFieldUpperFirst : kFieldProgressive);
  output.SetMode(7);
  output.SetName("Projector");
  output.SetUUID("4f6b2a10-0000-4000-8000-000000000001");
  output.manufacturerName = "Maker";
  output.modelName = "Model 7";
  output.supportedKeyModes = {{1, 1}, {3, 1}, {2, 1}, {2, 0}};
  output.SetDeviceIndex(3);
  output.SetAvailable(true);

  const zeOutputDescription described = zeDescribeOutput(&output);
  EXPECT_EQ(described.uuid, "4f6b2a10-0000-4000-8000-000000000001");
  EXPECT_EQ(described.name, "Projector");
  EXPECT_EQ(described.manufacturer, "Maker");
  EXPECT_EQ(described.modelName, "Model 7");
  EXPECT_EQ(described.type, kOutputTypeDisplay);
  ASSERT_EQ(described.modes.size(), 200u) << "all of them: the core cuts them to its record's room";
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(described.modes[i].width, 640 + i);
    EXPECT_EQ(described.modes[i].name, output.GetMode(i)->name);
  }
  EXPECT_EQ(described.modes[7].fieldDominance, kFieldUpperFirst);
  EXPECT_EQ(described.currentMode, 7);
  EXPECT_TRUE(described.primary);
  EXPECT_TRUE(described.available);
  EXPECT_FALSE(described.active);
  EXPECT_EQ(described.windowX, 1920);
  EXPECT_EQ(described.windowY, -40);
  EXPECT_EQ(described.width, 647) << "the current mode's size once it has modes";
  EXPECT_EQ(described.height, 480);
  EXPECT_EQ(described.deviceIndex, 3);
  EXPECT_EQ(described.keyModes, output.supportedKeyModes);
}

TEST(OutputDescription, NoOutputIsAnEmptyRecord) {
  const zeOutputDescription described = zeDescribeOutput(nullptr);
  EXPECT_TRUE(described.name.empty());
  EXPECT_TRUE(described.modes.empty());
  EXPECT_EQ(described.deviceIndex, -1);
  EXPECT_FALSE(described.available);
}

}  // namespace
