#include "tavcore/triggering/engine/TriggerHost.h"

namespace tav::triggering {
namespace {

class Silent final : public ITriggerHost {
 public:
  void OperationStateChanged(const tav::ClientContext&, int32_t) override {}
  void ResourceStateChanged(const ResourceHostRecord&, int32_t, const ResourceUpdate*) override {}
  void TransportStatusChanged(const ResourceHostRecord&, const void*) override {}
};

}  // namespace

std::shared_ptr<ITriggerHost> SilentTriggerHost() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static const std::shared_ptr<Silent>& host = *new std::shared_ptr<Silent>(std::make_shared<Silent>());
  return host;
}

}  // namespace tav::triggering
