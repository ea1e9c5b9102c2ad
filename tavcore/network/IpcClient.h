#pragma once
// The shapes every hub endpoint of the core shares: the connection they hold weakly, the listener
// face of the command director, and the host's client callbacks with their records.
#include <rapidjson/document.h>

#include "tavcore/runtime/JsonHelpers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace bh::analytics {
class Event;
}

namespace tav {

class HostDoor;

// What connect_to_hub returned, released with disconnect_from_hub once nothing holds it.
using HubConnection = std::shared_ptr<void>;

// Where a hub's channels lie (empty: the user's hub folder) and the door of the instance whose hub it
// is, which the hub's threads call its host through.
struct HubPlace {
  std::string folder;
  HostDoor* door = nullptr;
};
using AnalyticsSink = std::function<void(const bh::analytics::Event&)>;

inline constexpr uint64_t kAllClients = ~uint64_t{0};
inline constexpr int32_t kEveryKind = 2147483647;

struct ByteView {
  const char* data = nullptr;
  uint64_t size = 0;
};

// The host's request record: the bytes stay the core's.
struct ClientRequest {
  const char* data;
  uint64_t size;
  int32_t flag;
};

// Filled by the host with a buffer from the C run time's allocator; the core frees it.
struct ClientAnswer {
  void* data;
  uint64_t size;
  uint64_t extra;
};

// The host's four endpoint values, kept in this order.
struct WSCallbacks {
  using Opened = void (*)(uint64_t client, void* user, int32_t kind, void* context);
  using Closed = void (*)(uint64_t client, int32_t kind, void* user, void* context);
  using Request = int32_t (*)(uint64_t client, int32_t kind, void* user, void* handler, ClientRequest* request,
                              ClientAnswer* answer);
  Opened opened = nullptr;
  Closed closed = nullptr;
  Request request = nullptr;
  void* user = nullptr;
  // The door of the thread that set them. The hub's threads call them through it like any other host
  // call: a destruction from inside one is then one from a callback, and none is made once the door
  // is closed.
  HostDoor* door = nullptr;

  // Each calls the host's function, when it has one, through the door: they tell whether it was called.
  bool Open(uint64_t client, int32_t kind, void* context) const;
  bool Close(uint64_t client, int32_t kind, void* context) const;
  // The host's result; 0 when it was not called (`answer` is left as it was).
  int32_t Ask(uint64_t client, int32_t kind, void* handler, ClientRequest* asked, ClientAnswer* answer) const;
};

class IpcClient {
 public:
  virtual ~IpcClient() = default;
  // A restart sets the hub while hub threads reply and pushes go out.
  void SetHub(const HubConnection& hub) {
    std::lock_guard lock(hubMutex_);
    hub_ = hub;
  }

 protected:
  // Null when the handler has not been started or its connection is gone.
  HubConnection LockHub() const {
    HubConnection hub;
    {
      std::lock_guard lock(hubMutex_);
      hub = hub_.lock();
    }
    return hub != nullptr && hub.get() != nullptr ? hub : nullptr;
  }

 private:
  mutable std::mutex hubMutex_;
  std::weak_ptr<void> hub_;
};

// Held by a shared pointer: a hub callback keeps its listener while it runs.
class ICommandListener : public IpcClient, public std::enable_shared_from_this<ICommandListener> {
 public:
  virtual void OnData(uint64_t client, ByteView bytes) = 0;
  virtual void Send(uint64_t client, ByteView bytes) = 0;
  virtual void RegisterEndpoint(const WSCallbacks* callbacks) = 0;
  virtual void Configure(ByteView bytes) = 0;
};

// One JSON value from what a helper sent: the text up to its first zero byte, parsed without
// recursion, so that no nesting depth can exhaust the stack; nested deeper than the limit, refused.
inline constexpr size_t kHelperJsonDepthLimit = kJsonDepthLimit;
bool ParseHelperJson(const char* data, size_t size, rapidjson::Document& document);

}  // namespace tav
