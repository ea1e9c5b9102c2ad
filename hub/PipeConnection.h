#pragma once
// One end of a channel's local socket. The server end owns the channel (a lock file makes it the
// only one), accepts clients and reads them on its own thread; each client connection has its own
// reassembly buffer, so a client that dies mid-message cannot corrupt the next one's stream. A
// client end only writes.
//
// Buffers grow with the bytes that arrive, not with the length a header announces, and the
// unfinished messages of all of a channel's clients together stay under kChannelBufferLimit: a
// client that would take more than half of it alone is dropped; one that would pass it is given
// room from the clients holding more than an equal share, else dropped; and so is one whose
// unfinished message stops making progress or only trickles, so a few peers announcing huge
// messages can neither take the process's memory nor hold the channel's.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub/BHIPCCore.h"
#include "hub/HubFolder.h"
#include "hub/SpareDescriptor.h"
#include "hub/UniqueFd.h"

namespace hub {

// Offered the unconsumed bytes of one connection; returns how many it consumed (0: needs more),
// or kGarbage when the stream cannot be framed and the connection must be dropped.
using Consumer = std::function<int64_t(const char* data, size_t size)>;
inline constexpr int64_t kGarbage = -1;
inline constexpr size_t kChannelBufferLimit = 256u << 20;
inline constexpr std::chrono::milliseconds kConnectPatience{200};
inline constexpr std::chrono::milliseconds kStallPatience{10000};
inline constexpr std::chrono::milliseconds kNameCheck{1000};

// A server's bounds, taken when it is created. Tests narrow them rather than move hundreds of
// megabytes or use up the process's descriptors.
struct ChannelLimits {
  size_t buffer_limit = kChannelBufferLimit;  // all clients' unfinished messages together
  // An unfinished message with no new byte; on a client end, a write its reader takes nothing of.
  std::chrono::milliseconds stall_patience = kStallPatience;
  size_t max_clients =
      SIZE_MAX;  // clients served at once; the next is turned away as when descriptors run out
  // Where a server reads the time its stall patience counts in; the steady clock when empty. Tests
  // step their own, and wake the server with a message whenever it should look at the time again.
  std::function<std::chrono::steady_clock::time_point()> clock;
};
void SetChannelLimits(const ChannelLimits& limits);

// The channel's bytes, counted after a growth, still within its limit: exactly at the limit is.
constexpr bool WithinChannelLimit(size_t bytes, size_t limit) { return bytes <= limit; }

class PipeConnection {
 public:
  PipeConnection();
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Server end, handing each client's bytes to `consumer` on the reader thread (which runs the place's
  // thread start first): false (logged) when another server holds the channel or the socket cannot be
  // made. A server whose socket is no longer found under the channel's name (removed, or replaced by
  // what is not a server of the channel) binds it anew within kNameCheck, so its peers can come back.
  bool Create(endpoint_id_t channel, Consumer consumer, const Place& place = {});
  // Client end: false (logged) when nobody serves the channel. A server whose backlog is full is
  // waited for a short, bounded time (kConnectPatience).
  bool Open(endpoint_id_t channel, const Place& place = {});
  // A server end with at least one client, or an open client end.
  bool IsConnected() const { return connected_.load(); }
  // A client end whose server closed or shut down its side: writing there could only fail. A system
  // call; a write finds a closed server out by itself (PeerGoneBeforeWrite).
  bool PeerHungUp() const;
  // A client end whose last write failed before any byte went out because its server had closed
  // the connection: the whole message can go again on a new connection.
  bool PeerGoneBeforeWrite() const { return peerGoneBeforeWrite_.load(); }
  // Whether the caller is this connection's reader (inside one of its callbacks).
  bool ServesOnThisThread() const;
  // A server end that is closing: what arrives from now on is dropped, never handed to the consumer
  // (whose owner is going away). A delivery already running finishes.
  void StopDelivering() { delivering_.store(false); }
  // Writes `head` then `body` as one unit; the bytes written, 0 for nothing to write, -1 on failure.
  int64_t Write(const char* head, size_t head_size, const char* body, size_t body_size);
  void Close();

 private:
  struct Inbound;
  void ServeLoop(SpareDescriptor& spare);
  void AcceptClients(SpareDescriptor& spare);
  void TurnAway(UniqueFd fd);
  bool ReadClient(Inbound& in, short events);
  bool Stalled(const Inbound& in, std::chrono::steady_clock::time_point now) const;
  std::chrono::steady_clock::time_point Now() const;
  int PollTimeout() const;
  bool NameLost() const;
  void BindAnew();
  bool MakeRoom(Inbound& in);
  bool RoomFromOthers(Inbound& in, size_t wanted);
  int64_t Deliver(Inbound& in);

  endpoint_id_t channel_ = 0;
  UniqueFd fd_;                   // listening socket (server) or the connection (client)
  UniqueFd lockFd_;               // server only
  UniqueFd stopFd_;               // eventfd that ends the reader thread
  size_t buffered_ = 0;           // capacity of every client's buffer; the reader thread's only
  std::vector<Inbound> clients_;  // the reader thread's only
  ChannelLimits limits_;
  std::string socketPath_;
  Place place_;
  // The socket file the server bound (inode and change time); the reader thread's only after Create.
  ino_t boundInode_ = 0;
  int64_t boundChange_ = 0;
  std::thread reader_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> peerGoneBeforeWrite_{false};
  std::atomic<bool> delivering_{false};
  Consumer consumer_;  // set before the reader starts, used only by it
  std::mutex writeLock_;
};

}  // namespace hub
