// NDI outputs made by the facade: the names they are made under, how they are found, and what a
// sender that cannot be made leaves behind.
#include "FacadeFixture.h"
#include "platform/ndi/NdiRuntime.h"
#include "zeapi/devices/ndi/zeNDIHelper.h"
#include "zeapi/devices/ndi/zeNDIOutput.h"

namespace {

class NDIOutputsTest : public FacadeTest {};

zeIOMode HalfHd() {
  zeIOMode mode;
  mode.width = 960;
  mode.height = 540;
  mode.frameRate = 30.0f;
  mode.fieldDominance = kFieldProgressive;
  return mode;
}

TEST_F(NDIOutputsTest, ATakenNameGetsTheNextNumberAndOutputsAreFoundByNameWithoutCase) {
  Make();
  EXPECT_EQ(log.Count("Using NDI virtual runtime"), 1);
  struct Case {
    const char* asked;
    const char* uuid;
    const char* name;
    const char* expectedUuid;
  };
  const Case cases[] = {
      {"Stage", nullptr, "Stage", "ndi:Stage"},
      {"stage", "made-2", "stage 1", "made-2"},
      {"Stage", nullptr, "Stage 2", "ndi:Stage 2"},
  };
  std::vector<zeBaseOutput*> made;
  for (const Case& c : cases) {
    zeBaseOutput* output = facade->CreateNDI(c.asked, HalfHd(), c.uuid);
    ASSERT_NE(output, nullptr) << c.asked;
    EXPECT_EQ(output->GetName(), c.name);
    EXPECT_EQ(output->GetUUID(), c.expectedUuid);
    EXPECT_EQ(output->GetOutputType(), kOutputTypeNDI);
    EXPECT_NE(tavplatform::ndi::FindSender(c.name), nullptr) << c.name;
    made.push_back(output);
  }
  EXPECT_EQ(log.Count("Found an existing NDI Stage"), 1);
  EXPECT_EQ(log.Count("Found an existing NDI stage"), 1);
  EXPECT_EQ(log.Count("Creating NDI stage 1"), 1);
  EXPECT_EQ(facade->GetAllNDIDeviceNames(), (std::vector<std::string>{"Stage", "stage 1", "Stage 2"}));
  EXPECT_EQ(facade->GetNDIOutput("STAGE 2"), made[2]);
  EXPECT_EQ(facade->GetNDIOutput("Booth"), nullptr);
  EXPECT_EQ(facade->GetOutput("made-2"), made[1]);
  // A sender the runtime cannot make leaves no output behind.
  tavplatform::ndi::SetSenderCreationFails(true);
  EXPECT_EQ(facade->CreateNDI("Booth", HalfHd(), nullptr), nullptr);
  tavplatform::ndi::SetSenderCreationFails(false);
  EXPECT_EQ(facade->GetAllNDIDeviceNames().size(), 3u);
  // Outputs never placed are not in the video output list: the facade leaves them to their maker.
  Destroy();
  for (zeBaseOutput* output : made) delete output;
}

}  // namespace

namespace {

// The engine's NDI source search takes the creation options' settings and the host's later ones.
TEST_F(NDIOutputsTest, TheSourceSearchTakesTheFinderSettings) {
  Make();
  EXPECT_EQ(facade->NDIFind(), nullptr);
  ASSERT_EQ(facade->Startup(), kErrorNone);
  ASSERT_NE(facade->NDIFind(), nullptr);
  EXPECT_TRUE(facade->NDIFind()->GetSettings().showLocalSources);
  facade->UpdateNDIFinderSettings(false, "Stage,Booth", "10.0.0.5");
  const zeNDIHelper::FindInstance::Settings settings = facade->NDIFind()->GetSettings();
  EXPECT_FALSE(settings.showLocalSources);
  EXPECT_EQ(settings.groups, "Stage,Booth");
  EXPECT_EQ(settings.extraIPs, "10.0.0.5");
}

}  // namespace
