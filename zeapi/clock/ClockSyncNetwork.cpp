#include "zeapi/clock/ClockSyncNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace ClockSync {

namespace {

constexpr int kReceivePollMs = 10;
constexpr int kTransmitStampAttempts = 6;

int64_t Ns(const timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec; }

int64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return Ns(ts);
}

// A kernel software stamp is on CLOCK_REALTIME: move it onto the monotonic clock with the offset
// between the two, read as realtime / monotonic / realtime and taken at the midpoint.
uint64_t RealtimeToMonotonic(const timespec& stamp) {
  const int64_t before = ReadClock(CLOCK_REALTIME);
  const int64_t monotonic = ReadClock(CLOCK_MONOTONIC);
  const int64_t after = ReadClock(CLOCK_REALTIME);
  const int64_t offset = monotonic - (before + (after - before) / 2);
  return static_cast<uint64_t>(Ns(stamp) + offset);
}

socklen_t LengthOf(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

void SetPortOf(sockaddr_storage* address, uint16_t port) {
  if (address->ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
  }
}

// The software stamp of a control-message chain, if any.
const timespec* FindStamp(msghdr* message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPING) {
      const auto* stamps = reinterpret_cast<const scm_timestamping*>(CMSG_DATA(c));
      if (stamps->ts[0].tv_sec != 0 || stamps->ts[0].tv_nsec != 0) return &stamps->ts[0];
    }
  }
  return nullptr;
}

}  // namespace

uint64_t TransportNow() { return static_cast<uint64_t>(ReadClock(CLOCK_MONOTONIC)); }

bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

bool ParseAddress(const std::string& text, uint16_t port, sockaddr_storage* out) {
  *out = sockaddr_storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(out);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    return true;
  }
  *out = sockaddr_storage{};
  auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    return true;
  }
  return false;
}

LinuxNetwork::LinuxNetwork(uint16_t port, std::vector<std::string> addresses)
    : port_(port), addresses_(std::move(addresses)) {}

LinuxNetwork::~LinuxNetwork() { Stop(); }

std::vector<sockaddr_storage> LinuxNetwork::LocalAddresses() const {
  std::vector<sockaddr_storage> result;
  if (!addresses_.empty()) {
    for (const std::string& text : addresses_) {
      sockaddr_storage address;
      if (ParseAddress(text, port_.load(), &address)) result.push_back(address);
    }
    return result;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = entry->ifa_flags;
    if ((flags & IFF_LOOPBACK) != 0 || (flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0) continue;
    sockaddr_storage address{};
    std::memcpy(&address, entry->ifa_addr, family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    SetPortOf(&address, port_.load());
    result.push_back(address);
  }
  freeifaddrs(list);
  return result;
}

bool LinuxNetwork::OpenSocket(const sockaddr_storage& address) {
  const int fd = socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (address.ss_family == AF_INET6) {
    const int only = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), LengthOf(address)) != 0) {
    close(fd);
    return false;
  }
  auto info = std::make_shared<SocketInfo>();
  info->fd = fd;
  info->local = address;
  const int stamping = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE |
                       SOF_TIMESTAMPING_OPT_TSONLY;
  // Without stamps the socket still works: times are then read around the send and the receive.
  info->timestamps = setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &stamping, sizeof(stamping)) == 0;
  std::lock_guard<std::recursive_mutex> guard(socketsLock_);
  sockets_.push_back(std::move(info));
  return true;
}

void LinuxNetwork::CloseSockets() {
  std::lock_guard<std::recursive_mutex> guard(socketsLock_);
  for (const auto& info : sockets_) close(info->fd);
  sockets_.clear();
}

size_t LinuxNetwork::SocketCount() {
  std::lock_guard<std::recursive_mutex> guard(socketsLock_);
  return sockets_.size();
}

bool LinuxNetwork::Start(Handler handler) {
  handler_ = std::move(handler);
  for (const sockaddr_storage& address : LocalAddresses()) OpenSocket(address);
  if (SocketCount() == 0) return false;
  {
    std::lock_guard<std::mutex> guard(runningLock_);
    running_.store(true);
  }
  receiveThread_ = std::thread([this] { ReceiveLoop(); });
  return true;
}

bool LinuxNetwork::Stop() {
  {
    std::lock_guard<std::mutex> guard(runningLock_);
    running_.store(false);
  }
  if (receiveThread_.joinable()) {
    if (receiveThread_.get_id() == std::this_thread::get_id()) {
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    receiveThread_.join();
  }
  CloseSockets();
  return true;
}

bool LinuxNetwork::IsPeer(const sockaddr_storage& from) {
  std::lock_guard<std::mutex> guard(destinationsLock_);
  for (const sockaddr_storage& peer : destinations_) {
    if (SameAddress(peer, from)) return true;
  }
  return false;
}

void LinuxNetwork::ReceiveLoop() {
  while (running_.load()) {
    std::vector<std::shared_ptr<SocketInfo>> sockets;
    {
      std::lock_guard<std::recursive_mutex> guard(socketsLock_);
      sockets = sockets_;
    }
    std::vector<pollfd> polls;
    for (const auto& info : sockets) polls.push_back(pollfd{info->fd, POLLIN, 0});
    const int ready = poll(polls.data(), polls.size(), kReceivePollMs);
    const uint64_t fallback = TransportNow();
    if (ready <= 0) continue;
    for (size_t i = 0; i < polls.size(); ++i) {
      if ((polls[i].revents & POLLIN) == 0) continue;
      uint8_t data[512];
      alignas(cmsghdr) uint8_t control[256];
      sockaddr_storage from{};
      iovec vector{data, sizeof(data)};
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof(from);
      message.msg_iov = &vector;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      const ssize_t length = recvmsg(polls[i].fd, &message, MSG_DONTWAIT);
      if (length < 0) continue;
      if (SameAddress(from, sockets[i]->local)) continue;
      // Only listed peers may speak: anyone else could make itself master and move every clock.
      if (!IsPeer(from)) continue;
      std::optional<Packet> packet = Packet::Decode(data, static_cast<size_t>(length));
      if (!packet || !handler_) continue;
      auto received = std::make_unique<ReceivePacket>();
      received->packet = *packet;
      const timespec* stamp = FindStamp(&message);
      received->receiveTime = stamp != nullptr ? RealtimeToMonotonic(*stamp) : fallback;
      received->from = from;
      received->socket = polls[i].fd;
      handler_(std::move(received));
    }
  }
}

bool LinuxNetwork::SendTo(int socket, const sockaddr_storage& to, const Packet& packet, uint64_t* transmitTime) {
  std::shared_ptr<SocketInfo> info;
  {
    std::lock_guard<std::recursive_mutex> guard(socketsLock_);
    for (const auto& candidate : sockets_) {
      if (candidate->fd == socket) info = candidate;
    }
  }
  if (!info) return false;
  const auto bytes = packet.Encode();
  const uint64_t before = TransportNow();
  if (sendto(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             LengthOf(to)) != static_cast<ssize_t>(bytes.size())) {
    return false;
  }
  uint64_t sent = before;
  if (info->timestamps) {
    // The transmit stamp comes back on the error queue; wait for it with a doubling back-off
    // (1, 2, 4, 8, 16 ms), else keep the time read before the send.
    int waitMs = 1;
    for (int attempt = 0; attempt < kTransmitStampAttempts; ++attempt) {
      alignas(cmsghdr) uint8_t control[256];
      uint8_t data[64];
      iovec vector{data, sizeof(data)};
      msghdr message{};
      message.msg_iov = &vector;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      if (recvmsg(socket, &message, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
        if (const timespec* stamp = FindStamp(&message)) sent = RealtimeToMonotonic(*stamp);
        break;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      if (attempt + 1 == kTransmitStampAttempts) break;
      pollfd errors{socket, 0, 0};  // POLLERR is always reported
      poll(&errors, 1, waitMs);
      waitMs *= 2;
    }
  }
  if (transmitTime != nullptr) *transmitTime = sent;
  return true;
}

std::vector<SendResult> LinuxNetwork::SendToAll(const Packet& packet) {
  std::vector<sockaddr_storage> destinations;
  {
    std::lock_guard<std::mutex> guard(destinationsLock_);
    destinations = destinations_;
  }
  std::vector<int> sockets;
  {
    std::lock_guard<std::recursive_mutex> guard(socketsLock_);
    for (const auto& info : sockets_) sockets.push_back(info->fd);
  }
  std::vector<SendResult> results;
  for (const sockaddr_storage& to : destinations) {
    for (int socket : sockets) {
      SendResult result;
      if (SendTo(socket, to, packet, &result.transmitTime)) {
        result.to = to;
        result.socket = socket;
        results.push_back(result);
      }
    }
  }
  return results;
}

void LinuxNetwork::SetMachineList(const std::vector<SyncMachine>& machines) {
  std::lock_guard<std::mutex> guard(destinationsLock_);
  destinations_.clear();
  const std::vector<sockaddr_storage> locals = LocalAddresses();
  for (const SyncMachine& machine : machines) {
    sockaddr_storage address;
    if (!ParseAddress(machine.address, machine.port, &address)) continue;
    bool own = false;
    for (const sockaddr_storage& local : locals) own = own || SameAddress(local, address);
    if (!own) destinations_.push_back(address);
  }
}

bool LinuxNetwork::SetPort(uint16_t port) {
  if (port == 0 || port == port_.load()) return true;
  port_.store(port);
  if (!running_.load()) return true;
  if (!Stop()) return false;
  return Start(handler_);
}

std::vector<std::string> ClockSyncAddressSetting() {
  std::vector<std::string> addresses;
  const char* setting = std::getenv("TAV_CLOCK_SYNC_ADDRESSES");
  if (setting == nullptr) return addresses;
  std::string current;
  for (const char* c = setting;; ++c) {
    if (*c == ',' || *c == ' ' || *c == '\0') {
      if (!current.empty()) addresses.push_back(std::exchange(current, {}));
      if (*c == '\0') break;
    } else {
      current += *c;
    }
  }
  return addresses;
}

std::unique_ptr<INetwork> MakeLinuxNetwork(uint16_t port) {
  return std::make_unique<LinuxNetwork>(port, ClockSyncAddressSetting());
}

}  // namespace ClockSync
