#include "hub/PipeConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include "hub/HubFolder.h"
#include "hub/HubLog.h"
#include "hub/HubMessage.h"

namespace hub {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kShrinkAbove = 8 << 20;  // kept between messages up to this size
constexpr int kSocketBuffer = 1 << 20;    // per direction, as the channel's contract says
constexpr size_t kRoundShare = 4 << 20;   // read from one client per round before the others get a turn
constexpr int kAcceptsPerRound = 64;      // connections taken per round before the clients are read again
// What an unfinished message must gain within the stall patience to count as making progress (or less,
// when that finishes it): a client adding a byte now and then holds its buffer as one that stopped does.
constexpr size_t kProgressFloor = 64 * 1024;

std::mutex g_limits_lock;
// Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
// engine's) may reach it.
ChannelLimits& g_limits = *new ChannelLimits;

ChannelLimits CurrentLimits() {
  std::lock_guard lock(g_limits_lock);
  return g_limits;
}

bool OfThisUser(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid();
}

std::optional<sockaddr_un> ChannelAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

void SetBuffers(int fd) {
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
}

bool SetSendTimeout(int fd, std::chrono::microseconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count() / 1000000),
             static_cast<suseconds_t>(timeout.count() % 1000000)};
  return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// A blocking connect waits while the server's backlog is full, for at most the socket's send
// time-out: the kernel wakes it as soon as the server accepts, with no polling here.
bool ConnectPatiently(int fd, const sockaddr_un& addr, std::chrono::milliseconds writePatience) {
  if (!SetSendTimeout(fd, kConnectPatience)) return false;
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  int result;
  while ((result = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) != 0 &&
         errno == EINTR) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !SetSendTimeout(fd, left)) return false;
  }
  // A reader that stops taking bytes holds a write no longer than a stalled writer holds the server.
  return result == 0 && SetSendTimeout(fd, writePatience);
}

}  // namespace

void SetChannelLimits(const ChannelLimits& limits) {
  std::lock_guard lock(g_limits_lock);
  g_limits = limits;
}

// One client connection and the bytes received on it that are not yet consumed.
struct PipeConnection::Inbound {
  Inbound(UniqueFd socket, std::chrono::steady_clock::time_point now)
      : fd(std::move(socket)), last_progress(now), last_byte(now) {}
  UniqueFd fd;
  std::unique_ptr<char[]> data;
  size_t capacity = 0, begin = 0, end = 0;
  size_t last_large = 0;  // length of the last message consumed when longer than a read chunk, else 0
  std::chrono::steady_clock::time_point last_progress;
  std::chrono::steady_clock::time_point last_byte;
  size_t gained = 0;     // bytes of the unfinished message since last_progress
  bool dropped = false;  // its buffer was given to another client's need: closed at the end of the round

  // `n` bytes arrived, `now`; called before they are counted as pending.
  void Arrived(size_t n, std::chrono::steady_clock::time_point now) {
    if (Pending() == 0) gained = 0, last_progress = now;  // a new message starts its own clock
    gained += n;
    last_byte = now;
    if (gained >= kProgressFloor) gained = 0, last_progress = now;
  }
  void Finished(std::chrono::steady_clock::time_point now) { gained = 0, last_progress = now; }
  void Drop() {
    data.reset();
    capacity = begin = end = 0;
    dropped = true;
  }

  size_t Pending() const { return end - begin; }
  // How much the next receive may take (SIZE_MAX: as much as there is room for). A large message is
  // read up to its end, and after one as much as the one before: messages of one size each start at
  // the front of the buffer instead of being moved there.
  size_t ReadLimit() const {
    if (Pending() < HubMessageHeader::kSize) return last_large ? last_large - Pending() : SIZE_MAX;
    HubMessageHeader h = HubMessageHeader::Read(data.get() + begin);
    if (h.LengthIsSound() && h.total_length > std::max(Pending(), kReadChunk))
      return h.total_length - Pending();
    return SIZE_MAX;
  }
  size_t RoomWanted() const { return std::min(kReadChunk, ReadLimit()); }
  // The capacity the next receive needs. A message announced at the front gets room that doubles
  // with what has arrived (few copies, few system calls) but never more than its announced rest.
  size_t CapacityForNextRead(size_t room) const {
    if (capacity - end >= room || capacity - Pending() >= room) return capacity;
    size_t want = Pending() + kReadChunk;
    if (Pending() >= HubMessageHeader::kSize) {
      HubMessageHeader h = HubMessageHeader::Read(data.get() + begin);
      if (h.LengthIsSound()) want = std::max(want, std::min<size_t>(h.total_length, 2 * capacity));
    }
    return want;
  }
  // Makes `room` bytes free behind what is pending, in `wanted` (from CapacityForNextRead) bytes of
  // capacity: compacting, or moving what is pending into a larger buffer.
  void Resize(size_t wanted, size_t room) {
    if (capacity - end >= room) return;
    if (wanted == capacity) {
      std::memmove(data.get(), data.get() + begin, Pending());
    } else {
      auto grown = std::make_unique_for_overwrite<char[]>(wanted);
      if (Pending()) std::memcpy(grown.get(), data.get() + begin, Pending());
      data = std::move(grown);
      capacity = wanted;
    }
    end = Pending();
    begin = 0;
  }
  // Returns by how much the capacity shrank.
  size_t Consumed(size_t n) {
    last_large = n > kReadChunk ? n : 0;
    begin += n;
    if (begin != end) return 0;
    begin = end = 0;
    if (capacity <= kShrinkAbove) return 0;
    data.reset();
    return std::exchange(capacity, 0);
  }
};

PipeConnection::PipeConnection() = default;
PipeConnection::~PipeConnection() { Close(); }

bool PipeConnection::Create(endpoint_id_t channel, Consumer consumer, const Place& place) {
  Close();
  channel_ = channel;
  place_ = place;
  connected_ = false;
  auto fail = [&](int error) {
    HUB_LOG_ERROR("Failed to create pipe for channel %d: %u", channel, static_cast<unsigned>(error));
    fd_.Reset();
    lockFd_.Reset();
    stopFd_.Reset();
    return false;
  };
  std::optional<std::string> folder = ChannelFolder(place);
  if (!folder) return fail(EACCES);
  std::string lock_path = *folder + "/" + ChannelLockName(channel);
  lockFd_.Reset(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lockFd_) return fail(errno);
  if (flock(lockFd_.Get(), LOCK_EX | LOCK_NB) != 0) return fail(errno);

  // Holding the lock, any socket file left here is a dead server's.
  std::string path = *folder + "/" + ChannelSocketName(channel);
  std::optional<sockaddr_un> addr = ChannelAddress(path);
  if (!addr) return fail(ENAMETOOLONG);
  unlink(path.c_str());
  fd_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd_) return fail(errno);
  // The largest backlog the system allows: a burst of short-lived clients must not crowd out the
  // next well-behaved one.
  if (bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      listen(fd_.Get(), SOMAXCONN) != 0) {
    int error = errno;
    unlink(path.c_str());
    return fail(error);
  }
  socketPath_ = path;
  if (struct stat st {}; lstat(path.c_str(), &st) == 0) {
    boundInode_ = st.st_ino;
    boundChange_ = st.st_ctim.tv_sec * 1'000'000'000ll + st.st_ctim.tv_nsec;
  }
  stopFd_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stopFd_) {
    int error = errno;
    Close();
    return fail(error);
  }
  consumer_ = std::move(consumer);  // before the reader exists: no delivery can see it change
  delivering_ = true;
  limits_ = CurrentLimits();
  try {
    // The reserve is taken here, before any client can come.
    reader_ = std::thread([this, spare = std::make_unique<SpareDescriptor>()] { ServeLoop(*spare); });
  } catch (const std::system_error& e) {
    Close();
    return fail(static_cast<unsigned>(e.code().value()));
  }
  return true;
}

bool PipeConnection::Open(endpoint_id_t channel, const Place& place) {
  Close();
  channel_ = channel;
  connected_ = false;
  std::optional<std::string> folder = ChannelFolder(place);
  std::optional<sockaddr_un> addr;
  if (folder) addr = ChannelAddress(*folder + "/" + ChannelSocketName(channel));
  if (addr) fd_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  limits_ = CurrentLimits();
  if (!fd_ || !ConnectPatiently(fd_.Get(), *addr, limits_.stall_patience)) {
    fd_.Reset();
    HUB_LOG_ERROR("Failed to connect to pipe for channel %d", channel);
    return false;
  }
  SetBuffers(fd_.Get());
  connected_ = true;
  return true;
}

bool PipeConnection::PeerHungUp() const {
  if (!connected_.load()) return false;
  pollfd poller{fd_.Get(), POLLRDHUP, 0};
  return poll(&poller, 1, 0) == 1 && (poller.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int64_t PipeConnection::Write(const char* head, size_t head_size, const char* body, size_t body_size) {
  if (!connected_.load()) return -1;
  if (head_size + body_size == 0) {
    HUB_LOG_ERROR("Attempt to send 0 bytes on channel %d", channel_);
    return 0;
  }
  std::lock_guard lock(writeLock_);
  iovec parts[2] = {{const_cast<char*>(head), head_size}, {const_cast<char*>(body), body_size}};
  iovec* next = parts;
  int left = body_size ? 2 : 1;
  // Small messages go as one piece: the copy costs less than the kernel's walk over two.
  char small[4096];
  if (left == 2 && head_size + body_size <= sizeof small) {
    std::memcpy(small, head, head_size);
    std::memcpy(small + head_size, body, body_size);
    parts[0] = {small, head_size + body_size};
    left = 1;
  }
  int64_t written = 0;
  while (left > 0) {
    msghdr msg{};
    msg.msg_iov = next;
    msg.msg_iovlen = static_cast<size_t>(left);
    ssize_t n = sendmsg(fd_.Get(), &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A local socket refuses even the first byte once its peer closed: nothing of the message is
      // out, so it may go whole on a new connection.
      if (written == 0 && errno == EPIPE) peerGoneBeforeWrite_ = true;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Part of a message may be out: the server must see this connection end, not a later message.
        HUB_LOG_ERROR("Dropped the connection on channel %d: its reader took no byte for %lld ms", channel_,
                      static_cast<long long>(limits_.stall_patience.count()));
        shutdown(fd_.Get(), SHUT_RDWR);
      }
      connected_ =
          false;  // the server is gone, turned us away or stopped reading: nothing more goes this way
      return -1;
    }
    written += n;
    size_t rest = static_cast<size_t>(n);
    while (left > 0 && rest >= next->iov_len) {
      rest -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + rest;
      next->iov_len -= rest;
    }
  }
  return written;
}

void PipeConnection::Close() {
  if (reader_.joinable()) {
    uint64_t one = 1;
    (void)!write(stopFd_.Get(), &one, sizeof one);
    reader_.join();
  }
  if (!socketPath_.empty()) unlink(socketPath_.c_str());  // before the lock goes: no successor yet
  socketPath_.clear();
  fd_.Reset();
  stopFd_.Reset();
  lockFd_.Reset();
  consumer_ = nullptr;
  connected_ = false;
}

namespace {
thread_local const PipeConnection* tls_serving = nullptr;
}  // namespace

bool PipeConnection::ServesOnThisThread() const { return tls_serving == this; }

void PipeConnection::ServeLoop(SpareDescriptor& spare) {
  place_.EnterThread();
  tls_serving = this;
  pthread_setname_np(pthread_self(), ("hub-channel" + std::to_string(channel_)).substr(0, 15).c_str());
  std::vector<pollfd> fds;
  buffered_ = 0;
  auto nameChecked = std::chrono::steady_clock::now();
  for (;;) {
    fds.assign({{stopFd_.Get(), POLLIN, 0}, {fd_.Get(), POLLIN, 0}});
    for (const Inbound& c : clients_) fds.push_back({c.fd.Get(), POLLIN | POLLRDHUP, 0});
    const int timeout = PollTimeout();
    const int checkIn = static_cast<int>(kNameCheck.count());
    if (poll(fds.data(), fds.size(), timeout < 0 ? checkIn : std::min(timeout, checkIn)) < 0) {
      if (errno == EINTR) continue;
      HUB_LOG_ERROR("Unexpected error for channel %d: %u", channel_, static_cast<unsigned>(errno));
      break;
    }
    if (fds[0].revents) break;
    // Peers find the server by its name only: a server whose name went (a cleaner of old files, a
    // helper clearing what it took for stale sockets) looks open and hears nobody new.
    if (const auto checkedAt = std::chrono::steady_clock::now(); checkedAt - nameChecked >= kNameCheck) {
      nameChecked = checkedAt;
      if (NameLost()) BindAnew();
    }
    const auto now = Now();
    // Clients first: their indices in `fds` are only valid before the list changes.
    for (size_t i = clients_.size(); i-- > 0;) {
      Inbound& client = clients_[i];
      if (!client.dropped && (!fds[i + 2].revents || ReadClient(client, fds[i + 2].revents)) &&
          !Stalled(client, now))
        continue;
      buffered_ -= client.capacity;
      clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (fds[1].revents & POLLIN) AcceptClients(spare);
    std::erase_if(clients_,
                  [](const Inbound& c) { return c.dropped; });  // their buffers are already counted out
    connected_ = !clients_.empty();
  }
  clients_.clear();
  connected_ = false;
}

bool PipeConnection::NameLost() const {
  struct stat st {};
  if (lstat(socketPath_.c_str(), &st) != 0) return errno == ENOENT;
  return !S_ISSOCK(st.st_mode) || st.st_ino != boundInode_ ||
         st.st_ctim.tv_sec * 1'000'000'000ll + st.st_ctim.tv_nsec != boundChange_;
}

// Holding the channel's lock, whatever has its name is no server of the channel: a new socket takes the
// name in one step (bound aside, then renamed over it). Clients already connected stay.
void PipeConnection::BindAnew() {
  std::optional<sockaddr_un> aside = ChannelAddress(socketPath_ + ".new");
  UniqueFd fresh(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!aside || !fresh) return;
  unlink(aside->sun_path);
  if (bind(fresh.Get(), reinterpret_cast<const sockaddr*>(&*aside), sizeof *aside) != 0) {
    // A folder that is gone went with its hub: the server only waits for its own end.
    if (errno != ENOENT) HUB_LOG_ERROR("Could not make channel %d anew: %u", channel_, static_cast<unsigned>(errno));
    return;
  }
  struct stat st {};
  if (listen(fresh.Get(), SOMAXCONN) != 0 || rename(aside->sun_path, socketPath_.c_str()) != 0 ||
      lstat(socketPath_.c_str(), &st) != 0) {
    HUB_LOG_ERROR("Could not make channel %d anew: %u", channel_, static_cast<unsigned>(errno));
    unlink(aside->sun_path);
    return;
  }
  HUB_LOG_ERROR("Channel %d was no longer found under its name: made anew", channel_);
  boundInode_ = st.st_ino;
  boundChange_ = st.st_ctim.tv_sec * 1'000'000'000ll + st.st_ctim.tv_nsec;
  fd_ = std::move(fresh);
}

// Until the first unfinished message runs out of patience; -1 with none.
int PipeConnection::PollTimeout() const {
  std::optional<std::chrono::steady_clock::time_point> first;
  for (const Inbound& c : clients_) {
    if (c.Pending() > 0 && (!first || c.last_progress < *first)) first = c.last_progress;
  }
  if (!first) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*first + limits_.stall_patience - Now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

std::chrono::steady_clock::time_point PipeConnection::Now() const {
  return limits_.clock ? limits_.clock() : std::chrono::steady_clock::now();
}

// A client that began a message and then stopped, or adds to it a few bytes at a time, holds its
// bytes and its share of the channel for ever; past its patience it is dropped (logged).
bool PipeConnection::Stalled(const Inbound& in, std::chrono::steady_clock::time_point now) const {
  if (in.Pending() == 0 || now - in.last_progress < limits_.stall_patience) return false;
  if (now - in.last_byte >= limits_.stall_patience) {
    HUB_LOG_ERROR("Dropped a client on channel %d: its unfinished message made no progress for %lld ms",
                  channel_, static_cast<long long>(limits_.stall_patience.count()));
  } else {
    HUB_LOG_ERROR("Dropped a client on channel %d: its unfinished message gained %llu bytes in %lld ms",
                  channel_, static_cast<unsigned long long>(in.gained),
                  static_cast<long long>(limits_.stall_patience.count()));
  }
  return true;
}

namespace {
// 1: the client has bytes to read, 0: it closed without a word, -1: it is open and silent.
int Peek(int fd) {
  char byte;
  ssize_t n;
  while ((n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  return n > 0 ? 1 : n == 0 ? 0 : -1;
}
}  // namespace

// A client that has finished by the time it is taken (it wrote and left, or only connected) is served
// and closed at once: under a storm of such clients none holds a descriptor or a place for a round.
// At most kAcceptsPerRound each round, so the clients already served are read between them.
void PipeConnection::AcceptClients(SpareDescriptor& spare) {
  const int turned_away = spare.AcceptAll(
      fd_.Get(), SOCK_CLOEXEC | SOCK_NONBLOCK,
      [&](UniqueFd fd) {
        if (!OfThisUser(fd.Get())) {
          HUB_LOG_ERROR("Refused a client of another user on channel %d", channel_);
          return;
        }
        const int peeked = Peek(fd.Get());
        if (peeked == 0) return;
        if (clients_.size() >= limits_.max_clients) {
          HUB_LOG_ERROR("Too many clients: turned a client away on channel %d", channel_);
          TurnAway(std::move(fd));
          return;
        }
        SetBuffers(fd.Get());
        clients_.emplace_back(std::move(fd), Now());
        // Read to its end now: one that wrote and left goes in this round.
        if (peeked > 0 && !ReadClient(clients_.back(), POLLRDHUP)) {
          buffered_ -= clients_.back().capacity;
          clients_.pop_back();
        }
      },
      [&](UniqueFd fd) { TurnAway(std::move(fd)); }, kAcceptsPerRound);
  for (int i = 0; i < turned_away; ++i)
    HUB_LOG_ERROR("Out of descriptors: turned a client away on channel %d", channel_);
}

// A client turned away may have written whole messages already: they are delivered. Its reading
// side is shut first, so every later send of its writer fails instead of vanishing here.
void PipeConnection::TurnAway(UniqueFd fd) {
  if (!OfThisUser(fd.Get())) {
    HUB_LOG_ERROR("Refused a client of another user on channel %d", channel_);
    return;
  }
  shutdown(fd.Get(), SHUT_RD);
  Inbound in(std::move(fd), Now());
  for (;;) {
    if (!MakeRoom(in)) break;
    ssize_t n = recv(in.fd.Get(), in.data.get() + in.end, in.capacity - in.end, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.end += static_cast<size_t>(n);
    if (Deliver(in) == kGarbage) break;
  }
  if (in.end > in.begin) {
    HUB_LOG_ERROR("Dropped %llu bytes of an incomplete message on channel %d",
                  static_cast<unsigned long long>(in.end - in.begin), channel_);
  }
  buffered_ -= in.capacity;
}

// Room for the next receive within the channel's limits; false (logged) when there is none. A
// first read's worth is always granted, so a channel near its limit still serves small messages.
bool PipeConnection::MakeRoom(Inbound& in) {
  const size_t room = in.RoomWanted();
  const size_t wanted = in.CapacityForNextRead(room);
  if (wanted > std::max(in.capacity, kReadChunk)) {
    if (!WithinChannelLimit(wanted, limits_.buffer_limit / 2)) {
      HUB_LOG_ERROR(
          "Dropped a client on channel %d: its unfinished message would take more than half of %llu bytes",
          channel_, static_cast<unsigned long long>(limits_.buffer_limit));
      return false;
    }
    if (!WithinChannelLimit(buffered_ - in.capacity + wanted, limits_.buffer_limit) &&
        !RoomFromOthers(in, wanted)) {
      HUB_LOG_ERROR(
          "Dropped a client on channel %d: its unfinished message would take the channel past %llu bytes",
          channel_, static_cast<unsigned long long>(limits_.buffer_limit));
      return false;
    }
  }
  buffered_ = buffered_ - in.capacity + wanted;
  in.Resize(wanted, room);
  return true;
}

// Each client with an unfinished message has an equal share of the channel: one that needs room
// within its share gets it from the buffers of clients with nothing unfinished, then by dropping the
// clients that hold more than their share, the largest first (each logged). False when that cannot
// make the room.
bool PipeConnection::RoomFromOthers(Inbound& in, size_t wanted) {
  size_t holders = 1;
  for (const Inbound& c : clients_)
    if (&c != &in && c.Pending() > 0) ++holders;
  const size_t share = limits_.buffer_limit / holders;
  if (wanted > share) return false;
  const auto fits = [&] {
    return WithinChannelLimit(buffered_ - in.capacity + wanted, limits_.buffer_limit);
  };
  for (Inbound& c : clients_) {
    if (&c == &in || c.Pending() > 0 || c.capacity == 0) continue;
    buffered_ -= c.capacity;
    c.data.reset();
    c.capacity = c.begin = c.end = 0;
  }
  while (!fits()) {
    Inbound* largest = nullptr;
    for (Inbound& c : clients_)
      if (&c != &in && c.Pending() > 0 && c.capacity > share && (!largest || c.capacity > largest->capacity))
        largest = &c;
    if (!largest) return false;
    HUB_LOG_ERROR(
        "Dropped a client on channel %d: its unfinished message held %llu bytes, more than its share of %llu",
        channel_, static_cast<unsigned long long>(largest->capacity), static_cast<unsigned long long>(share));
    buffered_ -= largest->capacity;
    largest->Drop();
  }
  return true;
}

// False when the connection is finished: lost, sending what cannot be framed, or over the limit.
// Reads until the socket is empty (within a share per round), so a client that wrote and left is
// closed in the same round instead of holding its descriptor through another one. A short read
// already says the socket is empty: only a client that hung up is read on to its end.
bool PipeConnection::ReadClient(Inbound& in, short events) {
  const bool hung_up = (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  for (size_t taken = 0; taken < kRoundShare;) {
    if (!MakeRoom(in)) return false;
    const size_t room = std::min(in.capacity - in.end, in.ReadLimit());
    ssize_t n = recv(in.fd.Get(), in.data.get() + in.end, room, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n > 0) {
      const auto now = Now();
      in.Arrived(static_cast<size_t>(n), now);
      in.end += static_cast<size_t>(n);
      taken += static_cast<size_t>(n);
      const int64_t delivered = Deliver(in);
      if (delivered == kGarbage) return false;
      if (delivered > 0) in.Finished(now);
      if (static_cast<size_t>(n) < room && !hung_up) return true;
      continue;
    }
    HUB_LOG_INFO("Lost connection for channel %d", channel_);
    if (in.end > in.begin) {
      HUB_LOG_ERROR("Dropped %llu bytes of an incomplete message on channel %d",
                    static_cast<unsigned long long>(in.end - in.begin), channel_);
    }
    return false;
  }
  return true;
}

int64_t PipeConnection::Deliver(Inbound& in) {
  int64_t total = 0;
  while (in.end > in.begin) {
    // Checked before each message: the one before may have run while the owner began to close.
    if (!consumer_ || !delivering_.load()) {
      buffered_ -= in.Consumed(in.Pending());
      return total;
    }
    int64_t n = consumer_(in.data.get() + in.begin, in.Pending());
    if (n == kGarbage) return kGarbage;
    if (n == 0) break;
    buffered_ -= in.Consumed(static_cast<size_t>(n));
    total += n;
  }
  return total;
}

}  // namespace hub
