#include "tavcore/runtime/Uuid.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "support/Command.h"
#include "uuid.pb.h"

namespace tav {
namespace {

std::string Hex(const TavUUID& id) {
  std::string out;
  char b[3];
  for (uint8_t byte : id.bytes) {
    std::snprintf(b, sizeof b, "%02x", byte);
    out += b;
  }
  return out;
}

TEST(Uuid, ByteLayoutMatchesPythonBytesLe) {
  for (const char* text : {"01234567-89AB-CDEF-0123-456789ABCDEF", "00000001-0000-0000-0000-000000000000",
                           "fedcba98-7654-3210-0f1e-2d3c4b5a6978"}) {
    TavUUID id;
    ASSERT_TRUE(uuid::FromCString(text, &id)) << text;
    const auto python = tavtest::RunCommand(std::string("/usr/bin/python3 -c \"import uuid; print(uuid.UUID('") +
                                            text + "').bytes_le.hex())\"");
    ASSERT_EQ(python.exit_code, 0);
    EXPECT_EQ(Hex(id) + "\n", python.output) << text;
  }
}

TEST(Uuid, TextRoundTripAndRejects) {
  TavUUID id;
  ASSERT_TRUE(uuid::FromString("01234567-89AB-CDEF-0123-456789ABCDEF", &id));
  EXPECT_EQ(uuid::ToString(id), "01234567-89ab-cdef-0123-456789abcdef");
  for (const char* bad : {"{01234567-89AB-CDEF-0123-456789ABCDEF}", "0123456789ABCDEF0123456789ABCDEF", "",
                          "01234567-89AB-CDEF-0123-456789ABCDEG", "01234567-89AB-CDEF-0123+456789ABCDEF"}) {
    id.bytes[0] = 9;
    EXPECT_FALSE(uuid::FromString(bad, &id)) << bad;
    EXPECT_TRUE(id == uuid::Null()) << bad;
  }
  EXPECT_TRUE(uuid::TextEquals("01234567-89ab-cdef-0123-456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"));
  EXPECT_FALSE(uuid::TextEquals("nope", "nope"));
  EXPECT_FALSE(uuid::TextEquals("", ""));
}

TEST(Uuid, Messages) {
  bh::data::UUID upper, lower, bad;
  upper.set_string("01234567-89AB-CDEF-0123-456789ABCDEF");
  lower.set_string("01234567-89ab-cdef-0123-456789abcdef");
  bad.set_string("not a uuid");
  EXPECT_TRUE(uuid::Equals(upper, lower));
  EXPECT_FALSE(uuid::Equals(bad, bad));
  EXPECT_FALSE(uuid::Equals(bh::data::UUID(), bh::data::UUID()));
  EXPECT_FALSE(uuid::ToOptional(bad).has_value());
  TavUUID id;
  ASSERT_TRUE(uuid::FromMessage(upper, &id));
  EXPECT_EQ(uuid::ToMessage(id).string(), lower.string());
}

TEST(Uuid, HashAndNewIdentifiers) {
  EXPECT_EQ(uuid::Hash(uuid::Null()), 0u);
  TavUUID id{};
  id.bytes[0] = 1;
  id.bytes[8] = 2;
  EXPECT_EQ(uuid::Hash(id), 33u);

  std::unordered_set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string text = uuid::NewString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');  // version 4
    EXPECT_TRUE(seen.insert(text).second);
    EXPECT_TRUE(uuid::ParseOptional(text).has_value());
  }
}

}  // namespace
}  // namespace tav
