// Analytic records: the event's JSON, flattened under the session and the member's name.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "analyticsEvent.pb.h"
#include "tavcore/analytics/AnalyticRecord.h"
#include "tavcore/runtime/ProtoSupport.h"
#include "tavcore/support/ReportRecorder.h"
#include "tests/support/Command.h"
#include "tests/support/ScratchDir.h"

namespace {

std::string RecordOf(const bh::analytics::Event& event) {
  std::string json, whole, record;
  EXPECT_TRUE(tav::analytics::PrintEventJson(event, json));
  EXPECT_TRUE(tav::PrintJson(event, whole));
  EXPECT_EQ(json, whole);  // printing the member alone must not change the text
  EXPECT_TRUE(tav::analytics::BuildAnalyticRecordText(json, record));
  return record;
}

std::string Expected(const std::string& rest) {
  return "{\"event\":{\"session\":\"" + tav::analytics::SessionId() + "\"," + rest + "}}";
}

TEST(AnalyticRecord, TheWorkedRecords) {
  bh::analytics::Event timer;
  timer.mutable_trigger_action_timer()->set_type(bh::analytics::trigger::ActionTimer::START);
  EXPECT_EQ(RecordOf(timer), Expected(R"("name":"trigger_action_timer","propertyList":{"type":"START"})"));

  bh::analytics::Event defaults;
  defaults.mutable_trigger_action_timer();
  EXPECT_EQ(RecordOf(defaults), Expected(R"("name":"trigger_action_timer","propertyList":{"type":"UNKNOWN"})"));

  bh::analytics::Event failure;
  failure.mutable_media_management_installation_complete()->mutable_failure();
  EXPECT_EQ(RecordOf(failure),
            Expected(R"("name":"media_management_installation_complete","propertyList":{"failure_error":""})"));

  bh::analytics::Event success;
  success.mutable_media_management_installation_complete()->mutable_success();
  EXPECT_EQ(RecordOf(success), Expected(R"("name":"media_management_installation_complete","propertyList":{})"));

  bh::analytics::Event reset;
  reset.mutable_analytic_reset();
  EXPECT_EQ(RecordOf(reset), Expected(R"("name":"analytic_reset")"));
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Numbers compare by value: protobuf's Python printer writes 1.0 where ours writes 1.
bool SameJsonValue(const rapidjson::Value& a, const rapidjson::Value& b) {
  if (a.IsNumber() && b.IsNumber()) return a.GetDouble() == b.GetDouble();
  return a == b;
}

// Field kinds the record must carry as protobuf's own JSON printer does: 64-bit integers as text
// (also past 2^53), NaN and infinities as names, enum zero by name, unnamed enum numbers as numbers,
// nested defaults flattened, unset messages left out, non-ASCII text, an event without fields.
TEST(AnalyticRecord, PropertiesEqualWhatPythonProtobufPrintsAndFlattens) {
  const char* source = TAV_SOURCE_DIR;  // the build's own, so the binary runs alone as under ctest
  tavtest::ScratchDir work;
  const auto run = tavtest::RunCommand(std::string("/usr/bin/python3 ") + source +
                                       "/tests/tavcore/analytics/python_events.py " + source + "/proto " +
                                       work.path().string());
  ASSERT_EQ(run.exit_code, 0) << run.output;

  std::istringstream lines(run.output);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    rapidjson::Document expected;
    expected.Parse(line.c_str());
    ASSERT_FALSE(expected.HasParseError()) << line;
    const std::string name = expected["name"].GetString();
    bh::analytics::Event event;
    ASSERT_TRUE(event.ParseFromString(FromHex(expected["hex"].GetString()))) << name;

    rapidjson::Document record;
    record.Parse(RecordOf(event).c_str());
    const auto& body = record["event"];
    EXPECT_EQ(std::string(body["name"].GetString()), name);
    const auto& wanted = expected["properties"];
    if (wanted.Empty()) {
      EXPECT_FALSE(body.HasMember("propertyList")) << name;
    } else {
      const auto& got = body["propertyList"];
      ASSERT_EQ(got.MemberCount(), wanted.Size()) << name;
      auto member = got.MemberBegin();
      for (const auto& pair : wanted.GetArray()) {
        EXPECT_EQ(std::string(member->name.GetString()), pair[0].GetString()) << name;
        EXPECT_TRUE(SameJsonValue(member->value, pair[1])) << name << " " << pair[0].GetString();
        ++member;
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, 5);
}

TEST(AnalyticRecord, TheSessionIsOneVersion4UuidPerProcess) {
  const std::string& session = tav::analytics::SessionId();
  EXPECT_TRUE(std::regex_match(session, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << session;
  EXPECT_EQ(&tav::analytics::SessionId(), &session);
}

TEST(AnalyticRecord, NestedObjectsFlattenAndArraysStayWhole) {
  std::string record;
  ASSERT_TRUE(tav::analytics::BuildAnalyticRecordText(
      R"({"m":{"a":{"b":{"c":1},"e":{}},"n":"9007199254740993","x":1.5,"l":[{"k":1}],"z":null}})", record));
  EXPECT_EQ(record, Expected(R"("name":"m","propertyList":{"a_b_c":1,"n":"9007199254740993","x":1.5,"l":[{"k":1}],"z":null})"));
}

TEST(AnalyticRecord, TextThatIsNoJsonIsReported) {
  tav::test::ReportRecorder reports;
  std::string record;
  EXPECT_FALSE(tav::analytics::BuildAnalyticRecordText("{", record));
  EXPECT_TRUE(reports.SawHandledException("RecordEvent parsing error"));
}

TEST(AnalyticRecord, AnEventWithoutMemberIsAnUnknownCase) {
  tav::test::ReportRecorder reports;
  tavAnalyticRecord(nullptr, 0);
  const uint8_t unnamed[] = {0xFA, 0x3F, 0x00};  // member 1023, which the schema does not name
  tavAnalyticRecord(unnamed, sizeof unnamed);
  EXPECT_EQ(reports.Messages(), (std::vector<std::string>{"Unknown Case", "Unknown Case"}));
  const uint8_t garbage[] = {0xFF};
  tavAnalyticRecord(garbage, sizeof garbage);  // not an event: neither a record nor a report
  EXPECT_EQ(reports.Messages().size(), 2u);
}

}  // namespace
