#pragma once
// Compiled shader programs kept for the process, so a drawing context made later does not
// compile them again. Memory only; the first store of a key wins.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bh2d {

class ShaderCache {
 public:
  using HashFunction = uint64_t (*)(std::string_view);
  // 64-bit FNV-1a unless told otherwise.
  explicit ShaderCache(HashFunction hash = &Hash) : hash_(hash) {}
  virtual ~ShaderCache() = default;
  // The stored bytes for exactly this key, or null. The bytes stay valid for the cache's life.
  virtual std::shared_ptr<const std::string> load(std::string_view key);
  virtual void store(std::string_view key, std::string_view data, std::string_view description);

  static uint64_t Hash(std::string_view key);
  // The process's one cache.
  static ShaderCache& Instance();

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const std::string> data;
  };
  HashFunction hash_;
  std::mutex mutex_;
  // Keys of one hash share a bucket; the stored key bytes tell them apart.
  std::unordered_multimap<uint64_t, Entry> entries_;
};

}  // namespace bh2d
