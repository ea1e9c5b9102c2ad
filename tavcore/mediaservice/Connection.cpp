#include "tavcore/mediaservice/Connection.h"

#include "tavcore/mediaservice/MediaLog.h"
#include "tavcore/mediaservice/SocketName.h"
#include "tavcore/mediaservice/Timing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

namespace media::transport {
namespace {

constexpr std::string_view kTarget = "media::transport::actor";

std::mutex readerMutex;
PeerUidReader peerUidReader;

std::optional<uid_t> peerUid(int fd) {
  {
    std::lock_guard lock(readerMutex);
    if (peerUidReader) return peerUidReader(fd);
  }
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

std::variant<std::size_t, pipe::IoError> readFully(int fd, std::uint8_t* data, std::size_t size) {
  auto read = pipe::socketReader(fd);
  std::size_t filled = 0;
  while (filled < size) {
    auto got = read(data + filled, size - filled);
    if (auto* error = std::get_if<pipe::IoError>(&got)) return std::move(*error);
    std::size_t n = std::get<std::size_t>(got);
    if (n == 0) return pipe::IoError{pipe::IoError::Kind::UnexpectedEof, 0, "failed to fill whole buffer"};
    filled += n;
  }
  return filled;
}

bool setTimeout(int fd, int option, std::chrono::nanoseconds duration) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  timeval value{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  return ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

// A socket time-out shows as EAGAIN; the caller's log should say what happened.
pipe::IoError timedOut(pipe::IoError error) {
  if (error.kind == pipe::IoError::Kind::Os && (error.osError == EAGAIN || error.osError == EWOULDBLOCK)) {
    return pipe::IoError::fromErrno(ETIMEDOUT);
  }
  return error;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

void Cancel::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  woken_.notify_all();
}

bool Cancel::cancelled() {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool Cancel::sleepFor(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  return woken_.wait_for(lock, duration, [&] { return cancelled_; });
}

bool Cancel::track(int fd) {
  std::lock_guard lock(mutex_);
  fd_ = fd;
  return !cancelled_;
}

void Cancel::untrack() {
  std::lock_guard lock(mutex_);
  fd_ = -1;
}

void setPeerUidReader(PeerUidReader reader) {
  std::lock_guard lock(readerMutex);
  peerUidReader = std::move(reader);
}

std::chrono::nanoseconds busyRetryWindow() {
  using namespace std::chrono_literals;
  return timing::scaled(5s);
}

std::chrono::nanoseconds busyRetryPause() {
  using namespace std::chrono_literals;
  return timing::scaled(50ms);
}

std::variant<UniqueFd, pipe::IoError> connectOnce(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return pipe::IoError{pipe::IoError::Kind::InvalidInput, 0, "invalid named pipe path: path too long"};
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  // Non-blocking for the connect alone: a full backlog then answers EAGAIN instead of holding the thread until
  // the server accepts; the connection itself is used blocking.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return pipe::IoError::fromErrno(errno);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return pipe::IoError::fromErrno(errno);
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return pipe::IoError::fromErrno(errno);
  // A socket path in a shared folder could be served by another account: only our own is trusted.
  auto uid = peerUid(fd.get());
  if (!uid || *uid != ::geteuid()) return pipe::IoError::fromErrno(EACCES);
  return fd;
}

std::variant<UniqueFd, pipe::IoError> openSocket(const std::string& path, Cancel* cancel) {
  const auto giveUp = std::chrono::steady_clock::now() + busyRetryWindow();
  for (;;) {
    auto opened = connectOnce(path);
    auto* error = std::get_if<pipe::IoError>(&opened);
    // Every instance busy (the listener's backlog is full): wait for a free one, within the try.
    if (!error || error->osError != EAGAIN || std::chrono::steady_clock::now() >= giveUp) return opened;
    if (cancel ? cancel->sleepFor(busyRetryPause()) : (std::this_thread::sleep_for(busyRetryPause()), false)) {
      return pipe::IoError::fromErrno(ECANCELED);
    }
  }
}

std::chrono::nanoseconds peerPatience() {
  using namespace std::chrono_literals;
  return timing::scaled(10s);
}

std::variant<version::Version, version::Error> handshake(int fd, version::Version asked) {
  using version::Command;
  // A manager silent at the handshake must not hold start-up (or a reconnection) for ever.
  setTimeout(fd, SO_SNDTIMEO, peerPatience());
  setTimeout(fd, SO_RCVTIMEO, peerPatience());
  struct QuietReadsWait {
    int fd;
    ~QuietReadsWait() { setTimeout(fd, SO_RCVTIMEO, std::chrono::nanoseconds(0)); }
  } afterwards{fd};
  std::vector<std::uint8_t> hello(version::commandWord(Command::Ver).begin(), version::commandWord(Command::Ver).end());
  hello.insert(hello.end(), {asked.major, asked.minor, asked.patch});
  auto write = pipe::socketWriter(fd);
  std::size_t done = 0;
  while (done < hello.size()) {
    auto put = write(hello.data() + done, hello.size() - done);
    if (auto* error = std::get_if<pipe::IoError>(&put)) {
      return version::Error{version::Error::VersionRead{{timedOut(std::move(*error))}}};
    }
    done += std::get<std::size_t>(put);
  }
  std::array<std::uint8_t, 8> answer{};
  auto got = readFully(fd, answer.data(), answer.size());
  if (auto* error = std::get_if<pipe::IoError>(&got)) {
    return version::Error{version::Error::VersionRead{{timedOut(std::move(*error))}}};
  }
  std::array<std::uint8_t, 5> word{};
  std::copy_n(answer.begin(), 5, word.begin());
  version::Version theirs{answer[5], answer[6], answer[7]};
  if (word == version::commandWord(Command::Ack)) return theirs;
  if (word == version::commandWord(Command::Nack)) return version::Error{version::Error::InvalidVersion{asked, theirs}};
  if (word == version::commandWord(Command::Ver)) return version::Error{version::Error::InvalidCommand{Command::Ver, theirs}};
  return version::Error{version::Error::VersionRead{{word}}};
}

pipe::WriteSome patientWriter(int fd, std::chrono::nanoseconds patience) {
  return [fd, patience](const std::uint8_t* data, std::size_t size) -> std::variant<std::size_t, pipe::IoError> {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return pipe::IoError::fromErrno(errno);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
      if (left.count() <= 0) return pipe::IoError::fromErrno(EAGAIN);
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    }
  };
}

std::variant<Connection, Error> connectAndShake(std::string_view base, version::Version asked, Cancel* cancel) {
  auto path = address::socketName(base);
  if (auto* error = std::get_if<pipe::IoError>(&path)) return Error{Error::Pipe{std::move(*error)}};
  auto opened = openSocket(std::get<std::string>(path), cancel);
  if (auto* error = std::get_if<pipe::IoError>(&opened)) return Error{Error::Io{std::move(*error)}};
  auto fd = std::move(std::get<UniqueFd>(opened));
  if (cancel && !cancel->track(fd.get())) return Error{Error::Io{pipe::IoError::fromErrno(ECANCELED)}};
  MEDIA_LOG(Debug, kTarget, "Attempting handshake.");
  auto shaken = handshake(fd.get(), asked);
  if (cancel) cancel->untrack();
  if (auto* error = std::get_if<version::Error>(&shaken)) return Error{Error::Handshake{std::move(*error)}};
  auto theirs = std::get<version::Version>(shaken);
  MEDIA_LOG(Debug, kTarget, "Successful handshake with media-manager.", {"version", theirs.display()});
  return Connection{std::move(fd), theirs};
}

}  // namespace media::transport
