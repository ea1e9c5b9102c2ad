#pragma once
// What the core asks of the protocol-buffer runtime beyond the generated classes: the version
// check that ties the generated schema code to the runtime it is linked with, and JSON printing
// with the options of the analytics records.
#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <string>

namespace tav {

// The release the schema classes are generated with (Debian's protobuf 3.21), and the oldest
// runtime that generated code accepts. They move together with the compiler in the build.
inline constexpr int kSchemaHeaderVersion = 3021012;
inline constexpr int kSchemaMinRuntimeVersion = 3021000;

// Stops the process with the runtime's own message when the linked runtime is older than
// kSchemaMinRuntimeVersion or does not support headers of kSchemaHeaderVersion. Run it before
// anything touches a message (instance creation does).
void VerifySchemaRuntimeVersion();

// No whitespace, zero and empty fields printed, enum values by name, field names as in the schema.
google::protobuf::util::JsonPrintOptions AnalyticsJsonOptions();

// The message as JSON with AnalyticsJsonOptions(); false (and `out` untouched) when the runtime
// refuses to print it.
bool PrintJson(const google::protobuf::Message& message, std::string& out);

}  // namespace tav
