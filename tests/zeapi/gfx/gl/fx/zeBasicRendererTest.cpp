// The effect library of a renderer: which files land in which list, lookups, fallbacks and clones.
#include <gtest/gtest.h>

#include "gl/GLFixture.h"
#include "../../../base/LogCapture.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"

namespace {

class LibraryRenderer : public zeBasicRenderer {
 public:
  LibraryRenderer(const std::filesystem::path& folder, zeGLContextObj* context) {
    installPath = folder;
    device.reset(zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(folder, 64, 64, context));
  }
  zeBHFX* CreateTX(const zeTransition*) override { return nullptr; }
  zeBHFX* LoadPrivateFX(std::string_view) override { return nullptr; }
  using zeBasicRenderer::LoadAllFX;
  using zeBasicRenderer::LoadAllTX;
};

std::string Definition(const std::string& uuid, const std::string& shader, int kind, const char* extra = "") {
  return R"({"description":"d","name":")" + uuid + R"(","shaderFile":")" + shader + R"(","uuid":")" + uuid +
         R"(","type":)" + std::to_string(kind) + extra + "}";
}

using EffectLibrary = GLTest;

TEST_F(EffectLibrary, KindsExtensionsAndBadFiles) {
  tavtest::ScratchDir dir;
  dir.Write("a-effect.bhfx", Definition("E", "e", 0));
  dir.Write("b-background.bhfx", Definition("B", "b", 2));
  dir.Write("c-transition.bhfx", Definition("T", "t", 1));
  dir.Write("d-broken.bhfx", "{");
  dir.Write("CAPS.BHFX", Definition("X", "x", 0));
  std::filesystem::create_directories(dir / "folder.bhfx");
  dir.Write("e-effect-as-transition.bhtx", Definition("ET", "et", 0));
  dir.Write("f-broken.bhtx", "[]");
  LogCapture log;
  LibraryRenderer renderer(dir.path(), context->get());
  renderer.LoadAllFX();
  renderer.LoadAllTX();
  ASSERT_EQ(renderer.Effects().size(), 1u);
  EXPECT_EQ(renderer.Effects()[0]->definition->uuid, "E");
  ASSERT_EQ(renderer.BackgroundEffects().size(), 1u);
  ASSERT_EQ(renderer.Transitions().size(), 1u);
  EXPECT_EQ(renderer.Transitions()[0]->definition->uuid, "ET") << "a .bhtx file is a transition whatever its kind";
  EXPECT_EQ(log.Count(kMessageTypeError, "ZE_ASSERT void zeBasicRenderer::LoadAllFX(): Transition loaded as an effect"), 1u);
  EXPECT_EQ(log.Count(kMessageTypeError, "FX not loaded (Empty File). d-broken.bhfx"), 1u);
  EXPECT_EQ(log.Count(kMessageTypeError, "Failed to load fx f-broken.bhtx"), 1u);
}

TEST_F(EffectLibrary, LookupsFallbacksAndClones) {
  tavtest::ScratchDir dir;
  dir.Write("1.bhtx", Definition("FIRST", "dissolve", 1, R"(,"duration":2.0,"variables":[{"name":"a","label":"l",
      "description":"x","type":1,"min":[0,0,0,0],"max":[1,1,1,1],"defValue":[0,0,0,0],"value":[0.5,0,0,0]}])"));
  dir.Write("2.bhtx", Definition("SECOND", "wipe", 1));
  dir.Write("3.bhtx", Definition("THIRD", "wipe", 1));
  LibraryRenderer renderer(dir.path(), context->get());
  EXPECT_EQ(renderer.GetTX(""), nullptr) << "an empty library";
  EXPECT_EQ(renderer.GetTX("x", true), nullptr);
  renderer.LoadAllTX();
  ASSERT_EQ(renderer.Transitions().size(), 3u);
  renderer.Transitions()[0]->definition->variables[0].value[0] = 0.75f;
  renderer.Transitions()[0]->definition->program = 12;

  struct Lookup {
    const char* id;
    bool fallback;
    const char* want;  // null: no clone
    float duration;    // the definition file's
  } lookups[] = {{"", false, "FIRST", 2},         {"SECOND", false, "SECOND", 0}, {"wipe", false, "SECOND", 0},
                 {"none", false, nullptr, 0},     {"none", true, "FIRST", 2},     {"second", false, nullptr, 0}};
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.id);
    std::unique_ptr<zeBHFX> clone(renderer.GetTX(l.id, l.fallback));
    if (!l.want) {
      EXPECT_EQ(clone, nullptr);
      continue;
    }
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->definition->uuid, l.want);
    EXPECT_EQ(clone->definition->program, -1);
    EXPECT_FLOAT_EQ(clone->TransitionDuration(), l.duration) << "the clone keeps the file's duration";
    EXPECT_EQ(clone->TransitionState(), 0);
    EXPECT_FLOAT_EQ(clone->transitionProgress, 1.0f);
  }
  std::unique_ptr<zeBHFX> clone(renderer.GetTX("FIRST"));
  EXPECT_FLOAT_EQ(clone->definition->variables[0].value[0], 0.75f) << "a clone carries the current values";
  EXPECT_NE(clone->definition.get(), renderer.Transitions()[0]->definition.get());

  // Replacing frees the old clone (the address build sees a leak otherwise).
  std::unique_ptr<zeBHFX> next(renderer.Transitions()[1]->ReleaseAndClone(clone.release()));
  EXPECT_EQ(next->definition->uuid, "SECOND");

  // A folder without transition files keeps the loaded ones.
  std::filesystem::remove(dir / "1.bhtx");
  std::filesystem::remove(dir / "2.bhtx");
  std::filesystem::remove(dir / "3.bhtx");
  renderer.LoadAllTX();
  EXPECT_EQ(renderer.Transitions().size(), 3u);
}

}  // namespace
