#pragma once
// Serialised answers kept for one version of the document they were read from, so that an unchanged
// document is answered from the bytes of the last answer to the same request. Only entries of the newest
// version are kept, and a bounded number of bytes: clients naming ever new requests cannot grow it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ipc_v1 {

using AnswerBytes = std::shared_ptr<const std::string>;

class AnswerCache {
 public:
  static constexpr size_t kMaxBytes = 8u << 20;

  // The bytes stored for exactly this request and this version, else null.
  AnswerBytes Find(const std::string& request, uint64_t version) const;
  // An answer of an older version than the entries held is dropped; a newer one replaces them all.
  void Store(const std::string& request, uint64_t version, AnswerBytes bytes);

 private:
  mutable std::mutex mutex_;
  uint64_t version_ = 0;
  size_t bytes_ = 0;
  std::map<std::string, AnswerBytes, std::less<>> entries_;
};

}  // namespace ipc_v1
