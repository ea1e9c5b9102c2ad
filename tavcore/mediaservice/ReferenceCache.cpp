#include "tavcore/mediaservice/ReferenceCache.h"

#include "tavcore/mediaservice/MediaLog.h"

#include <mutex>

namespace media::cache {
namespace {

constexpr std::string_view kTarget = "media::service::cache";

}  // namespace

std::variant<std::pair<uuid::Bytes, State>, client::Error> entryFromReference(
    const helper::common::MediaReference& reference) {
  auto key = uuid::parse(reference.uuid());
  if (auto* error = std::get_if<UuidError>(&key)) return client::Error{client::Error::InvalidUuid{*error}};
  if (reference.state_case() == helper::common::MediaReference::STATE_NOT_SET) {
    return client::Error{client::Error::Proto{{convert::Error::EmptyRequiredField{"MediaReference", "state"}}}};
  }
  State state = reference;
  state.clear_uuid();
  return std::pair{std::get<uuid::Bytes>(key), std::move(state)};
}

std::variant<std::shared_ptr<Cache>, client::Error> Cache::fromReferences(const References& references) {
  auto cache = std::make_shared<Cache>();
  for (const auto& reference : references) {
    auto entry = entryFromReference(reference);
    if (auto* error = std::get_if<client::Error>(&entry)) return std::move(*error);
    auto& [key, state] = std::get<0>(entry);
    cache->map_[key] = std::move(state);
  }
  return cache;
}

Cache::Map Cache::lenient(const References& references, std::uint32_t line) {
  Map map;
  for (const auto& reference : references) {
    auto entry = entryFromReference(reference);
    if (auto* error = std::get_if<client::Error>(&entry)) {
      log::emit(log::Level::Error, kTarget, line, "Reference error on full replacement.", {{"err", error->display()}});
      continue;
    }
    auto& [key, state] = std::get<0>(entry);
    map[key] = std::move(state);
  }
  return map;
}

void Cache::replaceAll(const References& references) {
  Map next = lenient(references, __LINE__);
  std::unique_lock lock(mutex_);
  map_.swap(next);
  // The old entries go under the lock, as a reader may not see them half gone.
  next.clear();
}

void Cache::resync(const References& references) {
  Map next = lenient(references, __LINE__);
  std::unique_lock lock(mutex_);
  std::erase_if(map_, [](const auto& entry) {
    return entry.second.state_case() != helper::common::MediaReference::kDeleted;
  });
  for (auto& [key, state] : next) map_[key] = std::move(state);
}

std::optional<State> Cache::get(const uuid::Bytes& key) const {
  std::shared_lock lock(mutex_);
  auto found = map_.find(key);
  if (found == map_.end()) return std::nullopt;
  return found->second;
}

void Cache::setState(const uuid::Bytes& key, State state) {
  std::unique_lock lock(mutex_);
  map_[key] = std::move(state);
}

void Cache::duplicate(const uuid::Bytes& from, const uuid::Bytes& to) {
  std::unique_lock lock(mutex_);
  auto found = map_.find(from);
  if (found == map_.end()) {
    lock.unlock();
    MEDIA_LOG(Error, kTarget, "Unable to find entry in MediaManager cache while trying to duplicate reference state.",
              {"from", uuid::format(from)}, {"to", uuid::format(to)});
    return;
  }
  State copy = found->second;
  map_[to] = std::move(copy);
}

std::optional<client::Error> Cache::update(const helper::common::MediaReference& reference) {
  auto entry = entryFromReference(reference);
  if (auto* error = std::get_if<client::Error>(&entry)) return std::move(*error);
  auto& [key, state] = std::get<0>(entry);
  std::unique_lock lock(mutex_);
  map_[key] = std::move(state);
  return std::nullopt;
}

}  // namespace media::cache
