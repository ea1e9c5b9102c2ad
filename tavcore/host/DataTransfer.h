#pragma once
// Buffers the host hands to the core to keep: allocated by the host with tavDataTransferAlloc
// (malloc), released by the core with free once it has used them.
#include <cstdlib>
#include <memory>

#include "tavcore/TavCoreTypes.h"

namespace tav::host {

struct FreeDeleter {
  void operator()(void* data) const { std::free(data); }
};
using HostBuffer = std::unique_ptr<void, FreeDeleter>;

// Takes over the data buffer of a handed-over record (the record itself stays the host's).
inline HostBuffer TakeOver(TavDataOut* record) { return HostBuffer(record != nullptr ? record->data : nullptr); }

}  // namespace tav::host
