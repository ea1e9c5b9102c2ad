#pragma once
// The update streams: monitors that push a new answer of a request kind when the state behind it
// changes, to client 0 of the network API channel, tagged with the stream's update identifier.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tavcore/network/NetworkApiMonitors.h"
#include "tavcore/runtime/DataWrapper.h"

namespace bh::data {
class API_v1_Identifier;
class NetworkAPI_v1_Action;
class Playlist;
class TavApiOut;
}  // namespace bh::data

namespace ipc_v1::memory_monitor {

// The hub controller's registry; none without one, and then no stream is opened.
std::shared_ptr<tav::NetworkApiMonitors> Registry();

// Hands the answer to listener 7 of the hub for client 0; dropped without a hub.
void SendUpdate(const bh::data::TavApiOut& answer);

class DelayedSend {
 public:
  explicit DelayedSend(const std::shared_ptr<tav::NetworkApiMonitors>& registry);
  virtual ~DelayedSend();
  DelayedSend(const DelayedSend&) = delete;
  DelayedSend& operator=(const DelayedSend&) = delete;

  // Drops the pending send and schedules Send after the delay.
  void SetTimer(int64_t delayMs);
  virtual void Send() = 0;

 protected:
  int64_t Now() const;
  // No timer reaches Send after this; derived destructors call it before their members go.
  void CloseGate();

 private:
  // Shared with the timers: the destructor closes it, waiting for a send that runs. The timers hold
  // no monitor, so a monitor (and the registry it may keep alive for a moment) never ends on the loop
  // thread, whose stop would join itself.
  struct Gate {
    std::mutex mutex;
    DelayedSend* target = nullptr;
  };
  const std::weak_ptr<tav::NetworkApiMonitors> registry_;
  const std::shared_ptr<const tav::event_loop::LoopClock> clock_;
  const std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<tav::event_loop::Timer> pending_;
};

class SourceMonitor : public DelayedSend {
 public:
  static constexpr int32_t kQuietPeriod = 0;
  static constexpr int32_t kRateLimit = 1;

  SourceMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry, const bh::data::NetworkAPI_v1_Action& initial,
                int32_t mode, int64_t delayMs);
  ~SourceMonitor() override;

  // Fills and compares under the monitor's mutex, so that the last answer stored is the newest state.
  void OnChange();
  void Send() override;

 protected:
  virtual void Fill(bh::data::NetworkAPI_v1_Action& action) = 0;
  // Ends the subscriptions and sends; a derived monitor's destructor calls it first, so that no
  // handler fills through a monitor half destroyed.
  void Unwatch();
  // Adds a subscription that lives as long as the monitor.
  template <typename T>
  void Watch(tav_data::Event<const T&>& event) {
    subscriptions_.push_back(event.Add([this](const T&) { OnChange(); }));
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<bh::data::TavApiOut> stored_;
  const int32_t mode_;
  const int64_t delayMs_;
  int64_t lastSend_ = 0;
  std::vector<tav_data::EventId> subscriptions_;
};

// Watches chosen playlists of one playlist document and pushes an update, at once, for each that
// changed in a new version of the document.
class Playlists {
 public:
  using MakeUpdate = std::function<bh::data::TavApiOut(const bh::data::API_v1_Identifier&)>;
  struct Entry;

  Playlists(tav_data::DataWrapper<bh::data::Playlist>& property, MakeUpdate makeUpdate);
  virtual ~Playlists();

  void Track(const bh::data::Playlist& playlist, int32_t position);
  void OnPlaylistChanged(const bh::data::Playlist& root);

 private:
  const MakeUpdate makeUpdate_;
  std::mutex mutex_;
  std::vector<std::pair<std::unique_ptr<bh::data::Playlist>, int32_t>> tracked_;
  tav_data::EventId subscription_;
};

// The one monitor of type T, made by `make` (given the registry) on the first call.
template <typename T, typename Make>
std::shared_ptr<T> EnsureMonitor(Make&& make) {
  const auto registry = Registry();
  if (!registry) return nullptr;
  if (auto found = registry->Find<T>()) return found;
  std::shared_ptr<T> monitor = make(registry);
  registry->Insert<T>(monitor);
  return monitor;
}

// The one source monitor of its type, made from the answer just given to the request that opens the stream.
template <typename Monitor>
void EnsureSourceMonitor(const bh::data::NetworkAPI_v1_Action& answer) {
  EnsureMonitor<Monitor>([&](const std::shared_ptr<tav::NetworkApiMonitors>& registry) {
    return std::make_shared<Monitor>(registry, answer);
  });
}

}  // namespace ipc_v1::memory_monitor
