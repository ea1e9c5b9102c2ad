#pragma once

#include "tavcore/mediaservice/MediaErrors.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Opening the media manager's socket and the version handshake that precedes the packets.
namespace media::transport {

// An owned socket descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct Connection {
  UniqueFd fd;
  version::Version version;  // the server's
};

// Lets another thread abandon a connection attempt or a pause between attempts.
class Cancel {
 public:
  void cancel();
  bool cancelled();
  // Waits `duration` unless cancelled first; true when cancelled.
  bool sleepFor(std::chrono::nanoseconds duration);
  // The descriptor of the attempt in progress, shut down on cancel.
  bool track(int fd);
  void untrack();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool cancelled_ = false;
  int fd_ = -1;
};

// The uid of the socket's server; replaceable so tests can play a server of another account.
using PeerUidReader = std::function<std::optional<uid_t>(int fd)>;
void setPeerUidReader(PeerUidReader reader);

// Connects to the socket at `path`. A busy socket is tried again every 50 ms for 5 s.
std::variant<UniqueFd, pipe::IoError> openSocket(const std::string& path, Cancel* cancel = nullptr);
// One try: EAGAIN when every instance is busy. For callers that must not block their thread while retrying.
std::variant<UniqueFd, pipe::IoError> connectOnce(const std::string& path);
// How long and how often a busy socket is tried again.
std::chrono::nanoseconds busyRetryWindow();
std::chrono::nanoseconds busyRetryPause();
// How long the handshake, and later one packet's write, waits for a manager that neither answers nor
// reads before the attempt fails (as a timed-out connection).
std::chrono::nanoseconds peerPatience();
// Sends "mmver" + `asked`, reads the server's 8 bytes, each within peerPatience(). Writes on the socket
// stay bounded by it afterwards; reads wait as long as the manager is quiet.
std::variant<version::Version, version::Error> handshake(int fd, version::Version asked);
// Writes on a handshaken socket, also when its reader has made it non-blocking: a write that finds the manager
// not reading waits up to `patience` for room, then fails as the socket's time-out does (EAGAIN).
pipe::WriteSome patientWriter(int fd, std::chrono::nanoseconds patience);
// Socket name, open and handshake in one.
std::variant<Connection, Error> connectAndShake(std::string_view base, version::Version asked,
                                                Cancel* cancel = nullptr);

}  // namespace media::transport
