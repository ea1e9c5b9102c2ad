// One framed packet (a Ping-sized body) there and back through an echoing peer on a socket pair, beside
// the bare reference: the same bytes sent and received with plain send/recv.
#include "tavcore/mediaservice/PacketFraming.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace media::pipe;

struct EchoPeer {
  int fds[2]{-1, -1};
  std::thread thread;
  explicit EchoPeer(bool framed) {
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    thread = std::thread([fd = fds[1], framed] {
      if (framed) {
        auto read = socketReader(fd);
        auto write = socketWriter(fd);
        for (;;) {
          auto body = readPacket(read);
          if (!std::holds_alternative<std::vector<std::uint8_t>>(body)) return;
          if (writePacket(write, std::move(std::get<std::vector<std::uint8_t>>(body)))) return;
        }
      }
      std::uint8_t buf[256];
      for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0 || ::send(fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    });
  }
  ~EchoPeer() {
    ::shutdown(fds[0], SHUT_RDWR);
    thread.join();
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

constexpr std::size_t kBody = 24;  // a Ping request with its header UUID

void BM_FramedPacketRoundTrip(benchmark::State& state) {
  EchoPeer peer(true);
  auto read = socketReader(peer.fds[0]);
  auto write = socketWriter(peer.fds[0]);
  for (auto _ : state) {
    writePacket(write, std::vector<std::uint8_t>(kBody, 0x2a));
    auto back = readPacket(read);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_FramedPacketRoundTrip);

void BM_ReferenceBareRoundTrip(benchmark::State& state) {
  EchoPeer peer(false);
  std::uint8_t out[kPacketHeaderSize + kBody]{kBody}, in[sizeof out];
  for (auto _ : state) {
    ::send(peer.fds[0], out, sizeof out, MSG_NOSIGNAL);
    std::size_t got = 0;
    while (got < sizeof in) got += static_cast<std::size_t>(::recv(peer.fds[0], in + got, sizeof in - got, 0));
    benchmark::DoNotOptimize(in);
  }
}
BENCHMARK(BM_ReferenceBareRoundTrip);

}  // namespace
