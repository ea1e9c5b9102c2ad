#include "tavcore/runtime/MessagesEqual.h"

#include <google/protobuf/message.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

namespace tav_data {

bool MessagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  // One of each per thread: built once, never contended.
  thread_local google::protobuf::util::MessageDifferencer differencer;
  thread_local google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_float_comparison(google::protobuf::util::DefaultFieldComparator::APPROXIMATE);
  differencer.set_field_comparator(&comparator);
  return differencer.Compare(a, b);
}

}  // namespace tav_data
