#pragma once
// What the network API's update streams share: the registry holding one monitor per kind and the
// loop on which their delayed sends run. The hub controller owns both, so that they stop and empty
// with it rather than at process exit under a running thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "tavcore/runtime/EventLoop.h"

namespace bh::data {
class TavApiIn;
class TavApiOut;
}  // namespace bh::data

namespace tav {

class NetworkApiMonitors {
 public:
  explicit NetworkApiMonitors(std::shared_ptr<event_loop::LoopClock> clock = event_loop::LoopClock::Steady());
  ~NetworkApiMonitors();
  NetworkApiMonitors(const NetworkApiMonitors&) = delete;
  NetworkApiMonitors& operator=(const NetworkApiMonitors&) = delete;

  template <typename T>
  std::shared_ptr<T> Find() const {
    return std::static_pointer_cast<T>(FindErased(std::type_index(typeid(T))));
  }
  template <typename T>
  void Insert(std::shared_ptr<T> monitor) {
    InsertErased(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(monitor)));
  }
  // Destroys every monitor, which ends every stream.
  void Clear();

  // Running (loop thread only) from the first call on.
  event_loop::EventLoop& Loop();
  const std::shared_ptr<event_loop::LoopClock>& Clock() const { return clock_; }

 private:
  std::shared_ptr<void> FindErased(std::type_index key) const;
  void InsertErased(std::type_index key, std::shared_ptr<void> monitor);

  const std::shared_ptr<event_loop::LoopClock> clock_;
  event_loop::EventLoop loop_;
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> monitors_;
};

// The core's answers to network API version 1 requests; listener 7 finds it in the interface registry.
class INetworkApiDispatcher {
 public:
  virtual ~INetworkApiDispatcher() = default;
  // True when the core answered into `answer`; a handler may rewrite the request's identifier before
  // it goes to the host.
  virtual bool Dispatch(bh::data::TavApiIn& request, bh::data::TavApiOut& answer) = 0;
  // The same answer as the bytes to send (null when the host answers): some are kept per version of the
  // document they come from and shared by every request alike.
  virtual std::shared_ptr<const std::string> Answer(bh::data::TavApiIn& request) = 0;
};

}  // namespace tav
