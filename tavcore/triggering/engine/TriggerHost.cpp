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
  static auto host = std::make_shared<Silent>();
  return host;
}

}  // namespace tav::triggering
