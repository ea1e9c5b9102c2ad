#pragma once
// Network clock synchronisation: machines on one network agree on one time base through 20-byte
// UDP datagrams. One machine is master (announces its time every second, answers delay requests,
// publishes frame times); the others measure their offset to it with a four-time-stamp exchange.
// The context knows nothing of the compositor: it reads and corrects its clocks through callbacks
// and reaches the network only through INetwork.
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zeapi/public/zeClockTypes.h"

namespace ClockSync {

struct Callbacks {
  std::function<uint64_t()> getNetworkTime;
  std::function<void(int64_t)> adjustClockOffset;
  std::function<void(uint64_t)> setNetworkStartTime;
  std::function<void(uint64_t)> updateNetworkStartTime;
  std::function<uint64_t(uint64_t)> networkTimeToLocalTime;
  std::function<void(uint64_t)> onFrameTime;
};

enum class Result : int32_t { Started = 0, InvalidArguments = 1, TransportFailed = 3, StartTimedOut = 4 };

enum class PacketType : uint32_t { Sync = 0, FollowUp = 1, DelayRequest = 2, DelayResponse = 3, FrameTime = 4 };

inline constexpr size_t kPacketSize = 20;

struct Packet {
  uint32_t sequence = 0;
  uint32_t type = 0;
  int64_t value = 0;

  // Little-endian fields and the CRC-32 of the first 16 bytes.
  std::array<uint8_t, kPacketSize> Encode() const;
  // Nothing for a datagram of another length or with a wrong CRC.
  static std::optional<Packet> Decode(const uint8_t* data, size_t length);
};

struct ReceivePacket {
  Packet packet;
  uint64_t receiveTime = 0;
  sockaddr_storage from{};
  int socket = -1;
};

struct SendResult {
  sockaddr_storage to{};
  int socket = -1;
  uint64_t transmitTime = 0;
};

class INetwork {
 public:
  using Handler = std::function<void(std::unique_ptr<ReceivePacket>)>;
  virtual ~INetwork() = default;
  virtual bool Start(Handler handler) = 0;
  virtual bool Stop() = 0;
  virtual bool SendTo(int socket, const sockaddr_storage& to, const Packet& packet, uint64_t* transmitTime) = 0;
  virtual std::vector<SendResult> SendToAll(const Packet& packet) = 0;
  virtual void SetMachineList(const std::vector<SyncMachine>& machines) = 0;
  virtual bool SetPort(uint16_t port) = 0;
  virtual uint64_t Now() = 0;
};

class ClockSyncContext {
 public:
  // Received packets waiting for the main thread; beyond this the oldest is dropped.
  static constexpr size_t kMaxQueuedPackets = 256;

  // Starts the synchronisation on the machine's own network interfaces.
  static Result Create(uint16_t port, const Callbacks* callbacks, ClockSyncContext** out);
  // The same over a given transport (tests, or an explicit address list).
  static Result Create(std::unique_ptr<INetwork> network, const Callbacks* callbacks, ClockSyncContext** out);
  // Stops, waits for both threads and frees the handle.
  static Result Destroy(ClockSyncContext* context);

  ~ClockSyncContext();
  ClockSyncContext(const ClockSyncContext&) = delete;
  ClockSyncContext& operator=(const ClockSyncContext&) = delete;

  Result Stop();
  // Never blocks on the network: a newer time replaces one the sender thread has not taken yet.
  void PublishFrameTime(uint64_t time);
  bool IsMaster() const;
  void SetMachineList(const std::vector<SyncMachine>& machines);
  bool SetPort(uint16_t port);
  uint64_t GetNetworkLatency() const;
  uint64_t Now();

  class Private;

 private:
  explicit ClockSyncContext(std::shared_ptr<Private> state);
  std::shared_ptr<Private> state_;
};

}  // namespace ClockSync
