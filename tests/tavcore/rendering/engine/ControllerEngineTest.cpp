// The controller adopting a real engine facade (OpenGL on llvmpipe, the resource folder's
// definitions): the effects a legacy document migration asks of it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "presentation.pb.h"
#include "tavcore/migration/IMigrationEffects.h"
#include "tavcore/migration/MigrateDocument.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/support/LogRecorder.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/gfx/fx/zeBHFX.h"

namespace {

constexpr const char* kDissolve = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
constexpr const char* kBlur = "42D00A6D-09A8-410B-A484-D3260246E064";

class ControllerOnEngine : public testing::Test {
 protected:
  void SetUp() override {
    zeRenderCreateOptions options;
    options.installPath = ZE_GLSL_DIR;
    options.blendGroups = false;
    engine = std::make_unique<zeBHRender>(options);
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;
    info.engineObject = engine.get();
    ASSERT_EQ(controller.OnStartup(&info, ""), 0);
  }
  void TearDown() override {
    EXPECT_EQ(controller.OnShutdown(), 0);
    engine.reset();
  }

  rendering::RenderEngineController controller;
  std::unique_ptr<zeBHRender> engine;
};

TEST_F(ControllerOnEngine, LegacyTransitionNumbersAndEffectIdentifiersComeFromTheLibrary) {
  tav::IMigrationEffects* effects = controller.MigrationEffects();
  ASSERT_NE(effects, nullptr);
  const struct {
    int32_t type;
    const char* made;  // null: the library has no such transition
  } cases[] = {{10, kDissolve}, {4095, kDissolve}, {-1, kDissolve}, {1, nullptr}, {0, nullptr}};
  for (const auto& c : cases) {
    tav::LegacyTransition legacy;
    legacy.type = c.type;
    legacy.duration = 2.0f;
    legacy.motionEnabled = 1;
    legacy.motionSpeed = 0.5f;
    const std::optional<tav::EngineEffect> made = effects->MakeTransitionEffect(legacy);
    ASSERT_EQ(made.has_value(), c.made != nullptr) << c.type;
    if (made) {
      EXPECT_EQ(made->identifier, c.made) << c.type;
    }
  }

  const std::optional<tav::EngineEffect> blur = effects->FindAvailableEffect(kBlur);
  ASSERT_TRUE(blur.has_value());
  EXPECT_EQ(blur->name, "Blur");
  ASSERT_EQ(blur->variables.size(), 1u);
  EXPECT_EQ(blur->variables[0].name, "radius");
  EXPECT_EQ(blur->variables[0].secondName, "Radius");
  EXPECT_EQ(blur->variables[0].kind, tav::EngineEffectVariable::kFloat);
  EXPECT_EQ(blur->variables[0].maximum[0], 64.0f);
  // Byte for byte: another case is another identifier.
  EXPECT_FALSE(effects->FindAvailableEffect("42d00a6d-09a8-410b-a484-d3260246e064").has_value());
  EXPECT_FALSE(controller.FindAvailableEffect("").has_value());
}

TEST_F(ControllerOnEngine, ASlideTransitionOfTypeTenMigratesToTheDissolve) {
  tavtest::ScratchDir dir;
  const auto input =
      dir.Write("Song.xml",
                "<?xml version=\"1.0\"?>\n<RVPresentationDocument width=\"1920\" height=\"1080\">\n"
                "  <array bhXMLIvarName=\"groups\">\n    <BHSlideGrouping name=\"Verse\">\n"
                "      <array bhXMLIvarName=\"slides\">\n"
                "        <BHDisplaySlide UUID=\"22222222-0000-4000-8000-000000000001\" label=\"One\">\n"
                "          <BHTransition transitionType=\"10\" transitionDuration=\"2\" motionEnabled=\"0\" "
                "motionDuration=\"1\" motionSpeed=\"0\"/>\n"
                "        </BHDisplaySlide>\n      </array>\n    </BHSlideGrouping>\n  </array>\n"
                "</RVPresentationDocument>");
  const auto output = dir / "Song.pro";
  tav::migration::MigrationContext context;
  context.effects = controller.MigrationEffects();
  tav::test::LogRecorder log;
  ASSERT_EQ(tav::MigrateDocument(input.c_str(), output.c_str(), 0, context, reinterpret_cast<tav::MessageLog*>(1)),
            0);
  std::ifstream in(output, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  bh::data::Presentation document;
  ASSERT_TRUE(document.ParseFromString(bytes.str()));
  ASSERT_GE(document.cues_size(), 1);
  ASSERT_GE(document.cues(0).actions_size(), 1);
  const bh::data::Transition& transition = document.cues(0).actions(0).slide().presentation().transition();
  EXPECT_EQ(transition.effect().render_id(), kDissolve);
  EXPECT_EQ(transition.duration(), 2.0);
  EXPECT_FALSE(log.Contains("Render controller not configured"));
}

TEST(ControllerWithoutEngine, OffersNoEffectsAndAnAdoptionWithoutAnEngineStartsNothing) {
  rendering::RenderEngineController controller;
  EXPECT_EQ(controller.MigrationEffects(), nullptr);
  EXPECT_EQ(controller.MakeTransitionEffect(zeTransition{}), nullptr);
  TavCoreInstanceCreateInfo info{};
  info.mode = 3;
  EXPECT_EQ(controller.OnStartup(&info, ""), 1);
  EXPECT_EQ(controller.MigrationEffects(), nullptr);
  EXPECT_EQ(controller.OnShutdown(), 0);
}

}  // namespace
