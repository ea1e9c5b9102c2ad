#include "tavcore/netapi/MemoryMonitor.h"

#include "playlist.pb.h"
#include "tavApi.pb.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/MessagesEqual.h"

namespace ipc_v1::memory_monitor {

std::shared_ptr<tav::NetworkApiMonitors> Registry() {
  const auto hub = tav::InterfaceRegistry::Current().Get<tav::IIPCHub>();
  return hub ? hub->ApiMonitors() : nullptr;
}

void SendUpdate(const bh::data::TavApiOut& answer) {
  const auto hub = tav::InterfaceRegistry::Current().Get<tav::IIPCHub>();
  if (!hub) return;
  std::string bytes = answer.SerializeAsString();
  hub->SendCommand(tav::kNetworkApiListener, 0, TavDataOut{bytes.data(), bytes.size()});
}

DelayedSend::DelayedSend(const std::shared_ptr<tav::NetworkApiMonitors>& registry)
    : registry_(registry), clock_(registry->Clock()) {
  gate_->target = this;
  registry->Loop();
}

void DelayedSend::CloseGate() {
  std::lock_guard lock(gate_->mutex);
  gate_->target = nullptr;
}

DelayedSend::~DelayedSend() {
  CloseGate();
  if (const auto registry = registry_.lock(); registry && pending_) registry->Loop().RemoveTimer(pending_);
}

int64_t DelayedSend::Now() const { return clock_->Now(); }

void DelayedSend::SetTimer(int64_t delayMs) {
  const auto registry = registry_.lock();
  if (!registry) return;
  auto& loop = registry->Loop();
  if (pending_) loop.RemoveTimer(pending_);
  pending_ = loop.CreateTimer(
      [gate = gate_] {
        std::lock_guard lock(gate->mutex);
        if (gate->target != nullptr) gate->target->Send();
      },
      delayMs * 1'000'000, true);
}

SourceMonitor::SourceMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry,
                             const bh::data::NetworkAPI_v1_Action& initial, int32_t mode, int64_t delayMs)
    : DelayedSend(registry), stored_(std::make_unique<bh::data::TavApiOut>()), mode_(mode), delayMs_(delayMs) {
  *stored_->mutable_network_api_v1()->mutable_action() = initial;
}

SourceMonitor::~SourceMonitor() { Unwatch(); }

void SourceMonitor::Unwatch() {
  // A handler or a send still running finishes first.
  subscriptions_.clear();
  CloseGate();
}

void SourceMonitor::OnChange() {
  bh::data::TavApiOut fresh;
  std::lock_guard lock(mutex_);
  Fill(*fresh.mutable_network_api_v1()->mutable_action());
  if (tav_data::MessagesEqual(fresh, *stored_)) return;
  stored_->Swap(&fresh);
  if (mode_ == kRateLimit) {
    const int64_t now = Now();
    const int64_t elapsedMs = (now - lastSend_) / 1'000'000;
    if (now - lastSend_ < delayMs_ * 1'000'000) {
      SetTimer(delayMs_ - elapsedMs);
    } else {
      SendUpdate(*stored_);
      lastSend_ = now;
    }
  } else {
    SetTimer(delayMs_);
  }
}

void SourceMonitor::Send() {
  // Sent without the monitor's lock: the send may let go of the last hub, and with it the monitors, whose
  // unsubscribing takes the store events' locks that a change holds while it waits for this one.
  bh::data::TavApiOut answer;
  {
    std::lock_guard lock(mutex_);
    answer = *stored_;
    lastSend_ = Now();
  }
  SendUpdate(answer);
}

Playlists::Playlists(tav_data::DataWrapper<bh::data::Playlist>& property, MakeUpdate makeUpdate)
    : makeUpdate_(std::move(makeUpdate)),
      subscription_(property.changed.Add([this](const bh::data::Playlist& root) { OnPlaylistChanged(root); })) {}

Playlists::~Playlists() { subscription_.Remove(); }

void Playlists::Track(const bh::data::Playlist& playlist, int32_t position) {
  std::lock_guard lock(mutex_);
  for (const auto& [tracked, index] : tracked_)
    if (index == position && tav_data::MessagesEqual(*tracked, playlist)) return;
  tracked_.emplace_back(std::make_unique<bh::data::Playlist>(playlist), position);
}

void Playlists::OnPlaylistChanged(const bh::data::Playlist& root) {
  std::lock_guard lock(mutex_);
  for (auto& [tracked, index] : tracked_) {
    const FoundPlaylist found = FindPlaylist(tracked->uuid().string(), root);
    if (!found.found) continue;
    if (found.index == index && tav_data::MessagesEqual(found.playlist, *tracked)) continue;
    const auto identifier = FindPlaylistIdentifier(root, found.playlist.uuid());
    if (!identifier) return;
    SendUpdate(makeUpdate_(*identifier));
    *tracked = found.playlist;
    index = found.index;
  }
}

}  // namespace ipc_v1::memory_monitor
