// A stand-in core for host-language tests: the real exports of tavcore_impl in a shared library, with
// an instance whose controllers and stores are the recording doubles. A Python host drives it with
// ctypes and reads back what the stores received.
#include <cstring>

#include "RecordingServices.h"

using tav::test::RecordingServices;

namespace {
RecordingServices* Of(void* instance) {
  return static_cast<RecordingServices*>(reinterpret_cast<tav::host::ExportServices*>(instance));
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* tavtest_CreateInstance() {
  return reinterpret_cast<void*>((new RecordingServices)->Handle());
}

__attribute__((visibility("default"))) void tavtest_DestroyInstance(void* instance) { delete Of(instance); }

__attribute__((visibility("default"))) void tavtest_SetShuttingDown(void* instance) { Of(instance)->shuttingDown = true; }

__attribute__((visibility("default"))) int32_t tavtest_StoredCount(void* instance) {
  return static_cast<int32_t>(Of(instance)->stored.size());
}

// Copies the serialized value of the index-th store write; returns its length, or -1.
__attribute__((visibility("default"))) int32_t tavtest_Stored(void* instance, int32_t index, int32_t* property,
                                                              uint8_t* buffer, int32_t capacity) {
  const auto& stored = Of(instance)->stored;
  if (index < 0 || static_cast<size_t>(index) >= stored.size()) return -1;
  const std::string& bytes = stored[static_cast<size_t>(index)].second;
  if (static_cast<int32_t>(bytes.size()) > capacity) return -1;
  *property = static_cast<int32_t>(stored[static_cast<size_t>(index)].first);
  std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

}  // extern "C"
