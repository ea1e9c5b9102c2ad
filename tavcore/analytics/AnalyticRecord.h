#pragma once
// Turns one analytics event into the record the log collection service receives: a compact JSON
// object {"event":{"session","name","propertyList"}} whose properties are the event's fields,
// nested messages flattened into "outer_inner" keys in the schema's declaration order.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "tavcore/TavCoreExport.h"

namespace bh::analytics {
class Event;
}  // namespace bh::analytics

namespace tav::analytics {

// Adds the leaves of `source` to `target`, their names prefixed; objects are walked, arrays copied.
void FlattenJsonMembers(rapidjson::Value& target, rapidjson::Document::AllocatorType& allocator,
                        const rapidjson::Value& source, std::string prefix);

// The record for the event's JSON text; false (with "RecordEvent parsing error" reported) when the
// text is no JSON.
bool BuildAnalyticRecordText(const std::string& event_json, std::string& record);

// The event as protobuf's JSON printer gives it with the record's options; false when it has no
// member or the printer refuses it.
bool PrintEventJson(const bh::analytics::Event& event, std::string& json);

// Builds the record and hands it to the analytics manager.
void BuildAnalyticEventRecord(const std::string& event_json);

// The process's record identifier: a random UUID made at first use.
const std::string& SessionId();

}  // namespace tav::analytics

// The core's producers record their events here, from any thread.
void RecordAnalyticEvent(const bh::analytics::Event& event);

// The host's events, as serialized bh::analytics::Event bytes.
extern "C" TAV_EXPORT void tavAnalyticRecord(const uint8_t* data, int32_t size);
