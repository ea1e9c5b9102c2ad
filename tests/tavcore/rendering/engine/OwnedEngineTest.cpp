// The controller making its own engine: the engine finds its shaders and effect definitions in the
// install folder the core hands over, which the build fills beside the engine library.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "tavcore/migration/IMigrationEffects.h"
#include "tavcore/rendering/RenderEngineController.h"

namespace {

using rendering::RenderEngineController;

constexpr const char* kDissolve = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
constexpr const char* kBlur = "42D00A6D-09A8-410B-A484-D3260246E064";

TEST(OwnedEngine, MadeFromTheCreationRecordWithTheInstallFoldersEffects) {
  const struct {
    int32_t mode;
    const char* installPath;
    bool library;  // the folder holds the engine's definitions
  } cases[] = {{0, ZEAPI_LIBRARY_DIR, true}, {2, ZEAPI_LIBRARY_DIR, true}, {0, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " in '" << c.installPath << "'");
    RenderEngineController controller;
    TavCoreInstanceCreateInfo info{};
    info.mode = c.mode;
    ASSERT_EQ(controller.OnStartup(&info, c.installPath), 0);
    ASSERT_NE(controller.Engine(), nullptr);
    tav::IMigrationEffects* effects = controller.MigrationEffects();
    ASSERT_NE(effects, nullptr);

    tav::LegacyTransition legacy;
    legacy.type = 10;
    legacy.duration = 1.0f;
    const std::optional<tav::EngineEffect> dissolve = effects->MakeTransitionEffect(legacy);
    ASSERT_EQ(dissolve.has_value(), c.library);
    const std::optional<tav::EngineEffect> blur = effects->FindAvailableEffect(kBlur);
    ASSERT_EQ(blur.has_value(), c.library);
    if (c.library) {
      EXPECT_EQ(dissolve->identifier, kDissolve);
      EXPECT_EQ(dissolve->name, "Dissolve");
      EXPECT_EQ(blur->name, "Blur");
    }
    EXPECT_EQ(controller.OnShutdown(), 0);
    EXPECT_EQ(controller.Engine(), nullptr);
    EXPECT_EQ(controller.MigrationEffects(), nullptr);
  }
}

}  // namespace
