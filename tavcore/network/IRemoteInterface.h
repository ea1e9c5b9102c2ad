#pragma once
// The stage clients' hub handler as the remote stage service reaches it: it reports clients and
// their requests through three callables and sends what the service pushes.
#include <cstdint>
#include <functional>
#include <string>

#include "tavcore/network/IpcClient.h"

namespace tav {

class IRemoteInterface {
 public:
  using ClientFunction = std::function<void(uint64_t client)>;
  // The reply to one request; empty sends nothing.
  using DataFunction = std::function<std::string(uint64_t client, ByteView bytes)>;

  virtual ~IRemoteInterface() = default;
  virtual void SetCallbacks(ClientFunction connected, ClientFunction disconnected, DataFunction data) = 0;
  virtual void Send(uint64_t client, ByteView bytes) = 0;
};

}  // namespace tav
