#pragma once
// Raw TCP for the hub's callers: listening and connecting endpoints, all served by one thread of
// the process that waits with poll (woken through an eventfd) and hands each receive, as it came,
// to the endpoint's callback. No framing. An endpoint record lives as long as the process, so a
// pointer a caller still holds never dangles.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hub/BHIPCCore.h"
#include "hub/UniqueFd.h"

namespace hub {

// A connected socket. Shared, so that a send running outside the endpoint's lock keeps the
// descriptor from being closed (and its number reused) under it.
struct TcpSocket {
  explicit TcpSocket(UniqueFd f) : fd(std::move(f)) {}
  const UniqueFd fd;
  std::mutex write_lock;  // one writer at a time: partial sends of two must not interleave
};

// How long one tcp_write_data may wait for a peer that does not read before it gives the
// connection up.
inline constexpr std::chrono::milliseconds kDefaultSendPatience{10000};
void SetTcpSendPatience(std::chrono::milliseconds patience);

struct TcpEndpoint {
  std::recursive_mutex lock;  // deliveries hold it; a callback may call back in
  std::vector<UniqueFd> listeners;
  // By connection index. An index is never given again, so a reply meant for a connection that
  // closed fails instead of reaching whoever came next.
  std::map<uint32_t, std::shared_ptr<TcpSocket>> connections;
  uint32_t next_index = 0;
  std::string host;
  uint16_t port = 0;
  std::atomic<bool> active{true};
  bool closed = false;  // by its owner: its sockets go at the end of the thread's pass
  tcp_data_callback_t callback = nullptr;
  void* user = nullptr;
  TcpEndpoint* next = nullptr;  // the transport's list, newest first
};

int32_t TcpStartup();
int32_t TcpShutdown();
TcpEndpoint* TcpRegisterEndpoint(int32_t port, bool all_interfaces, tcp_data_callback_t callback, void* user);
TcpEndpoint* TcpConnectEndpoint(const char* host, int32_t port, tcp_data_callback_t callback, void* user);
bool TcpConnected(TcpEndpoint* endpoint);
int32_t TcpWriteData(TcpEndpoint* endpoint, const char* data, int32_t length, uint32_t index);
void TcpCloseEndpoint(TcpEndpoint* endpoint);

}  // namespace hub
