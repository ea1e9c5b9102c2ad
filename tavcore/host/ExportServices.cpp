#include "tavcore/host/ExportServices.h"

#include <atomic>

namespace tav::host {
namespace {
std::atomic<ServicesResolver> g_resolver{nullptr};
}  // namespace

void SetServicesResolver(ServicesResolver resolver) { g_resolver.store(resolver); }

CallHold::CallHold(TavCoreInstance* instance) {
  ServicesResolver resolver = g_resolver.load();
  services_ = resolver != nullptr && instance != nullptr ? resolver(instance) : nullptr;
}

}  // namespace tav::host
