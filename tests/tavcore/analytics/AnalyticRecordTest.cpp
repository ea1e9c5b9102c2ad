// Analytic records: the event's JSON, flattened under the session and the member's name.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "analyticsEvent.pb.h"
#include "tavcore/analytics/AnalyticRecord.h"
#include "tavcore/runtime/ProtoSupport.h"
#include "tavcore/support/ReportRecorder.h"

namespace {

std::string RecordOf(const bh::analytics::Event& event) {
  std::string json, record;
  EXPECT_TRUE(tav::PrintJson(event, json));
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
