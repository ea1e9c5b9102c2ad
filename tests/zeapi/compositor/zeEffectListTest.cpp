// The compositor's effect instances and lists against the shipped definitions.
#include <filesystem>
#include <memory>
#include <vector>

#include "CompositorFixture.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr const char* kBlur = "42D00A6D-09A8-410B-A484-D3260246E064";
constexpr const char* kDissolve = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
constexpr const char* kCut = "48F59F31-10EB-4F0D-9010-C14D614E8235";

zeEffect Record(const char* uuid, const char* instance = "") {
  zeEffect record;
  record.renderId = uuid;
  record.instanceUuid = instance;
  return record;
}

std::string UuidOf(const zeBHFX* fx) { return fx && fx->definition ? fx->definition->uuid : std::string(); }

TEST_F(CompositorTest, CreateFXGivesOneEntryPerRecordAndNullForUnknownOnes) {
  Make();
  const auto list = renderer->CreateFX({Record(kBlur), Record("no-such-effect"), Record(kBlur)}, 0.75f);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(UuidOf(list[0]), kBlur);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_NE(list[0], list[2]);
  EXPECT_FLOAT_EQ(list[2]->TransitionDuration(), 0.75f);
  for (zeBHFX* fx : list) delete fx;
  EXPECT_EQ(renderer->CreateFX(Record("")), nullptr);
  EXPECT_FALSE(renderer->GetAvailableEffects().empty());
  EXPECT_EQ(renderer->GetAvailableTransitions().size(), renderer->Transitions().size());
}

TEST_F(CompositorTest, CreateTXFallsBackToDissolveThenToTheFirstTransition) {
  LogCapture log;
  Make();
  struct Case {
    const char* name;
    std::optional<std::string> uuid;
    const char* want;
    float duration;
  };
  const Case cases[] = {
      {"cut by its uuid", std::string(kCut), kCut, 1.5f},
      {"no record", std::nullopt, kDissolve, 0.0f},
      {"empty uuid", std::string(), kDissolve, 0.0f},
      {"unknown uuid", std::string("nothing"), kDissolve, 0.0f},
  };
  for (const Case& c : cases) {
    zeTransition record;
    record.duration = 1.5f;
    if (c.uuid) record.renderId = *c.uuid;
    std::unique_ptr<zeBHFX> fx(renderer->CreateTX(c.uuid ? &record : nullptr, true));
    ASSERT_TRUE(fx) << c.name;
    EXPECT_EQ(UuidOf(fx.get()), c.want) << c.name;
    EXPECT_FLOAT_EQ(fx->TransitionDuration(), c.duration) << c.name;
  }
  EXPECT_EQ(log.Count("Unable to load transition"), 0);

  // A library without the dissolve: nothing, then the first transition with one message.
  tavtest::ScratchDir dir;
  std::filesystem::copy_file(std::filesystem::path(ZE_GLSL_DIR) / "Cut.bhtx", dir.path() / "Cut.bhtx");
  zeTexObjRenderer other(kRenderAPIOpenGL, true, nullptr);
  ASSERT_EQ(other.Create(1, BaseContext(), dir.path(), 64, 64, 0, true), kErrorNone);
  MakeContextCurrent(context->get());
  EXPECT_EQ(other.CreateTX(nullptr), nullptr);
  std::unique_ptr<zeBHFX> first(other.CreateTX(nullptr, true));
  EXPECT_EQ(UuidOf(first.get()), kCut);
  EXPECT_EQ(log.Count("Unable to load transition"), 1);
}

TEST_F(CompositorTest, WorkspaceEntriesOfOneInstanceEachOwnTheirOwn) {
  Make();
  renderer->SetWorkspaceFX({Record(kBlur, "one"), Record(kBlur, "one"), Record(kBlur, "two")}, 0.5f);
  ASSERT_EQ(renderer->Stage().WorkspaceEffects().size(), 3u);
  renderer->UpdateWorkspaceFX(Record(kBlur, "one"));
  const auto& list = renderer->Stage().WorkspaceEffects();
  ASSERT_TRUE(list[0] && list[1] && list[2]);
  EXPECT_NE(list[0].get(), list[1].get());
  EXPECT_TRUE(list[0]->IsSameInstance(Record(kBlur, "one")));
  // An update that matches no entry leaves the list and frees its instance (the sanitizers watch).
  renderer->UpdateWorkspaceFX(Record(kBlur, "three"));
  renderer->UpdateWorkspaceFX(Record("unknown", "one"));
  EXPECT_EQ(renderer->Stage().WorkspaceEffects().size(), 3u);
  renderer->SetInspectorFX({Record(kBlur)});
  ASSERT_EQ(renderer->Stage().InspectorEffects().size(), 1u);
  EXPECT_FLOAT_EQ(renderer->Stage().InspectorEffects()[0]->TransitionDuration(), 0.5f);
}

TEST_F(CompositorTest, AnObjectPlacedOnALayerTakesItsTargetsAndTheWorkspaceFans) {
  Make();
  renderer->Restart();
  const _displayProps display = [] {
    _displayProps d;
    std::strcpy(d.name, "D0");
    d.width = 1920, d.height = 1080;
    return d;
  }();
  renderer->SetDisplays(1, &display);
  std::vector<_screenProps> screens(20);
  for (int i = 0; i < 20; ++i) {
    std::strcpy(screens[i].name, "D0");
    screens[i].rect = {static_cast<float>(i % 5) * 384, static_cast<float>(i / 5) * 270, 384, 270};
    screens[i].workspaceRect = screens[i].rect;
  }
  renderer->SetScreens(20, screens.data(), 20);
  renderer->SetNumLayers(2);
  _targetProps target;
  target.rect = {0, 0, 960, 540};
  target.srcRect = {0, 0, 100, 100};
  target.srcSize[0] = target.srcSize[1] = 100;
  renderer->SetLayerTargets(0, {target});
  Frame();
  // Twenty screens: the workspace fans grew past their first 16.
  EXPECT_EQ(renderer->Mixer().GetWorkspaceFanCount(), 20);
  auto* object = new zeTexObj(renderer->GfxDevice());
  renderer->AddToLayerActual(0, 0, object);
  // Its targets are built when the mixer takes the next frame's value.
  EXPECT_TRUE(object->targetTextures.empty());
  Frame();
  ASSERT_EQ(object->targetTextures.size(), 1u);
  EXPECT_TRUE(object->targetTextures[0].active);
  // The target covers 2.5 x 2 screens of 384 x 270: 3 x 2 pieces.
  EXPECT_EQ(renderer->Workspace().Layer(0).targets[0].fanLists[0].numFans(), 6);
  StopWithFrames(true);
}

// The still-picture objects of the effect and transition pictures start with the engine's fade in
// their three slots, found in the library rather than fallen back to the dissolve.
TEST_F(CompositorTest, AStillPictureObjectFadesWithTheEnginesFade) {
  LogCapture log;
  Make();
  const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
  std::unique_ptr<zeTexObj> object(renderer->CreateGenericTexObj(pixels.data(), 4, 4));
  ASSERT_NE(object, nullptr);
  for (const zeBHFX* slot : {object->m_TransIn, object->m_TransOut, object->m_NoTrans}) {
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(UuidOf(slot), zeTexObj::kFadeTransition);
    EXPECT_EQ(slot->definition->name, "Fade");
  }
  EXPECT_NE(object->m_TransIn, object->m_NoTrans) << "each slot owns its own instance";
  EXPECT_EQ(log.Count("Unable to load transition"), 0);
}

}  // namespace
