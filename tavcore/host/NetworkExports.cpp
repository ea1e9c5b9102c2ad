// Network, link, streaming and migration: each call runs on the host's thread and returns when its
// controller does; nothing here is queued on the trigger loop. Texts handed in (the Resi access
// token among them) are passed on, never logged.
#include <string>

#include "tavcore/host/DataTransfer.h"
#include "tavcore/host/ExportGuard.h"
#include "tavcore/host/TavExports.h"

using namespace tav::host;

namespace {

// The buffer is the core's from here on, whatever the result.
TavResult Send(TavCoreInstance* instance, int32_t listener, uint64_t clientId, TavDataOut* record) {
  HostBuffer owned = TakeOver(record);
  return Guarded(instance, [&](ExportServices& s) {
    if (record == nullptr || (record->data == nullptr && record->size > 0)) return kInvalid;
    s.Hub().SendCommand(listener, clientId, TavDataOut{owned.get(), record->size});
    return kOk;
  });
}

template <typename Call>
TavResult Resi(TavCoreInstance* instance, Call&& call) {
  return Guarded(instance, [&](ExportServices& s) {
    call(s.Resi());
    return kOk;
  });
}

}  // namespace

extern "C" {

// Network

TavResult tavNetStartListener(TavCoreInstance* instance) {
  return Guarded(instance, [](ExportServices&) { return kOk; });
}

TavResult tavNetWSCloseClient(TavCoreInstance* instance) {
  return Guarded(instance, [](ExportServices&) { return kOk; });
}

TavResult tavNetStopListener(TavCoreInstance* instance) {
  return Guarded(instance, [](ExportServices& s) {
    s.RenderEngine().StopNetworkClockSync();
    return kOk;
  });
}

TavResult tavNetSetServiceConfig(TavCoreInstance* instance, const TavServiceConfig* config) {
  return Guarded(instance, [&](ExportServices& s) {
    if (config == nullptr) return kInvalid;
    if (config->name != nullptr) {
      const std::shared_ptr<IRemoteStage> stage = s.RemoteStage();
      if (stage == nullptr) return kShuttingDown;
      stage->SetPassword(config->name);
    }
    const std::shared_ptr<IRemoteStage> stage = s.RemoteStage();
    if (stage == nullptr) return kShuttingDown;
    stage->SetApplicationVersion(s.ApplicationVersion());
    return kOk;
  });
}

TavResult tavNetSetWSCallbacks(TavCoreInstance* instance, void* user, void* registration, void* third, void* request) {
  return Guarded(instance, [&](ExportServices& s) {
    s.Hub().SetEndpointCallbacks(user, registration, third, request);
    return kOk;
  });
}

TavResult tavNetWSSendClient(TavCoreInstance* instance, uint64_t clientId, TavDataOut* data) {
  return Send(instance, tav::kRemoteNetworkListener, clientId, data);
}

TavResult tavNetSendNetworkAPIMessage(TavCoreInstance* instance, TavDataOut* data) {
  return Send(instance, tav::kNetworkApiListener, 0, data);
}

TavResult tavNetSetNetworkMessageData(TavCoreInstance* instance, const uint8_t* data, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    if (length < 0 || (data == nullptr && length > 0)) return kInvalid;
    s.Hub().SetNetworkMessageData(data, length);
    return kOk;
  });
}

TavResult tavNetSetConfigurationData(TavCoreInstance* instance, const uint8_t* data, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    if (length < 0 || (data == nullptr && length > 0)) return kInvalid;
    s.Hub().SetConfigurationData(data, length);
    return kOk;
  });
}

// Link

TavResult tavLinkAction(TavCoreInstance* instance, const void* data, int32_t length) {
  return Guarded(instance, [&](ExportServices& s) {
    if (data == nullptr || length < 1 || !s.Hub().HasLinkCallback()) return kInvalid;
    return kOk;
  });
}

// Resi streaming

TavResult tavResiSetPreserveFiles(TavCoreInstance* instance) {
  return Guarded(instance, [](ExportServices&) { return kOk; });
}

TavResult tavResiSetProcessLocation(TavCoreInstance* instance, const char* location) {
  return Guarded(instance, [&](ExportServices& s) {
    if (location == nullptr) return kInvalid;
    s.Resi().SetProcessLocation(location);
    return kOk;
  });
}

TavResult tavResiSetAccessToken(TavCoreInstance* instance, const char* token) {
  return Guarded(instance, [&](ExportServices& s) {
    if (token == nullptr) return kInvalid;
    s.Resi().SetAccessToken(token);
    return kOk;
  });
}

TavResult tavResiBeginPluginRemoval(TavCoreInstance* instance) {
  return Resi(instance, [](IResiController& r) { r.BeginPluginRemoval(); });
}

TavResult tavResiBeginUpdate(TavCoreInstance* instance) {
  return Resi(instance, [](IResiController& r) { r.BeginUpdate(); });
}

TavResult tavResiEndUpdate(TavCoreInstance* instance) {
  return Resi(instance, [](IResiController& r) { r.EndUpdate(); });
}

TavResult tavResiRefreshDestinationGroups(TavCoreInstance* instance) {
  return Resi(instance, [](IResiController& r) { (void)r.RefreshDestinationGroups(); });
}

TavResult tavResiAbortRemoteStream(TavCoreInstance* instance) {
  return Resi(instance, [](IResiController& r) { (void)r.AbortRemoteRequest(); });
}

TavResult tavResiAbortFileUpload(TavCoreInstance* instance) {
  return Resi(instance, [](IResiController& r) { (void)r.AbortFileUpload(); });
}

TavResult tavResiPrepareForShutdown(TavCoreInstance* instance) {
  return Resi(instance, [](IResiController& r) { r.PrepareForShutdown(); });
}

TavResult tavResiEnumerateEncoderProfiles(TavCoreInstance* instance, void* user, TavResiRecordFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    s.Resi().EnumerateEncoderProfiles(function, user);
    return kOk;
  });
}

TavResult tavResiEnumerateDestinationGroups(TavCoreInstance* instance, void* user, TavResiRecordFunction function) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    s.Resi().EnumerateDestinationGroups(function, user);
    return kOk;
  });
}

// Migration

TavResult tavMigrateDocument(TavCoreInstance* instance, const char* input, const char* output, int32_t kind) {
  return Guarded(instance, [&](ExportServices& s) {
    if (input == nullptr || output == nullptr) return kInvalid;
    return s.MigrateDocument(input, output, kind);
  });
}

}  // extern "C"

TavResult tavLinkRegisterCallback(TavCoreInstance* instance, void*, void (*function)(void*, int, TavDataOut*, void*)) {
  return Guarded(instance, [&](ExportServices& s) {
    if (function == nullptr) return kInvalid;
    return s.Hub().RegisterLinkCallback(function);
  });
}
