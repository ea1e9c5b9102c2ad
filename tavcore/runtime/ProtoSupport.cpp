#include "tavcore/runtime/ProtoSupport.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>

#include <memory>
#include <shared_mutex>
#include <unordered_map>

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

namespace {

constexpr char kTypeUrlPrefix[] = "type.googleapis.com";

// protobuf's JSON printer describes every message type afresh from its descriptor on each call:
// for the analytics event, with its hundreds of members, that was nearly all of a record's cost.
// The descriptions never change in a process, so each is made once.
class CachingTypeResolver final : public google::protobuf::util::TypeResolver {
 public:
  CachingTypeResolver()
      : inner_(google::protobuf::util::NewTypeResolverForDescriptorPool(
            kTypeUrlPrefix, google::protobuf::DescriptorPool::generated_pool())) {}

  google::protobuf::util::Status ResolveMessageType(const std::string& url, google::protobuf::Type* type) override {
    return Resolve(types_, url, type, [this](const std::string& u, google::protobuf::Type* t) {
      return inner_->ResolveMessageType(u, t);
    });
  }
  google::protobuf::util::Status ResolveEnumType(const std::string& url, google::protobuf::Enum* type) override {
    return Resolve(enums_, url, type, [this](const std::string& u, google::protobuf::Enum* t) {
      return inner_->ResolveEnumType(u, t);
    });
  }

 private:
  template <typename T, typename Make>
  google::protobuf::util::Status Resolve(std::unordered_map<std::string, T>& cache, const std::string& url, T* out,
                                         Make make) {
    {
      std::shared_lock lock(mutex_);
      if (auto found = cache.find(url); found != cache.end()) {
        out->CopyFrom(found->second);
        return google::protobuf::util::Status();
      }
    }
    T made;
    auto status = make(url, &made);
    if (!status.ok()) return status;
    out->CopyFrom(made);
    std::unique_lock lock(mutex_);
    cache.emplace(url, std::move(made));
    return status;
  }

  std::unique_ptr<google::protobuf::util::TypeResolver> inner_;
  std::shared_mutex mutex_;
  std::unordered_map<std::string, google::protobuf::Type> types_;
  std::unordered_map<std::string, google::protobuf::Enum> enums_;
};

google::protobuf::util::TypeResolver& Resolver() {
  static auto* resolver = new CachingTypeResolver();  // used until exit, also by late records
  return *resolver;
}

}  // namespace

bool PrintJson(const google::protobuf::Message& message, std::string& out) {
  std::string json;
  const std::string url = std::string(kTypeUrlPrefix) + "/" + message.GetDescriptor()->full_name();
  if (message.GetDescriptor()->file()->pool() != google::protobuf::DescriptorPool::generated_pool()) {
    if (!google::protobuf::util::MessageToJsonString(message, &json, AnalyticsJsonOptions()).ok()) return false;
  } else if (!google::protobuf::util::BinaryToJsonString(&Resolver(), url, message.SerializeAsString(), &json,
                                                         AnalyticsJsonOptions())
                  .ok()) {
    return false;
  }
  out = std::move(json);
  return true;
}

}  // namespace tav
