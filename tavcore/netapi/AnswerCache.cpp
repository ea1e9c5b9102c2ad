#include "tavcore/netapi/AnswerCache.h"

namespace ipc_v1 {

AnswerBytes AnswerCache::Find(const std::string& request, uint64_t version) const {
  std::lock_guard lock(mutex_);
  if (version != version_) return nullptr;
  const auto it = entries_.find(request);
  return it == entries_.end() ? nullptr : it->second;
}

void AnswerCache::Store(const std::string& request, uint64_t version, AnswerBytes bytes) {
  if (!bytes) return;
  std::lock_guard lock(mutex_);
  if (version < version_) return;
  if (version > version_) {
    entries_.clear();
    bytes_ = 0;
    version_ = version;
  }
  const size_t size = bytes->size() + request.size();
  if (size > kMaxBytes) return;
  if (bytes_ + size > kMaxBytes) {
    entries_.clear();
    bytes_ = 0;
  }
  // Another thread may have stored the same answer first.
  if (entries_.try_emplace(request, std::move(bytes)).second) bytes_ += size;
}

}  // namespace ipc_v1
