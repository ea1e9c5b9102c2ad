#pragma once
// Equality of schema messages for change detection: floating-point fields within 32 epsilons
// (absolute), NaN never equal, unknown fields included.
namespace google::protobuf {
class Message;
}

namespace tav_data {

bool MessagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b);

}  // namespace tav_data
