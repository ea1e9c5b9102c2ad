#include "tavcore/mediaservice/Application.h"
#include "tavcore/mediaservice/LoggingBridge.h"
#include "application.pb.h"

#include <gtest/gtest.h>

namespace media {
namespace {

using log::Field;
using log::Level;
using log::Record;

TEST(LogRecordText, MessageFirstThenFieldsByName) {
  struct Row {
    Record record;
    std::string text;
  };
  const Row rows[] = {
      {{Level::Info, "t", 12, "m", {}}, "[core::t:12] m  "},
      {{Level::Info, "t", 0, "m", {Field("b", "true"), log::text("a", "x")}}, "[core::t] m  a=\"x\" b=true"},
      {{Level::Warn, "t", 3, "m", {Field("n", std::int64_t{5}), Field("n", std::int64_t{6})}}, "[core::t:3] m  n=6"},
      {{Level::Error, "t", 3, "m", {log::text("q", "say \"hi\"\\")}}, "[core::t:3] m  q=\"say \\\"hi\\\"\\\\\""},
  };
  for (const auto& row : rows) EXPECT_EQ(log::bridge::formatRecord(row.record), row.text);
}

TEST(LogFilter, DirectivesReplaceTheDefaultAndTheLongestPrefixDecides) {
  struct Row {
    const char* directives;
    Level level;
    const char* target;
    bool enabled;
  };
  const Row rows[] = {
      {nullptr, Level::Debug, "media::client::actor", true},
      {nullptr, Level::Trace, "media::client::actor", false},
      {"", Level::Debug, "x", true},
      {"error", Level::Warn, "media::client::actor", false},
      {"error", Level::Error, "media::client::actor", true},
      {"bhlog=info", Level::Info, "bhlog::capi::capi", true},
      {"bhlog=info", Level::Error, "media::client::actor", false},
      {"warn,media::client=trace", Level::Trace, "media::client::actor", true},
      {"warn,media::client=trace", Level::Info, "media::service::cache", false},
      {",,trace,,", Level::Trace, "any", true},
  };
  for (const auto& row : rows) {
    auto filter = log::bridge::parseFilter(row.directives);
    ASSERT_TRUE(std::holds_alternative<log::bridge::Filter>(filter)) << (row.directives ? row.directives : "unset");
    EXPECT_EQ(std::get<log::bridge::Filter>(filter).enabled(row.level, row.target), row.enabled)
        << (row.directives ? row.directives : "unset") << " " << row.target;
  }
  EXPECT_TRUE(std::holds_alternative<std::string>(log::bridge::parseFilter("media=loud")));
}

TEST(ApplicationError, KindCodeAndTextPerCallError) {
  using application::CallError;
  struct Row {
    CallError error;
    int kind, code;
    std::string description;
  };
  helper::common::RequestError refused;
  refused.set_code(helper::common::NOT_FOUND);
  refused.set_description("gone");
  const Row rows[] = {
      {{CallError::Runtime{"no threads"}}, 0, 0, "Runtime error: no threads"},
      {{CallError::Boundary{{capi::Error::NullPointerParam{}}}}, 0, 1, "BH Call error: Null pointer param"},
      {{CallError::NoParams{}}, 0, 2, "No params were supplied where required"},
      {{CallError::Decode{"bad"}}, 0, 3, "Can't decode data: bad"},
      {{CallError::Failure{"boom"}}, 0, 4, "boom"},
      {{CallError::Media{{client::Error::Request{refused}}}}, 1, 404, "gone"},
      {{CallError::Media{{client::Error::DeadActor{}}}}, 1, 300, "Dead actor in service"},
  };
  for (const auto& row : rows) {
    auto message = application::encodeError(row.error);
    EXPECT_EQ(message.kind(), row.kind) << row.description;
    EXPECT_EQ(message.code(), row.code) << row.description;
    EXPECT_EQ(message.description(), row.description);
  }
  // Kind 0 is left out of the encoding: the code alone remains.
  EXPECT_EQ(application::encodeError({CallError::Failure{""}}).ByteSizeLong(), 2u);  // code 4 alone
}

}  // namespace
}  // namespace media
