#pragma once
// The shared front of every instance export: the instance checks in their fixed order, byte
// parsing with the length rules, and a fence that keeps exceptions from crossing into the host.
#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <exception>
#include <string>

#include "tavcore/TavCoreResults.h"
#include "tavcore/host/ExportServices.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/runtime/ForcedUnwind.h"

namespace tav::host {

// The exports' files say `using namespace tav::host`: the result codes are found from there too.
using tav::kAllocationFailed;
using tav::kAlreadyRegistered;
using tav::kBadMessage;
using tav::kFailed;
using tav::kInvalid;
using tav::kNoEngine;
using tav::kNotAsAsked;
using tav::kOk;
using tav::kShuttingDown;

// Null instance gives `missing`, a shutting-down one `closing`; otherwise `body(services)` runs. An
// exception that escapes the body is reported to the host and gives `failed`.
// The call is counted in for its whole run, so that a destruction waits for it before it frees what
// the body reaches. A forced unwind (a host ending its thread inside a callback) goes through: nothing
// is reported into a host that is going away.
template <typename R, typename Body>
TAV_LETS_FORCED_UNWIND_THROUGH R Guarded(TavCoreInstance* instance, R missing, R closing, R failed,
                                         Body&& body) {
  if (instance == nullptr) return missing;
  const CallHold services(instance);
  if (!services) return missing;
  if (services->ShuttingDown()) return closing;
  try {
    return body(*services.get());
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    ReportHandledException(e.what());
  } catch (...) {
    ReportHandledException("unknown exception in an exported function");
  }
  return failed;
}

template <typename Body>
TavResult Guarded(TavCoreInstance* instance, Body&& body) {
  return Guarded<TavResult>(instance, kInvalid, kShuttingDown, kFailed, std::forward<Body>(body));
}

// Host bytes into a message. A negative length, or a null pointer with a positive length, never
// parses; no bytes at all parse as the empty message.
inline bool ParseBytes(google::protobuf::MessageLite& message, const void* data, int64_t length) {
  if (length < 0 || length > INT32_MAX || (data == nullptr && length > 0)) return false;
  if (length == 0) {
    message.Clear();
    return true;
  }
  return message.ParseFromArray(data, static_cast<int>(length));
}

// Stricter: the bytes must be there.
inline bool ParseRequiredBytes(google::protobuf::MessageLite& message, const void* data, int64_t length) {
  return data != nullptr && length > 0 && ParseBytes(message, data, length);
}

}  // namespace tav::host
