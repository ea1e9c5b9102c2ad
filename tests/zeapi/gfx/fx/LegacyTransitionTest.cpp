// Old transition numbers and the definitions they become.
#include <gtest/gtest.h>

#include "zeapi/public/LegacyTransition.h"

namespace {

constexpr const char* kFallback = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";

struct LegacyCase {
  int32_t number;
  const char* id;
  float direction;  // -1: no direction variable
  float duration;   // with a transition duration of 2.5
};

TEST(LegacyTransition, NumbersRangesAndDirections) {
  const LegacyCase cases[] = {
      {0, "EC52A828-AD85-4602-B70C-1DEE7C904DB6", -1, 2.5f},
      {1000, "EC52A828-AD85-4602-B70C-1DEE7C904DB6", -1, 2.5f},
      {5, "82DE5438-1851-4011-929C-D59A292D9C79", -1, 2.5f},
      {1006, "47A0842A-E064-4282-854A-27224E48D7B0", -1, 2.5f},
      {1008, "F694B97E-2C1C-4888-B6AE-0619617A16CF", -1, 2.5f},
      {9, "ADF02083-C3B8-4A47-BC9A-BA57A887C404", 4.0f, 2.5f},
      {90, kFallback, -1, 2.5f},
      {91, "ADF02083-C3B8-4A47-BC9A-BA57A887C404", 0.0f, 2.5f},
      {99, "ADF02083-C3B8-4A47-BC9A-BA57A887C404", 8.0f, 2.5f},
      {100, "928B442C-4912-42F6-B526-60921E0F0D40", 4.0f, 2.5f},
      {109, "928B442C-4912-42F6-B526-60921E0F0D40", 8.0f, 2.5f},
      {110, "7084A71F-C12C-4EEA-8D90-A2D30FB0B256", 0.0f, 2.5f},
      {117, "7084A71F-C12C-4EEA-8D90-A2D30FB0B256", 8.0f, 2.5f},
      {118, kFallback, -1, 2.5f},
      {1109, kFallback, -1, 2.5f},
      {1110, "7084A71F-C12C-4EEA-8D90-A2D30FB0B256", 0.0f, 2.5f},
      {1117, "7084A71F-C12C-4EEA-8D90-A2D30FB0B256", 8.0f, 2.5f},
      {1118, kFallback, -1, 2.5f},
      {129, kFallback, -1, 2.5f},
      {130, "B400F82E-CF9D-4700-89FD-F3889DAA06C5", 3.0f, 2.5f},
      {133, "B400F82E-CF9D-4700-89FD-F3889DAA06C5", 1.0f, 2.5f},
      {134, kFallback, -1, 2.5f},
      {199, kFallback, -1, 2.5f},
      {200, "B400F82E-CF9D-4700-89FD-F3889DAA06C5", 5.0f, 2.5f},
      {203, "B400F82E-CF9D-4700-89FD-F3889DAA06C5", 1.0f, 2.5f},
      {204, kFallback, -1, 2.5f},
      {139, kFallback, -1, 2.5f},
      {147, "3EA3BC78-9A06-480D-8E6E-3A51A47BD0D6", 8.0f, 2.5f},
      {148, kFallback, -1, 2.5f},
      {301, "01E95287-E84D-4638-9E28-18C8735ABE47", -1, 2.5f},
      {1304, "C30699D4-3249-4B51-A809-191662294ED0", -1, 2.5f},
      {1311, "F1475C78-329A-4897-B5C0-266C6433CCCC", -1, 2.5f},
      {319, kFallback, -1, 2.5f},
      {401, "2B855B65-6ABC-4F65-8198-A19A5EF97821", -1, 2.5f},
      {10, kFallback, -1, 0.0f},
      {4095, kFallback, -1, 0.0f},
      {-1, kFallback, -1, 2.5f},
      {150, kFallback, -1, 2.5f},
  };
  for (const LegacyCase& c : cases) {
    SCOPED_TRACE(c.number);
    Legacy::Transition legacy;
    legacy.transitionType = c.number;
    legacy.transitionDuration = 2.5f;
    legacy.motionDuration = 9.0f;
    const zeTransition record = legacy.ToTransition();
    EXPECT_EQ(record.renderId, c.id);
    EXPECT_FLOAT_EQ(record.duration, c.duration);
    if (c.direction < 0) {
      EXPECT_TRUE(record.variables.empty());
    } else {
      ASSERT_EQ(record.variables.size(), 1u);
      EXPECT_EQ(record.variables[0].type, 3);
      EXPECT_EQ(record.variables[0].value, (std::array<float, 4>{c.direction, 0, 0, 0}));
      EXPECT_TRUE(record.variables[0].name.empty());
    }
    EXPECT_TRUE(record.name.empty() && record.instanceUuid.empty() && record.category.empty());
  }
}

TEST(LegacyTransition, MotionIsCarried) {
  Legacy::Transition legacy;
  legacy.motionEnabled = 2;
  legacy.motionSpeed = 1.25f;
  const zeTransition record = legacy.ToTransition();
  EXPECT_TRUE(record.motionEnabled);
  EXPECT_FLOAT_EQ(record.motionSpeed, 1.25f);
  EXPECT_FALSE(Legacy::Transition().ToTransition().motionEnabled);
}

}  // namespace
