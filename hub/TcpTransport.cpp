#include "hub/TcpTransport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "hub/HubLog.h"
#include "hub/SpareDescriptor.h"

namespace hub {

namespace {

std::atomic<std::chrono::milliseconds::rep> g_send_patience{kDefaultSendPatience.count()};

struct Transport {
  std::recursive_mutex list_lock;
  TcpEndpoint* head = nullptr;
  std::vector<std::unique_ptr<TcpEndpoint>> records;  // every endpoint ever made (guarded by list_lock)
  std::mutex start_lock;
  std::thread thread;
  std::atomic<bool> stop{false};
  int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  char receive_buffer[1024];  // the select thread's only
};

// Never destroyed: endpoint pointers stay valid, and a host that unloads without tcp_shutdown
// must not meet a joinable thread in a static destructor.
Transport& T() {
  static Transport* transport = new Transport;
  return *transport;
}

void Wake() {
  uint64_t one = 1;
  (void)!write(T().wake_fd, &one, sizeof one);
}

struct AddrInfo {
  addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list) freeaddrinfo(list);
  }
};

TcpEndpoint* NewEndpoint(const std::string& host, uint16_t port, tcp_data_callback_t callback, void* user) {
  auto record = std::make_unique<TcpEndpoint>();
  record->host = host;
  record->port = port;
  record->callback = callback;
  record->user = user;
  TcpEndpoint* endpoint = record.get();
  std::lock_guard lock(T().list_lock);
  T().records.push_back(std::move(record));
  return endpoint;
}

void Retire(TcpEndpoint* endpoint) {
  std::lock_guard lock(endpoint->lock);
  endpoint->callback = nullptr;
  endpoint->active = false;
}

void Publish(TcpEndpoint* endpoint) {
  {
    std::lock_guard lock(T().list_lock);
    endpoint->next = T().head;
    T().head = endpoint;
  }
  Wake();
}

// Closes every socket of an endpoint (its lock held by the caller).
void CloseSockets(TcpEndpoint* endpoint) {
  endpoint->listeners.clear();
  endpoint->connections.clear();
}

void AddConnection(TcpEndpoint* e, UniqueFd fd) {
  // After 2^32 connections the numbers wrap; one still open keeps its number.
  while (e->connections.contains(e->next_index)) ++e->next_index;
  e->connections.emplace(e->next_index++, std::make_shared<TcpSocket>(std::move(fd)));
}

// One receive on a ready connection: its bytes, or its end.
void ServeConnection(TcpEndpoint* e, uint32_t index, std::shared_ptr<TcpSocket> socket,
                     std::vector<std::shared_ptr<TcpSocket>>& graveyard) {
  Transport& t = T();
  ssize_t n = recv(socket->fd.Get(), t.receive_buffer, sizeof t.receive_buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n > 0) {
    if (e->callback) e->callback(e->user, t.receive_buffer, static_cast<uint64_t>(n), index);
    return;
  }
  if (n < 0) {
    HUB_LOG_ERROR("Unexpected error for host %s: %u: %d", e->host.c_str(), static_cast<unsigned>(e->port),
                  static_cast<int>(n));
  }
  // Closed at the end of the pass, so that its number cannot come back as a stale readiness.
  graveyard.push_back(std::move(socket));
  e->connections.erase(index);
  if (e->callback) e->callback(e->user, t.receive_buffer, 0, index);
}

void ProcessEndpoint(TcpEndpoint* e, const std::unordered_map<int, short>& ready,
                     std::vector<std::shared_ptr<TcpSocket>>& graveyard, SpareDescriptor& spare) {
  std::lock_guard lock(e->lock);
  auto is_ready = [&](int fd) {
    auto it = ready.find(fd);
    return it != ready.end() && (it->second & (POLLIN | POLLHUP | POLLERR));
  };
  if (!e->closed) {
    for (const UniqueFd& listener : e->listeners) {
      if (!is_ready(listener.Get())) continue;
      // A failed accept is ignored, as is one turned away.
      spare.AcceptAll(listener.Get(), SOCK_CLOEXEC, [&](UniqueFd fd) { AddConnection(e, std::move(fd)); });
    }
    // A callback may close the endpoint and so empty the map: the next one is looked up afresh.
    for (auto it = e->connections.begin(); it != e->connections.end();) {
      const uint32_t index = it->first;
      if (is_ready(it->second->fd.Get())) ServeConnection(e, index, it->second, graveyard);
      it = e->connections.upper_bound(index);
    }
  }
  e->active = !e->closed && (!e->listeners.empty() || !e->connections.empty());
}

void SelectLoop(SpareDescriptor& spare) {
  pthread_setname_np(pthread_self(), "hub-tcp");
  Transport& t = T();
  std::vector<pollfd> fds;
  std::unordered_map<int, short> ready;
  std::vector<std::shared_ptr<TcpSocket>> graveyard;
  for (;;) {
    fds.assign({{t.wake_fd, POLLIN, 0}});
    {
      std::lock_guard lock(t.list_lock);
      if (t.stop) break;
      for (TcpEndpoint* e = t.head; e; e = e->next) {
        std::lock_guard endpoint_lock(e->lock);
        for (const UniqueFd& fd : e->listeners) fds.push_back({fd.Get(), POLLIN, 0});
        for (const auto& [index, s] : e->connections) fds.push_back({s->fd.Get(), POLLIN, 0});
      }
    }
    if (poll(fds.data(), fds.size(), -1) <= 0) continue;
    if (fds[0].revents) {
      uint64_t drained;
      (void)!read(t.wake_fd, &drained, sizeof drained);
    }
    ready.clear();
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents) ready[fds[i].fd] = fds[i].revents;
    }
    std::lock_guard lock(t.list_lock);
    for (TcpEndpoint* e = t.head; e; e = e->next) ProcessEndpoint(e, ready, graveyard, spare);
    for (TcpEndpoint** link = &t.head; *link;) {
      TcpEndpoint* e = *link;
      if (e->active) {
        link = &e->next;
        continue;
      }
      *link = e->next;
      std::lock_guard endpoint_lock(e->lock);
      CloseSockets(e);
      e->callback = nullptr;
      e->next = nullptr;
    }
    graveyard.clear();
  }
  // Shut down: every socket goes, nobody is told.
  std::lock_guard lock(t.list_lock);
  while (TcpEndpoint* e = t.head) {
    t.head = e->next;
    std::lock_guard endpoint_lock(e->lock);
    CloseSockets(e);
    e->callback = nullptr;
    e->active = false;
    e->next = nullptr;
  }
}

}  // namespace

int32_t TcpStartup() {
  Transport& t = T();
  std::lock_guard lock(t.start_lock);
  if (!t.thread.joinable()) {
    t.stop = false;
    // The reserve is taken here, before any endpoint is served.
    t.thread = std::thread([spare = std::make_unique<SpareDescriptor>()] { SelectLoop(*spare); });
  }
  return 0;
}

int32_t TcpShutdown() {
  Transport& t = T();
  std::lock_guard lock(t.start_lock);
  if (t.thread.joinable()) {
    t.stop = true;
    Wake();
    t.thread.join();
  }
  return 0;
}

// The numeric address of a resolved entry, for log lines.
std::string AddressText(const addrinfo* a) {
  char host[NI_MAXHOST] = "?";
  getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  return host;
}

TcpEndpoint* TcpRegisterEndpoint(int32_t port, bool all_interfaces, tcp_data_callback_t callback, void* user) {
  // A negative port or one past 65535 is a caller's mistake, not a port whose low bits should be used.
  if (port < 0 || port > 0xffff) {
    HUB_LOG_ERROR("Error registering a TCP endpoint on port %d: not between 1 and 65535", static_cast<int>(port));
    return nullptr;
  }
  const uint16_t p = static_cast<uint16_t>(port);
  TcpEndpoint* endpoint = nullptr;
  AddrInfo info;
  std::vector<std::string> failures;
  if (p != 0 && callback) {
    endpoint = NewEndpoint("", p, callback, user);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (all_interfaces) hints.ai_flags = AI_PASSIVE;
    if (getaddrinfo(nullptr, std::to_string(p).c_str(), &hints, &info.list) != 0) info.list = nullptr;
    for (addrinfo* a = info.list; a; a = a->ai_next) {
      UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
      if (fd) {
        int on = 1;
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Each family gets its own listener; a dual-stack IPv6 socket would take the IPv4 port too.
        if (a->ai_family == AF_INET6) setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      }
      // The largest backlog the system allows: with a handful, a burst of clients overflows it and
      // waits out SYN retransmissions of a second and more.
      if (fd && bind(fd.Get(), a->ai_addr, a->ai_addrlen) == 0 && listen(fd.Get(), SOMAXCONN) == 0) {
        std::lock_guard lock(endpoint->lock);
        endpoint->listeners.push_back(std::move(fd));
      } else {
        failures.push_back(AddressText(a) + " (" + std::strerror(errno) + ")");
      }
    }
  }
  if (!endpoint || endpoint->listeners.empty()) {
    if (endpoint) Retire(endpoint);
    HUB_LOG_ERROR("Error registering a TCP endpoint on port %u", static_cast<unsigned>(p));
    return nullptr;
  }
  // Serving some addresses only is still a listener, but whoever finds the port dead on the other
  // family must be able to tell why.
  if (!failures.empty()) {
    std::string joined;
    for (const std::string& f : failures) joined += (joined.empty() ? "" : ", ") + f;
    HUB_LOG_ERROR("TCP endpoint on port %u does not listen on %s", static_cast<unsigned>(p), joined.c_str());
  }
  Publish(endpoint);
  return endpoint;
}

TcpEndpoint* TcpConnectEndpoint(const char* host, int32_t port, tcp_data_callback_t callback, void* user) {
  const std::string name = host ? host : "";
  if (port < 0 || port > 0xffff) {
    HUB_LOG_ERROR("Error connecting a TCP endpoint to %s: %d: not between 1 and 65535", name.c_str(),
                  static_cast<int>(port));
    return nullptr;
  }
  const uint16_t p = static_cast<uint16_t>(port);
  TcpEndpoint* endpoint = nullptr;
  if (p != 0 && !name.empty() && callback) {
    endpoint = NewEndpoint(name, p, callback, user);
    AddrInfo info;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(name.c_str(), std::to_string(p).c_str(), &hints, &info.list) != 0) info.list = nullptr;
    for (addrinfo* a = info.list; a; a = a->ai_next) {
      UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
      if (fd && connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0) {
        std::lock_guard lock(endpoint->lock);
        AddConnection(endpoint, std::move(fd));
        break;
      }
    }
  }
  if (!endpoint || endpoint->connections.empty()) {
    if (endpoint) Retire(endpoint);
    HUB_LOG_ERROR("Error connecting a TCP endpoint to %s: %u", name.c_str(), static_cast<unsigned>(p));
    return nullptr;
  }
  Publish(endpoint);
  return endpoint;
}

bool TcpConnected(TcpEndpoint* endpoint) {
  if (!endpoint) return false;
  std::lock_guard lock(endpoint->lock);
  return !endpoint->connections.empty();
}

int32_t TcpWriteData(TcpEndpoint* endpoint, const char* data, int32_t length, uint32_t index) {
  if (!endpoint || length < 0 || (length > 0 && !data)) return -1;
  std::shared_ptr<TcpSocket> socket;
  {
    std::lock_guard lock(endpoint->lock);
    if (auto it = endpoint->connections.find(index); it != endpoint->connections.end()) socket = it->second;
  }
  if (!socket) return -1;
  // Outside the endpoint's lock: a slow peer must not hold up the thread that serves every endpoint.
  std::lock_guard write_lock(socket->write_lock);
  const int fd = socket->fd.Get();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_send_patience.load());
  int32_t sent = 0;
  while (sent < length) {
    ssize_t n = send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent += static_cast<int32_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd writable{fd, POLLOUT, 0};
    if (left.count() <= 0 || poll(&writable, 1, static_cast<int>(left.count())) == 0) {
      // A peer that stopped reading would hold its writer for ever. Shutting the socket down makes
      // the select thread close it and tell the consumer, as for a peer that closed.
      HUB_LOG_ERROR("Timed out sending to host %s: %u", endpoint->host.c_str(), static_cast<unsigned>(endpoint->port));
      shutdown(fd, SHUT_RDWR);
      return -1;
    }
  }
  return sent;
}

void SetTcpSendPatience(std::chrono::milliseconds patience) { g_send_patience = patience.count(); }

void TcpCloseEndpoint(TcpEndpoint* endpoint) {
  if (!endpoint) return;
  {
    std::lock_guard lock(endpoint->lock);
    endpoint->callback = nullptr;
    endpoint->closed = true;
    endpoint->active = false;
  }
  Wake();
}

}  // namespace hub
