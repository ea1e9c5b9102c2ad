#include "hub/PipeConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "hub/HubFolder.h"
#include "hub/HubLog.h"
#include "hub/HubMessage.h"

namespace hub {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kShrinkAbove = 8 << 20;  // kept between messages up to this size
constexpr int kSocketBuffer = 1 << 20;  // per direction, as the channel's contract says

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

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// Bytes received on one client connection and not yet consumed.
struct PipeConnection::Inbound {
  std::unique_ptr<char[]> data;
  size_t capacity = 0, begin = 0, end = 0;

  // Makes room for the next receive: the whole of a large message announced by a header at the
  // front, so that it arrives with few system calls and is never copied again.
  void Reserve() {
    size_t want = kReadChunk;
    if (end - begin >= HubMessageHeader::kSize) {
      HubMessageHeader h = HubMessageHeader::Read(data.get() + begin);
      if (h.LengthIsSound() && h.total_length > end - begin) want = h.total_length - (end - begin);
    }
    if (capacity - end >= want) return;
    size_t pending = end - begin;
    if (capacity - pending >= want) {
      std::memmove(data.get(), data.get() + begin, pending);
    } else {
      auto grown = std::make_unique_for_overwrite<char[]>(pending + want);
      if (pending) std::memcpy(grown.get(), data.get() + begin, pending);
      data = std::move(grown);
      capacity = pending + want;
    }
    begin = 0;
    end = pending;
  }
  void Consumed(size_t n) {
    begin += n;
    if (begin != end) return;
    begin = end = 0;
    if (capacity > kShrinkAbove) {
      data.reset();
      capacity = 0;
    }
  }
};

bool PipeConnection::Create(endpoint_id_t channel, Consumer consumer) {
  Close();
  channel_ = channel;
  connected_ = false;
  auto fail = [&](int error) {
    HUB_LOG_ERROR("Failed to create pipe for channel %d: %u", channel, static_cast<unsigned>(error));
    CloseFd(fd_);
    CloseFd(lock_fd_);
    CloseFd(stop_fd_);
    return false;
  };
  std::optional<std::string> folder = PrepareHubFolder();
  if (!folder) return fail(EACCES);
  std::string lock_path = *folder + "/" + ChannelLockName(channel);
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return fail(errno);
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) return fail(errno);

  // Holding the lock, any socket file left here is a dead server's.
  std::string path = *folder + "/" + ChannelSocketName(channel);
  std::optional<sockaddr_un> addr = ChannelAddress(path);
  if (!addr) return fail(ENAMETOOLONG);
  unlink(path.c_str());
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return fail(errno);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || listen(fd_, 16) != 0) {
    int error = errno;
    unlink(path.c_str());
    return fail(error);
  }
  socket_path_ = path;
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    int error = errno;
    Close();
    return fail(error);
  }
  consumer_ = std::move(consumer);  // before the reader exists: no delivery can see it change
  try {
    // The reserve is taken here, before any client can come.
    reader_ = std::thread([this, spare = std::make_unique<SpareDescriptor>()] { ServeLoop(*spare); });
  } catch (const std::system_error& e) {
    Close();
    return fail(static_cast<unsigned>(e.code().value()));
  }
  return true;
}

bool PipeConnection::Open(endpoint_id_t channel) {
  Close();
  channel_ = channel;
  connected_ = false;
  std::optional<std::string> folder = PrepareHubFolder();
  std::optional<sockaddr_un> addr;
  if (folder) addr = ChannelAddress(*folder + "/" + ChannelSocketName(channel));
  // Non-blocking connect: a server whose backlog is full counts as busy rather than making us wait.
  if (addr) fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    CloseFd(fd_);
    HUB_LOG_ERROR("Failed to connect to pipe for channel %d", channel);
    return false;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  SetBuffers(fd_);
  connected_ = true;
  return true;
}

int64_t PipeConnection::Write(const char* head, size_t head_size, const char* body, size_t body_size) {
  if (!connected_.load()) return -1;
  if (head_size + body_size == 0) {
    HUB_LOG_ERROR("Attempt to send 0 bytes on channel %d", channel_);
    return 0;
  }
  std::lock_guard lock(write_lock_);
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
    ssize_t n = sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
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
    (void)!write(stop_fd_, &one, sizeof one);
    reader_.join();
  }
  if (!socket_path_.empty()) unlink(socket_path_.c_str());  // before the lock goes: no successor yet
  socket_path_.clear();
  CloseFd(fd_);
  CloseFd(stop_fd_);
  CloseFd(lock_fd_);
  consumer_ = nullptr;
  connected_ = false;
}

void PipeConnection::ServeLoop(SpareDescriptor& spare) {
  pthread_setname_np(pthread_self(), ("hub-channel" + std::to_string(channel_)).substr(0, 15).c_str());
  struct Client {
    int fd;
    Inbound in;
  };
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign({{stop_fd_, POLLIN, 0}, {fd_, POLLIN, 0}});
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      HUB_LOG_ERROR("Unexpected error for channel %d: %u", channel_, static_cast<unsigned>(errno));
      break;
    }
    if (fds[0].revents) break;
    // Clients first: their indices in `fds` are only valid before the list changes.
    for (size_t i = clients.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      if (ReadClient(clients[i].fd, clients[i].in)) continue;
      close(clients[i].fd);
      clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (fds[1].revents & POLLIN) {
      bool turned_away = false;
      int fd = spare.Accept(fd_, SOCK_CLOEXEC | SOCK_NONBLOCK, turned_away);
      if (turned_away) HUB_LOG_ERROR("Out of descriptors: turned a client away on channel %d", channel_);
      if (fd >= 0) {
        ucred peer{};
        socklen_t len = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
          HUB_LOG_ERROR("Refused a client of another user on channel %d", channel_);
          close(fd);
        } else {
          SetBuffers(fd);
          clients.push_back({fd, {}});
        }
      }
    }
    connected_ = !clients.empty();
  }
  for (Client& c : clients) close(c.fd);
  connected_ = false;
}

// False when the connection is finished: lost, or sending what cannot be framed.
bool PipeConnection::ReadClient(int fd, Inbound& in) {
  in.Reserve();
  ssize_t n = recv(fd, in.data.get() + in.end, in.capacity - in.end, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n > 0) {
    in.end += static_cast<size_t>(n);
    return Deliver(in) != kGarbage;
  }
  HUB_LOG_INFO("Lost connection for channel %d", channel_);
  if (in.end > in.begin) {
    HUB_LOG_ERROR("Dropped %llu bytes of an incomplete message on channel %d",
                  static_cast<unsigned long long>(in.end - in.begin), channel_);
  }
  return false;
}

int64_t PipeConnection::Deliver(Inbound& in) {
  if (!consumer_) {
    in.Consumed(in.end - in.begin);
    return 0;
  }
  int64_t total = 0;
  while (in.end > in.begin) {
    int64_t n = consumer_(in.data.get() + in.begin, in.end - in.begin);
    if (n == kGarbage) return kGarbage;
    if (n == 0) break;
    in.Consumed(static_cast<size_t>(n));
    total += n;
  }
  return total;
}

}  // namespace hub
