#pragma once
// A media manager on the service's socket, in a folder of its own (TAV_MEDIA_SOCKET_DIR points there while it
// lives): it acknowledges the handshake and answers the Start and every Ping, each connection on a thread of its
// own.
#include "tavcore/mediaservice/PacketFraming.h"
#include "tavcore/mediaservice/SocketName.h"
#include "tests/support/ScratchDir.h"

#include "helper_workspace.pb.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tavtest {

class PingManager {
 public:
  explicit PingManager(const std::string& base) {
    ::setenv("TAV_MEDIA_SOCKET_DIR", folder_.path().c_str(), 1);
    path_ = std::get<std::string>(media::transport::address::socketName(base));
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    acceptor_ = std::thread([this] {
      for (;;) {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        servers_.emplace_back([fd] { serve(fd); });
      }
    });
  }
  ~PingManager() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    for (auto& server : servers_) server.join();
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
    ::unsetenv("TAV_MEDIA_SOCKET_DIR");
  }
  PingManager(const PingManager&) = delete;
  PingManager& operator=(const PingManager&) = delete;

  const std::string& path() const { return path_; }

 private:
  static void serve(int fd) {
    std::uint8_t hello[8];
    if (::recv(fd, hello, 8, MSG_WAITALL) != 8) return;
    ::send(fd, "mmvac\x01\x00\x00", 8, MSG_NOSIGNAL);
    auto read = media::pipe::socketReader(fd);
    auto write = media::pipe::socketWriter(fd);
    for (;;) {
      auto body = media::pipe::readPacket(read);
      auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body);
      if (!bytes) return;
      helper::workspace::ClientMessage message;
      message.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()));
      helper::workspace::ServerMessage answer;
      auto* envelope = answer.mutable_response_envelope();
      *envelope->mutable_header() = message.request().header();
      if (message.request().has_ping()) {
        envelope->mutable_response()->mutable_pong()->set_id(message.request().ping().id());
      } else {
        envelope->mutable_response()->mutable_start();
      }
      std::vector<std::uint8_t> out(answer.ByteSizeLong());
      answer.SerializeToArray(out.data(), static_cast<int>(out.size()));
      if (media::pipe::writePacket(write, std::move(out))) return;
    }
  }

  ScratchDir folder_;
  std::string path_;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
};

}  // namespace tavtest
