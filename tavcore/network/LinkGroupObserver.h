#pragma once
// Watches the network API listener's traffic and configuration for the link group's members and the
// link setting, and reports both to the engine's clock synchronisation. Callbacks run under the
// observer's mutex: they must not call back into it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "tavcore/rendering/RenderInterfaces.h"

namespace bh::data {
class TavApiIn;
class TavApiOut;
class TavApiNetworkConfiguration;
class TavLink_GroupDefinition;
}  // namespace bh::data

namespace tav {

class LinkGroupObserver {
 public:
  using MembersCallback = std::function<void(const std::vector<ClockSync::SyncMachine>&)>;
  using StateCallback = std::function<void(bool enabled, uint16_t port)>;

  void SetCallbacks(MembersCallback members, StateCallback state);
  void ObserveIncoming(const bh::data::TavApiIn& envelope);
  void ObserveOutgoing(const bh::data::TavApiOut& envelope);
  void Configure(const bh::data::TavApiNetworkConfiguration& configuration);

 private:
  void UpdateMembers(const bh::data::TavLink_GroupDefinition& group);

  std::mutex mutex_;
  MembersCallback membersCallback_;
  StateCallback stateCallback_;
  std::vector<ClockSync::SyncMachine> members_;
};

}  // namespace tav
