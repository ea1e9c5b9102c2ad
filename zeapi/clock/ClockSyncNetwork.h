#pragma once
// The clock synchronisation's UDP transport on Linux: one socket per address of every interface
// that is up and multicast-capable (loopback skipped), or of an explicit address list; software
// time stamps from the kernel brought onto the monotonic clock; one receive thread for all sockets.
// Datagrams are accepted only from the peer list.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zeapi/clock/ClockSync.h"

namespace ClockSync {

// The transport clock: CLOCK_MONOTONIC in nanoseconds.
uint64_t TransportNow();

class LinuxNetwork : public INetwork {
 public:
  // With addresses, binds exactly those (numeric IPv4 or IPv6 text) instead of the interfaces'.
  explicit LinuxNetwork(uint16_t port, std::vector<std::string> addresses = {});
  ~LinuxNetwork() override;

  bool Start(Handler handler) override;
  bool Stop() override;
  bool SendTo(int socket, const sockaddr_storage& to, const Packet& packet, uint64_t* transmitTime) override;
  std::vector<SendResult> SendToAll(const Packet& packet) override;
  void SetMachineList(const std::vector<SyncMachine>& machines) override;
  bool SetPort(uint16_t port) override;
  uint64_t Now() override { return TransportNow(); }

  // Local addresses the transport would bind (the interface walk, or the explicit list).
  std::vector<sockaddr_storage> LocalAddresses() const;
  size_t SocketCount();

 private:
  struct SocketInfo {
    int fd = -1;
    sockaddr_storage local{};
    bool timestamps = false;
  };
  bool OpenSocket(const sockaddr_storage& address);
  void CloseSockets();
  void ReceiveLoop();
  bool IsPeer(const sockaddr_storage& from);

  std::recursive_mutex socketsLock_;
  std::vector<std::shared_ptr<SocketInfo>> sockets_;
  Handler handler_;
  std::mutex runningLock_;
  std::atomic<bool> running_{false};
  std::mutex destinationsLock_;
  std::vector<sockaddr_storage> destinations_;
  std::thread receiveThread_;
  std::atomic<uint16_t> port_;
  std::vector<std::string> addresses_;
};

// The addresses TAV_CLOCK_SYNC_ADDRESSES names (numeric, separated by commas or blanks); none when unset.
std::vector<std::string> ClockSyncAddressSetting();
// Binds the setting's addresses when it names any, else every interface's.
std::unique_ptr<INetwork> MakeLinuxNetwork(uint16_t port);

// Same family and address; ports are not compared.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b);
// Numeric IPv4 or IPv6 text with a port; false when it is neither.
bool ParseAddress(const std::string& text, uint16_t port, sockaddr_storage* out);

}  // namespace ClockSync
