// The whole core as a host loads it, plus one reader of the document state store, so that a host
// written in another language can check what its messages changed.
#include <cstring>
#include <string>

#include "tavcore/runtime/DocumentStateStore.h"
#include "timers.pb.h"

// The stored timers document, serialized; its length, or -1 when it does not fit.
extern "C" __attribute__((visibility("default"))) int32_t tavtest_StoredTimersDocument(uint8_t* buffer,
                                                                                       int32_t capacity) {
  const std::string bytes = DocumentStateStore::Instance().timers_document.Get().SerializeAsString();
  if (static_cast<int64_t>(bytes.size()) > capacity) return -1;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}
