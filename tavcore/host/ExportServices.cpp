#include "tavcore/host/ExportServices.h"

#include <algorithm>
#include <atomic>

namespace tav::host {
namespace {
std::atomic<ServicesResolver> g_resolver{nullptr};

// The services of this thread's calls in progress, innermost last; calls nested deeper than this are
// counted but not named (no host nests that deep).
constexpr int kNamedHolds = 16;
thread_local const ExportServices* t_holds[kNamedHolds];
thread_local int t_holdDepth = 0;
}  // namespace

void SetServicesResolver(ServicesResolver resolver) { g_resolver.store(resolver); }

CallHold::CallHold(TavCoreInstance* instance) {
  ServicesResolver resolver = g_resolver.load();
  services_ = resolver != nullptr && instance != nullptr ? resolver(instance) : nullptr;
  if (services_ == nullptr) return;
  if (HostDoor* door = services_->GetHostDoor()) binding_.emplace(door);
  if (t_holdDepth < kNamedHolds) t_holds[t_holdDepth] = services_;
  ++t_holdDepth;
}

CallHold::~CallHold() {
  if (services_ == nullptr) return;
  --t_holdDepth;
  services_->LeaveCall();
}

bool CallHold::OnThisThread(const ExportServices* services) {
  const int named = std::min(t_holdDepth, kNamedHolds);
  return std::find(t_holds, t_holds + named, services) != t_holds + named;
}

}  // namespace tav::host
