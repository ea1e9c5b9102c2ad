#include "tavcore/analytics/AnalyticRecord.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "analyticsEvent.pb.h"
#include "tavcore/analytics/AnalyticManager.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/ProtoSupport.h"
#include "tavcore/runtime/Uuid.h"

namespace tav::analytics {
namespace {

// Set once the first api_message_received went out; later ones are dropped.
std::atomic<bool> g_api_message_recorded{false};

}  // namespace

void FlattenJsonMembers(rapidjson::Value& target, rapidjson::Document::AllocatorType& allocator,
                        const rapidjson::Value& source, std::string prefix) {
  for (auto member = source.MemberBegin(); member != source.MemberEnd(); ++member) {
    std::string name = prefix + std::string(member->name.GetString(), member->name.GetStringLength());
    if (member->value.IsObject()) {
      FlattenJsonMembers(target, allocator, member->value, name + "_");
      continue;
    }
    rapidjson::Value key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), allocator);
    rapidjson::Value value(member->value, allocator);
    target.AddMember(key, value, allocator);
  }
}

const std::string& SessionId() {
  static const std::string id = [] {
    TavUUID value{};
    if (!tav::uuid::Create(&value)) return std::string();
    return tav::uuid::ToString(value);
  }();
  return id;
}

bool BuildAnalyticRecordText(const std::string& event_json, std::string& record) {
  // One pool on the stack for all three documents: a heap chunk per document per record made
  // malloc hand memory back and forth with the kernel on every record.
  alignas(std::max_align_t) char pool_buffer[16 * 1024];
  rapidjson::MemoryPoolAllocator<> pool(pool_buffer, sizeof pool_buffer);
  rapidjson::Document document(&pool);
  document.Parse(event_json.c_str(), event_json.size());
  if (document.HasParseError()) {
    tav::ReportHandledException("RecordEvent parsing error");
    return false;
  }
  std::string name;
  rapidjson::Value properties(rapidjson::kObjectType);
  if (document.IsObject() && document.MemberCount() > 0) {
    auto first = document.MemberBegin();
    name.assign(first->name.GetString(), first->name.GetStringLength());
    properties = first->value;  // moved out of the document
  }

  rapidjson::Document flat(rapidjson::kObjectType, &pool);
  if (properties.IsObject()) FlattenJsonMembers(flat, flat.GetAllocator(), properties, "");

  rapidjson::Document root(rapidjson::kObjectType, &pool);
  auto& allocator = root.GetAllocator();
  rapidjson::Value event(rapidjson::kObjectType);
  const std::string& session = SessionId();
  event.AddMember("session", rapidjson::Value(session.c_str(), static_cast<rapidjson::SizeType>(session.size()), allocator),
                  allocator);
  event.AddMember("name", rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), allocator),
                  allocator);
  if (properties.IsObject() && properties.MemberCount() > 0)
    event.AddMember("propertyList", rapidjson::Value(flat, allocator), allocator);
  root.AddMember("event", event, allocator);

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  root.Accept(writer);
  record.assign(buffer.GetString(), buffer.GetSize());
  return true;
}

void BuildAnalyticEventRecord(const std::string& event_json) {
  std::string record;
  if (BuildAnalyticRecordText(event_json, record)) AnalyticManager::PostEvent(record);
}

bool PrintEventJson(const bh::analytics::Event& event, std::string& json) {
  // The member alone is printed and named here: the event type's own description, with its
  // hundreds of members, cost the JSON printer far more than the record itself. Same text.
  const auto* field = bh::analytics::Event::GetDescriptor()->FindFieldByNumber(event.Interaction_case());
  std::string body;
  if (!field || !tav::PrintJson(event.GetReflection()->GetMessage(event, field), body)) return false;
  json = "{\"" + field->name() + "\":" + body + "}";
  return true;
}

void RecordHostEvent(const uint8_t* data, int32_t size) {
  bh::analytics::Event event;
  if (size < 0 || (size > 0 && !data) || !event.ParseFromArray(data, size)) return;
  const auto member = event.Interaction_case();
  if (member == bh::analytics::Event::INTERACTION_NOT_SET) {
    tav::ReportHandledException("Unknown Case");
    return;
  }
  const bool api_message = member == bh::analytics::Event::kApiMessageReceived;
  if (api_message && g_api_message_recorded.load()) return;
  std::string json;
  if (!PrintEventJson(event, json)) return;
  BuildAnalyticEventRecord(json);
  if (api_message) g_api_message_recorded.store(true);
}

}  // namespace tav::analytics

void RecordAnalyticEvent(const bh::analytics::Event& event) {
  const size_t size = event.ByteSizeLong();
  if (size > static_cast<size_t>(INT32_MAX)) return;
  std::vector<uint8_t> bytes(size);
  if (!event.SerializeToArray(bytes.data(), static_cast<int>(size))) return;
  tavAnalyticRecord(bytes.data(), static_cast<int32_t>(size));
}

extern "C" TAV_EXPORT void tavAnalyticRecord(const uint8_t* data, int32_t size) {
  tav::analytics::RecordHostEvent(data, size);
}
