#pragma once

#include "tavcore/mediaservice/MediaErrors.h"
#include "tavcore/mediaservice/MediaUuid.h"

#include <google/protobuf/repeated_ptr_field.h>

#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace helper::common {
class MediaReference;
}  // namespace helper::common

// The last known state of every media reference of the show, by UUID. The lock is held for copies and
// swaps only; maps are built before it is taken.
namespace media::cache {

using State = helper::common::MediaReference;  // only the state member is kept
using References = google::protobuf::RepeatedPtrField<helper::common::MediaReference>;

class Cache {
 public:
  // All or nothing: the first reference that does not convert is the error.
  static std::variant<std::shared_ptr<Cache>, client::Error> fromReferences(const References& references);

  // Every entry goes, tombstones too.
  void replaceAll(const References& references);
  // Deleted entries survive unless the list names them again.
  void resync(const References& references);
  std::optional<State> get(const uuid::Bytes& key) const;
  void setState(const uuid::Bytes& key, State state);
  void duplicate(const uuid::Bytes& from, const uuid::Bytes& to);
  std::optional<client::Error> update(const helper::common::MediaReference& reference);

 private:
  using Map = std::unordered_map<uuid::Bytes, State, uuid::BytesHash>;
  static Map lenient(const References& references, std::uint32_t line);

  mutable std::shared_mutex mutex_;
  Map map_;
};

// The reference's key and its state alone, or why it cannot be one.
std::variant<std::pair<uuid::Bytes, State>, client::Error> entryFromReference(const helper::common::MediaReference& reference);

}  // namespace media::cache
