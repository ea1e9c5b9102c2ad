#include "tavcore/runtime/ProtoSupport.h"

#include <google/protobuf/stubs/common.h>

namespace tav {

// A protobuf upgrade must come with new constants (and a look at what the new release changes on
// the wire), not slip in silently.
static_assert(kSchemaHeaderVersion == GOOGLE_PROTOBUF_VERSION,
              "the schema version constants do not match the protobuf headers in use");

void VerifySchemaRuntimeVersion() {
  google::protobuf::internal::VerifyVersion(kSchemaHeaderVersion, kSchemaMinRuntimeVersion, __FILE__);
}

google::protobuf::util::JsonPrintOptions AnalyticsJsonOptions() {
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = false;
  options.always_print_primitive_fields = true;
  options.always_print_enums_as_ints = false;
  options.preserve_proto_field_names = true;
  return options;
}

bool PrintJson(const google::protobuf::Message& message, std::string& out) {
  std::string json;
  if (!google::protobuf::util::MessageToJsonString(message, &json, AnalyticsJsonOptions()).ok()) return false;
  out = std::move(json);
  return true;
}

}  // namespace tav
