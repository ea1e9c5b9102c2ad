#pragma once
// The hub controller as the exports and the rest of the core see it. The default bodies drop what
// they are handed, which is what a double without a hub needs.
#include <cstdint>
#include <memory>

#include "tavcore/TavCoreResults.h"
#include "tavcore/TavExportTypes.h"

namespace tav {

class NetworkApiMonitors;

// The listener ids of the hub's command director used by the exports.
inline constexpr int32_t kRemoteNetworkListener = 1;
inline constexpr int32_t kNetworkApiListener = 7;

class IIPCHub {
 public:
  virtual ~IIPCHub() = default;
  virtual bool IsRunning() const = 0;

  virtual void SetNetworkMessageData(const uint8_t*, int32_t) {}
  virtual void SetConfigurationData(const uint8_t*, int32_t) {}
  virtual void SetEndpointCallbacks(void* /*user*/, void* /*registration*/, void*, void* /*request*/) {}
  // The hub copies the bytes out; the caller keeps ownership.
  virtual void SendCommand(int32_t /*listener*/, uint64_t /*clientId*/, const TavDataOut&) {}
  // kOk for the first registration, kAlreadyRegistered after it.
  virtual TavResult RegisterLinkCallback(TavLinkFunction) = 0;
  virtual bool HasLinkCallback() = 0;
  // The network API's monitor registry and loop; none without a hub controller.
  virtual std::shared_ptr<NetworkApiMonitors> ApiMonitors() { return nullptr; }
};

}  // namespace tav
