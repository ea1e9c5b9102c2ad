#pragma once
// A UDP port the kernel has just found free on one IPv4 address, other than `besides`; 0 when
// nothing could be bound there. Ports made from the pid collided: ctest starts tests together,
// with neighbouring pids.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace tavtest {

inline uint16_t FreeUdpPort(const char* address = "127.0.0.2", uint16_t besides = 0) {
  for (;;) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    socklen_t length = sizeof local;
    const bool found = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    close(fd);
    if (!found) return 0;
    if (ntohs(local.sin_port) != besides) return ntohs(local.sin_port);
  }
}

}  // namespace tavtest
