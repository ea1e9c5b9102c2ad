#include "tavcore/render2d/ShaderCache.h"

namespace bh2d {

uint64_t ShaderCache::Hash(std::string_view key) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::shared_ptr<const std::string> ShaderCache::load(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto [first, last] = entries_.equal_range(hash_(key));
  for (auto it = first; it != last; ++it)
    if (it->second.key == key) return it->second.data;
  return nullptr;
}

void ShaderCache::store(std::string_view key, std::string_view data, std::string_view) {
  std::lock_guard lock(mutex_);
  const uint64_t hash = hash_(key);
  auto [first, last] = entries_.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (it->second.key == key) return;
  entries_.emplace(hash, Entry{std::string(key), std::make_shared<const std::string>(data)});
}

ShaderCache& ShaderCache::Instance() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static ShaderCache& cache = *new ShaderCache;
  return cache;
}

}  // namespace bh2d
