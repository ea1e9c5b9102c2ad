// The cue at a position of a presentation's playing order.
#include "presentation.pb.h"
#include "tavcore/triggering/actions/CueOrder.h"
#include "uuid.pb.h"

#include <gtest/gtest.h>

namespace tav {
namespace {

std::string Id(const std::string& tail) { return "c0000000-0000-4000-8000-0000000000" + tail; }

// Cue groups g1 (a1, a2) and g2 (a3); arrangements r1 [g1, g2], r2 [g1, x, g2], r3 [g2, g1, g2], r4 [].
bh::data::Presentation Fixture() {
  bh::data::Presentation presentation;
  for (const auto& [group, cues] : {std::pair{"b1", std::vector<const char*>{"a1", "a2"}}, {"b2", {"a3"}}}) {
    auto* entry = presentation.add_cue_groups();
    entry->mutable_group()->mutable_uuid()->set_string(Id(group));
    for (const char* cue : cues) entry->add_cue_identifiers()->set_string(Id(cue));
  }
  const std::pair<const char*, std::vector<const char*>> arrangements[] = {
      {"f1", {"b1", "b2"}}, {"f2", {"b1", "99", "b2"}}, {"f3", {"b2", "b1", "b2"}}, {"f4", {}}};
  for (const auto& [id, groups] : arrangements) {
    auto* arrangement = presentation.add_arrangements();
    arrangement->mutable_uuid()->set_string(Id(id));
    for (const char* group : groups) arrangement->add_group_identifiers()->set_string(Id(group));
  }
  return presentation;
}

TEST(CueOrderTest, PositionsFollowTheArrangementOrTheGroups) {
  struct Case {
    const char* arrangement;  // tail of the identifier; "" for none, "zz" for one that names nothing
    int32_t position;
    const char* cue;  // tail, "" for none
  };
  const Case cases[] = {
      {"f1", 0, "a1"}, {"f1", 1, "a2"}, {"f1", 2, "a3"}, {"f1", 3, ""},
      // The walk stops at a group that is not there.
      {"f2", 1, "a2"}, {"f2", 2, ""},
      // A group named twice plays twice.
      {"f3", 0, "a3"}, {"f3", 2, "a2"}, {"f3", 3, "a3"}, {"f3", 4, ""},
      {"f4", 0, ""},
      // No arrangement, or one not there: the groups as stored.
      {"", 0, "a1"}, {"", 2, "a3"}, {"", 3, ""}, {"zz", 1, "a2"}, {"", -1, ""},
  };
  const bh::data::Presentation presentation = Fixture();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arrangement) + " at " + std::to_string(c.position));
    bh::data::UUID arrangement;
    if (*c.arrangement) arrangement.set_string(Id(c.arrangement));
    const bh::data::UUID cue = CueIdentifierAtPosition(presentation, arrangement, c.position);
    EXPECT_EQ(cue.string(), *c.cue ? Id(c.cue) : "");
  }
}

}  // namespace
}  // namespace tav
