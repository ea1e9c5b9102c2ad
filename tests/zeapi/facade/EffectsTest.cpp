// Transition instances and the effect listing of a started facade, from the resource folder's
// definitions.
#include <gtest/gtest.h>

#include <memory>

#include "FacadeFixture.h"
#include "zeapi/public/LegacyTransition.h"

namespace {

constexpr const char* kDissolve = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
constexpr const char* kCut = "48F59F31-10EB-4F0D-9010-C14D614E8235";
constexpr const char* kBlur = "42D00A6D-09A8-410B-A484-D3260246E064";

TEST_F(FacadeTest, MakesTransitionsByIdentifierWithTheRecordsTiming) {
  Make();
  zeTransition dissolve;
  dissolve.renderId = kDissolve;
  // Before the compositor loads its library nothing can be made.
  EXPECT_EQ(facade->MakeTX(dissolve), nullptr);
  EXPECT_TRUE(facade->GetAvailableEffects().empty());
  ASSERT_EQ(facade->Startup(), kErrorNone);

  const std::string first = facade->Renderer()->Transitions().at(0)->ToPublicTransition().renderId;
  const struct {
    const char* id;
    const char* made;  // null: nothing made
  } cases[] = {{kDissolve, kDissolve}, {kCut, kCut}, {"", first.c_str()}, {kBlur, nullptr},
               {"AB29D07B-E9E2-4E0A-93BD-AD3EA58120FB", nullptr}};
  for (const auto& c : cases) {
    zeTransition record;
    record.renderId = c.id;
    record.duration = 2.5f;
    record.motionEnabled = true;
    record.motionSpeed = 0.75f;
    std::unique_ptr<zeBHFX> fx(facade->MakeTX(record));
    if (!c.made) {
      EXPECT_EQ(fx, nullptr) << c.id;
      continue;
    }
    ASSERT_NE(fx, nullptr) << c.id;
    const zeTransition made = fx->ToPublicTransition();
    EXPECT_EQ(made.renderId, c.made);
    EXPECT_EQ(made.duration, 2.5f);
    EXPECT_TRUE(made.motionEnabled);
    EXPECT_EQ(made.motionSpeed, 0.75f);
  }

  // Legacy number 10 is the dissolve, and keeps no time of its own.
  Legacy::Transition legacy;
  legacy.transitionType = 10;
  legacy.transitionDuration = 3.0f;
  std::unique_ptr<zeBHFX> fx(facade->MakeTX(legacy.ToTransition()));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->ToPublicTransition().renderId, kDissolve);
  EXPECT_EQ(fx->TransitionDuration(), 0.0f);
  // The definition's texts stay where the record has none; a record's own name wins.
  const std::unique_ptr<zeBHFX> library(facade->Renderer()->GetTX(kDissolve));
  const zeTransition listed = library->ToPublicTransition();
  ASSERT_FALSE(listed.name.empty());
  EXPECT_EQ(fx->ToPublicTransition().name, listed.name);
  EXPECT_EQ(fx->ToPublicTransition().description, listed.description);
  EXPECT_EQ(fx->ToPublicTransition().category, listed.category);
  zeTransition named;
  named.renderId = kDissolve;
  named.name = "Soft";
  EXPECT_EQ(std::unique_ptr<zeBHFX>(facade->MakeTX(named))->ToPublicTransition().name, "Soft");
}

TEST_F(FacadeTest, ListsTheLoadedEffectsWithTheirVariables) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  const std::vector<zeEffect> effects = facade->GetAvailableEffects();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].renderId, kBlur);
  EXPECT_EQ(effects[0].name, "Blur");
  EXPECT_EQ(effects[0].category, "Blur");
  EXPECT_TRUE(effects[0].instanceUuid.empty());
  ASSERT_EQ(effects[0].variables.size(), 1u);
  EXPECT_EQ(effects[0].variables[0].name, "radius");
  EXPECT_EQ(effects[0].variables[0].max[0], 64.0f);
  EXPECT_EQ(effects[0].variables[0].defValue[0], 4.0f);
}

}  // namespace
