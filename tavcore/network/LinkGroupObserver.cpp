#include "tavcore/network/LinkGroupObserver.h"

#include "tavApi.pb.h"

namespace tav {

void LinkGroupObserver::SetCallbacks(MembersCallback members, StateCallback state) {
  std::lock_guard lock(mutex_);
  membersCallback_ = std::move(members);
  stateCallback_ = std::move(state);
}

void LinkGroupObserver::ObserveIncoming(const bh::data::TavApiIn& envelope) {
  if (envelope.has_handler_in() && envelope.handler_in().has_group_update())
    UpdateMembers(envelope.handler_in().group_update());
}

void LinkGroupObserver::ObserveOutgoing(const bh::data::TavApiOut& envelope) {
  if (!envelope.has_handler_out()) return;
  const auto& out = envelope.handler_out();
  if (out.has_configuration())
    Configure(out.configuration());
  else if (out.has_group_definition())
    UpdateMembers(out.group_definition());
}

void LinkGroupObserver::UpdateMembers(const bh::data::TavLink_GroupDefinition& group) {
  std::lock_guard lock(mutex_);
  if (!membersCallback_) return;
  members_.clear();
  for (const auto& member : group.members())
    members_.push_back({member.ip(), static_cast<uint16_t>(static_cast<uint32_t>(member.port()) & 0xFFFFu)});
  membersCallback_(members_);
}

void LinkGroupObserver::Configure(const bh::data::TavApiNetworkConfiguration& configuration) {
  std::lock_guard lock(mutex_);
  if (stateCallback_)
    stateCallback_(configuration.enable_network() && configuration.link_enable(),
                   static_cast<uint16_t>(configuration.port() & 0xFFFFu));
  if (membersCallback_) membersCallback_(members_);
}

}  // namespace tav
