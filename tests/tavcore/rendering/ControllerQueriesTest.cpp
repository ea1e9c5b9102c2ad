#include <gtest/gtest.h>

#include "clearGroups.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Uuid.h"

namespace rendering {
namespace {

TEST(ControllerQueriesTest, ClearGroupByUuidThenName) {
  RenderEngineController controller;
  bh::data::ClearGroupsDocument document;
  auto add = [&](const std::string& uuid, const std::string& name) {
    auto* group = document.add_groups();
    group->mutable_uuid()->set_string(uuid);
    group->set_name(name);
  };
  const std::string a = "6f1f2a44-2b53-4c0e-9a55-111111111111", b = "6f1f2a44-2b53-4c0e-9a55-222222222222";
  add("not a uuid", "Broken");
  add(a, "Lights");
  add(b, "");
  add("", "Lights");
  ASSERT_EQ(controller.UpdateClearGroups(document), 0);
  TavUUID ua{}, ub{}, other{};
  tav::uuid::FromString(a, &ua);
  tav::uuid::FromString(b, &ub);
  tav::uuid::FromString("6f1f2a44-2b53-4c0e-9a55-333333333333", &other);
  struct Case {
    TavUUID uuid;
    std::string name;
    std::string expectedUuid;  // of the group found; empty: a default group
  };
  for (const Case& c : {Case{ua, "", a}, Case{ub, "Lights", b}, Case{other, "Lights", a}, Case{other, "", b},
                        Case{other, "Nothing", ""}}) {
    EXPECT_EQ(controller.FindClearGroup(c.uuid, c.name).uuid().string(), c.expectedUuid) << c.name;
  }
}

TEST(ControllerQueriesTest, RenderGroupTakesItsTimeOnceAndNests) {
  RenderEngineController controller;
  EXPECT_EQ(controller.BeginRenderGroup(5.0), 1);
  EXPECT_EQ(controller.BeginRenderGroup(9.0), 2);
  EXPECT_DOUBLE_EQ(controller.GroupRenderTime(), 5.0);
  controller.EndRenderGroup();
  EXPECT_DOUBLE_EQ(controller.GroupRenderTime(), 5.0);
  controller.EndRenderGroup();
  { RenderGroup group(controller); }
  // No engine: its clock stands at 0.
  EXPECT_DOUBLE_EQ(controller.GroupRenderTime(), 0.032);
}

TEST(ControllerQueriesTest, BuildOfNoSlideIsRefused) {
  RenderEngineController controller;
  int32_t current = 7;
  EXPECT_FALSE(controller.TriggerBuild(nullptr, 1, &current));
  EXPECT_EQ(current, 7);
}

}  // namespace
}  // namespace rendering
