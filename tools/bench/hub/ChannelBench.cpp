// Throughput of one hub channel (write_data in one context, the reader thread of another
// delivering to a callback) beside a bare AF_UNIX socket pair carrying the same framed bytes to a
// thread that only counts them: the limit of this machine's local sockets.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hub/BHIPCCore.h"
#include "hub/HubMessage.h"

namespace {

std::atomic<uint64_t> g_received_bytes{0};

void Count(void*, endpoint_id_t, uint64_t, const char*, uint64_t length, void*) {
  g_received_bytes.fetch_add(length + hub::HubMessageHeader::kSize, std::memory_order_relaxed);
}
void Ignore(void*, status_t) {}

void WaitFor(const std::atomic<uint64_t>& counter, uint64_t total) {
  while (counter.load(std::memory_order_relaxed) < total) std::this_thread::yield();
}

// A private hub folder for the run.
struct HubFolder {
  std::string path;
  HubFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tav-bench-hub-XXXXXX").string();
    path = mkdtemp(pattern.data());
    setenv("TAV_HUB_DIR", path.c_str(), 1);
  }
  ~HubFolder() { std::filesystem::remove_all(path); }
};

void HubChannel(benchmark::State& state) {
  static HubFolder folder;
  const int32_t size = static_cast<int32_t>(state.range(0));
  const std::string payload(static_cast<size_t>(size), 'p');
  void* server = connect_to_hub(nullptr, 0, &Ignore);
  void* client = connect_to_hub(nullptr, 1, &Ignore);
  register_endpoint(server, 7, &Count, nullptr);
  g_received_bytes = 0;
  uint64_t sent = 0;
  for (auto _ : state) {
    write_data(client, 7, 1, payload.data(), size);
    sent += payload.size() + hub::HubMessageHeader::kSize;
  }
  WaitFor(g_received_bytes, sent);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * size);
  disconnect_from_hub(client);
  disconnect_from_hub(server);
}

void BareSocketPair(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  // The channel's socket buffers, so that the two differ only in what the hub does.
  const int buffer_size = 1 << 20;
  for (int fd : fds) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
  }
  std::atomic<uint64_t> received{0};
  std::thread reader([&] {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      ssize_t n = recv(fds[1], buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      received.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    }
  });
  std::string frame(hub::HubMessageHeader::kSize + size, 'p');
  hub::HubMessageHeader header;
  header.total_length = frame.size();
  header.Write(frame.data());
  uint64_t sent = 0;
  for (auto _ : state) {
    for (size_t off = 0; off < frame.size();) {
      ssize_t n = send(fds[0], frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    sent += frame.size();
  }
  WaitFor(received, sent);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  close(fds[0]);
  reader.join();
  close(fds[1]);
}

}  // namespace

BENCHMARK(HubChannel)->Arg(64)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BareSocketPair)->Arg(64)->Arg(1 << 20)->UseRealTime();
