#include "tavcore/runtime/JsonHelpers.h"

#include <gtest/gtest.h>

#include "tavcore/runtime/Uuid.h"

namespace tav {
namespace {

TEST(JsonHelpers, WritesCompactText) {
  rapidjson::Document d;
  d.SetObject();
  d.AddMember("a", 1, d.GetAllocator());
  d.AddMember("b", "x", d.GetAllocator());
  EXPECT_EQ(JsonToString(d), R"({"a":1,"b":"x"})");
}

TEST(JsonHelpers, ParseRejectsWhatTheDefaultFlagsReject) {
  rapidjson::Document d;
  for (const char* bad : {"", "{} {}", "[1,]", "{\"a\":NaN}", "// c\n{}"}) EXPECT_FALSE(JsonParse(bad, d)) << bad;
  EXPECT_TRUE(JsonParse(" {\"a\":1}  ", d));
}

TEST(JsonHelpers, ParseRefusesNestingPastTheLimitWithItsReason) {
  const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string text;
    bool parsed;
  };
  const Case cases[] = {{nested(kJsonDepthLimit - 1), true},
                        {nested(kJsonDepthLimit), true},
                        {nested(kJsonDepthLimit + 1), false},
                        {"[\"" + std::string(kJsonDepthLimit + 1, '[') + "\"]", true},  // brackets in a string
                        {std::string(3'000'000, '['), false}};                         // would exhaust a stack
  for (const Case& c : cases) {
    rapidjson::Document d;
    std::string why;
    EXPECT_EQ(JsonParse(c.text, d, &why), c.parsed) << c.text.size();
    if (!c.parsed) {
      EXPECT_EQ(why, "nested deeper than 512 levels");
      EXPECT_TRUE(d.IsNull());
    }
  }
  rapidjson::Document d;
  std::string why;
  EXPECT_FALSE(JsonParse("[1,]", d, &why));
  EXPECT_NE(why.find("at offset 3"), std::string::npos) << why;
}

TEST(JsonHelpers, GettersCheckKindsAndReadTheFirstMember) {
  rapidjson::Document d;
  ASSERT_TRUE(JsonParse(R"({"i":5,"i":6,"f":5.0,"e":1e3,"big":4294967295,"neg":-1,"fl":2.5,
      "t":"true","b":false,"s":"text","u":"01234567-89AB-CDEF-0123-456789ABCDEF","bad":"nope"})", d));
  int i = 0;
  unsigned u = 0;
  float f = 0;
  bool b = true;
  EXPECT_TRUE(JsonGetInt(d, "i", i));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(JsonGetInt(d, "f", i));
  EXPECT_FALSE(JsonGetInt(d, "e", i));
  EXPECT_FALSE(JsonGetInt(d, "big", i));
  EXPECT_TRUE(JsonGetUint(d, "big", u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_TRUE(JsonGetInt(d, "neg", i));
  EXPECT_EQ(i, -1);
  EXPECT_FALSE(JsonGetUint(d, "neg", u));
  EXPECT_TRUE(JsonGetFloat(d, "fl", f));
  EXPECT_EQ(f, 2.5f);
  EXPECT_FALSE(JsonGetFloat(d, "i", f));
  EXPECT_FALSE(JsonGetBool(d, "t", b));
  EXPECT_TRUE(JsonGetBool(d, "b", b));
  EXPECT_FALSE(b);
  std::string s = "kept";
  EXPECT_FALSE(JsonGetString(d, "i", s));
  EXPECT_EQ(s, "kept");
  EXPECT_TRUE(JsonGetString(d, "s", s));
  EXPECT_EQ(s, "text");
  const char* cs = nullptr;
  EXPECT_TRUE(JsonGetCString(d, "s", cs));
  EXPECT_STREQ(cs, "text");

  TavUUID id;
  EXPECT_TRUE(JsonGetUUID(d, "u", id));
  EXPECT_EQ(uuid::ToString(id), "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_FALSE(JsonGetUUID(d, "missing", id));
  EXPECT_EQ(uuid::ToString(id), "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_FALSE(JsonGetUUID(d, "bad", id));
  EXPECT_TRUE(id == uuid::Null());
}

}  // namespace
}  // namespace tav
