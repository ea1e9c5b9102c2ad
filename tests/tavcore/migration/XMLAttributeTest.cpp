#include "tavcore/migration/XMLAttribute.h"

#include <gtest/gtest.h>

#include "tests/tavcore/migration/MigrationTestSupport.h"

namespace tav::test {
namespace {

class XMLAttributeTest : public ::testing::Test {
 protected:
  xmlNode* Element(const std::string& attributes) {
    return migration_.Load("<e " + attributes + "/>");
  }
  migration::MigrationContext context_ = TestContext(nullptr);
  LoadedMigration migration_{context_};
};

TEST_F(XMLAttributeTest, ConvertsTheWayTheCLibraryDidOnThirtyTwoBitLongs) {
  struct Row {
    const char* text;
    int32_t asLong;
    uint32_t asUnsigned;
    double asDouble;
  };
  const Row rows[] = {
      {"010", 8, 8, 10.0},
      {"0x10", 16, 16, 16.0},
      {"08", 0, 0, 8.0},
      {"42abc", 42, 42, 42.0},
      {"-7", -7, 4294967289u, -7.0},
      {"99999999999", 2147483647, 4294967295u, 99999999999.0},
      {"2147483647", 2147483647, 2147483647u, 2147483647.0},
      {"2147483648", 2147483647, 2147483648u, 2147483648.0},
      {"-2147483649", -2147483647 - 1, 2147483647u, -2147483649.0},
      {"-1", -1, 4294967295u, -1.0},
      {"4294967295", 2147483647, 4294967295u, 4294967295.0},
      {"4294967296", 2147483647, 4294967295u, 4294967296.0},
      {"1.5e2", 1, 1, 150.0},
      {".5x", 0, 0, 0.5},
      {"letters", 0, 0, 0.0},
      {"- 5", 0, 0, 0.0},
      {"", 0, 0, 0.0},
  };
  for (const Row& row : rows) {
    xmlNode* node = Element(std::string("v=\"") + row.text + "\"");
    XMLAttribute value(node, "v");
    EXPECT_EQ(value.ToLong(), row.asLong) << row.text;
    EXPECT_EQ(value.ToUnsignedLong(), row.asUnsigned) << row.text;
    EXPECT_DOUBLE_EQ(value.ToDouble(), row.asDouble) << row.text;
  }
}

TEST_F(XMLAttributeTest, PresenceFlagsAndUuidLength) {
  xmlNode* node = Element(
      "empty=\"\" one=\"1\" yes=\"true\" upper=\"TRUE\" zero=\"0\" spaced=\" 1\" "
      "uuid=\"123456789012345678901234567890123456\" short=\"12345678901234567890123456789012\"");
  XMLAttribute empty(node, "empty");
  EXPECT_TRUE(empty.Exists());
  EXPECT_FALSE(empty.HasUUIDLength());
  EXPECT_TRUE(empty.Equals(""));
  EXPECT_FALSE(empty.ToBool());
  EXPECT_TRUE(XMLAttribute(node, "one").ToBool());
  EXPECT_TRUE(XMLAttribute(node, "yes").ToBool());
  EXPECT_FALSE(XMLAttribute(node, "upper").ToBool());
  EXPECT_FALSE(XMLAttribute(node, "zero").ToBool());
  EXPECT_FALSE(XMLAttribute(node, "spaced").ToBool());
  EXPECT_TRUE(XMLAttribute(node, "uuid").HasUUIDLength());
  EXPECT_FALSE(XMLAttribute(node, "short").HasUUIDLength());
  XMLAttribute absent(node, "UUID");  // names are compared with their case
  EXPECT_FALSE(absent.Exists());
  EXPECT_FALSE(absent.Equals(""));
  EXPECT_EQ(absent.ToLong(), 0);
  EXPECT_EQ(absent.Value, "");
}

TEST_F(XMLAttributeTest, DefaultsDeclaredByTheDocumentTypeAreNotRead) {
  xmlNode* node = migration_.Load(
      "<!DOCTYPE e [<!ATTLIST e fixed CDATA #FIXED \"7\" given CDATA \"8\">]><e given=\"9\"/>");
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(XMLAttribute(node, "fixed").Exists());
  EXPECT_EQ(XMLAttribute(node, "given").Value, "9");
}

}  // namespace
}  // namespace tav::test
