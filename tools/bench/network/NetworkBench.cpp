// The process manager's spawn (up to its start callback) beside a bare fork and exec that also
// waits for the exec to be confirmed, from this thread and from a long-lived one; a remote client's
// message through the core's endpoint to the host's callback and its answer back beside a bare hub
// round trip between two contexts; the host's request callback as the endpoints call it (through the
// host door) beside a plain call of the same function; an HTTP request of the client (over a hub TCP
// connection, its answer told through the requester's door) beside the same request and answer on a bare
// socket, both to one local server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hub/BHIPCCore.h"
#include "tavcore/network/EndpointHandlers.h"
#include "tavcore/network/HttpClient.h"
#include "tavcore/network/ProcessManager.h"
#include "tavcore/runtime/HostDoor.h"

extern char** environ;

namespace {

struct HubFolder {
  std::string path;
  HubFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tav-bench-net-XXXXXX").string();
    path = mkdtemp(pattern.data());
    setenv("TAV_HUB_DIR", path.c_str(), 1);
  }
  ~HubFolder() { std::filesystem::remove_all(path); }
};

void ManagerSpawn(benchmark::State& state) {
  tav::HostDoor owner;  // the manager's threads work bound to it, as an instance's do
  tav::ProcessManager manager;
  manager.Initialize(nullptr, &owner);
  for (auto _ : state) {
    std::atomic<bool> exited{false};
    auto child = manager.Create("/bin/true", {}, {}, false, true);
    child->SetExitCallback([&](bool, int64_t) {
      exited = true;
      return false;
    });
    bool started = child->Start();
    benchmark::DoNotOptimize(started);
    state.PauseTiming();
    while (!exited) std::this_thread::yield();
    child.reset();  // its reader thread is joined here, as the bare child is reaped: neither is timed
    state.ResumeTiming();
  }
}
BENCHMARK(ManagerSpawn)->UseRealTime();

// Forks /bin/true and waits until its exec is confirmed; the child's id.
pid_t ForkExecTrue() {
  char path[] = "/bin/true";
  char* argv[] = {path, nullptr};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    execve(path, argv, environ);
    _exit(127);
  }
  close(report[1]);
  char byte;
  benchmark::DoNotOptimize(read(report[0], &byte, 1));
  close(report[0]);
  return pid;
}

void BareForkExec(benchmark::State& state) {
  for (auto _ : state) {
    const pid_t pid = ForkExecTrue();
    state.PauseTiming();
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BareForkExec)->UseRealTime();

// The same, handed to one long-lived thread and waited for, as the manager must (a child's parent-death
// signal follows the thread that forked it): what the hop between threads costs on this machine.
void BareForkExecOnALongLivedThread(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::packaged_task<pid_t()>> job;
  bool stop = false;
  std::thread spawner([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || job.has_value(); });
      if (!job) return;
      std::packaged_task<pid_t()> task = std::move(*job);
      job.reset();
      lock.unlock();
      task();
      lock.lock();
    }
  });
  for (auto _ : state) {
    std::packaged_task<pid_t()> task(&ForkExecTrue);
    std::future<pid_t> result = task.get_future();
    {
      std::lock_guard lock(mutex);
      job.emplace(std::move(task));
    }
    changed.notify_one();
    const pid_t pid = result.get();
    state.PauseTiming();
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_one();
  spawner.join();
}
BENCHMARK(BareForkExecOnALongLivedThread)->UseRealTime();

std::atomic<uint64_t> g_answers{0};
void CountAnswer(void*, int32_t, uint64_t, const char*, uint64_t, void*) { g_answers.fetch_add(1); }
void Echo(void* context, int32_t, uint64_t client, const char* data, uint64_t length, void*) {
  write_data(context, 2, client, data, static_cast<int32_t>(length));
}

void WaitAnswers(uint64_t total) {
  while (g_answers.load() < total) std::this_thread::yield();
}

void RemoteRoundTrip(benchmark::State& state) {
  static HubFolder folder;
  tav::HubConnection hub(connect_to_hub(nullptr, 0, nullptr), [](void* h) { disconnect_from_hub(h); });
  tav::WSCallbacks callbacks;
  callbacks.request = [](uint64_t, int32_t, void*, void*, tav::ClientRequest* request, tav::ClientAnswer* answer) {
    answer->data = std::malloc(request->size);
    std::memcpy(answer->data, request->data, request->size);
    answer->size = request->size;
    return 1;
  };
  tav::TavRemoteNetworkHandler handler(nullptr);
  handler.SetHub(hub);
  handler.RegisterEndpoint(&callbacks);
  void* helper = connect_to_hub(nullptr, 1, nullptr);
  register_endpoint(helper, 2, &CountAnswer, nullptr);
  const std::string message = R"({"action":"status"})";
  g_answers = 0;
  uint64_t sent = 0;
  for (auto _ : state) {
    write_data(helper, 3, 5, message.data(), static_cast<int32_t>(message.size()));
    WaitAnswers(++sent);
  }
  disconnect_from_hub(helper);
}
BENCHMARK(RemoteRoundTrip)->UseRealTime();

void BareHubRoundTrip(benchmark::State& state) {
  static HubFolder folder;
  void* core = connect_to_hub(nullptr, 0, nullptr);
  register_endpoint(core, 3, [](void*, int32_t, uint64_t client, const char* data, uint64_t length, void* context) {
    Echo(context, 3, client, data, length, nullptr);
  }, core);
  void* helper = connect_to_hub(nullptr, 1, nullptr);
  register_endpoint(helper, 2, &CountAnswer, nullptr);
  const std::string message = R"({"action":"status"})";
  g_answers = 0;
  uint64_t sent = 0;
  for (auto _ : state) {
    write_data(helper, 3, 5, message.data(), static_cast<int32_t>(message.size()));
    WaitAnswers(++sent);
  }
  disconnect_from_hub(helper);
  disconnect_from_hub(core);
}
BENCHMARK(BareHubRoundTrip)->UseRealTime();

int32_t CountRequest(uint64_t, int32_t, void* user, void*, tav::ClientRequest*, tav::ClientAnswer*) {
  ++*static_cast<int64_t*>(user);
  return 0;
}

void HostRequestThroughTheDoor(benchmark::State& state) {
  int64_t calls = 0;
  tav::WSCallbacks callbacks;
  callbacks.request = &CountRequest;
  callbacks.user = &calls;
  callbacks.door = &tav::CallingThreadsDoor();
  tav::ClientRequest request{"{}", 2, 0};
  tav::ClientAnswer answer{};
  for (auto _ : state) benchmark::DoNotOptimize(callbacks.Ask(5, 0, nullptr, &request, &answer));
  if (calls != static_cast<int64_t>(state.iterations())) state.SkipWithError("a call did not reach the host");
}
BENCHMARK(HostRequestThroughTheDoor);

void HostRequestCalledPlainly(benchmark::State& state) {
  int64_t calls = 0;
  tav::WSCallbacks::Request function = &CountRequest;
  benchmark::DoNotOptimize(function);
  tav::ClientRequest request{"{}", 2, 0};
  tav::ClientAnswer answer{};
  for (auto _ : state) benchmark::DoNotOptimize(function(5, 0, &calls, nullptr, &request, &answer));
}
BENCHMARK(HostRequestCalledPlainly);

// A server on 127.0.0.1 that answers each connection's request with 204 and closes it.
class NoContentServer {
 public:
  NoContentServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, SOMAXCONN);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~NoContentServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  void Serve() {
    for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(client)) {
      std::string head;
      char buffer[1024];
      for (ssize_t n; head.find("\r\n\r\n") == std::string::npos && (n = read(client, buffer, sizeof buffer)) > 0;)
        head.append(buffer, static_cast<size_t>(n));
      const char answer[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
      benchmark::DoNotOptimize(write(client, answer, sizeof answer - 1));
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

const tav::HTTP::Request kStatusRequest(1, "127.0.0.1", "/api/v1/status", 0, "", false);

void HttpRequestRoundTrip(benchmark::State& state) {
  NoContentServer server;
  tcp_startup();
  tav::HostDoor requester;
  const tav::HostDoorBinding binding(&requester);
  std::atomic<int> outcomes{0};
  int responses = 0;
  for (auto _ : state) {
    const int before = outcomes.load();
    auto* connection = new tav::HTTP::Connection(
        std::make_unique<tav::HTTP::Request>(kStatusRequest),
        [&](const tav::HTTP::Request&, const tav::HTTP::Response& response) {
          responses += response.status == 204 ? 1 : 0;
          outcomes.fetch_add(1);
        },
        [&](const tav::HTTP::Request&) { outcomes.fetch_add(1); });
    if (!tav::HTTP::SendRequest(connection, "127.0.0.1", server.port())) {
      delete connection;
      state.SkipWithError("no connection");
      break;
    }
    while (outcomes.load() == before) std::this_thread::yield();
  }
  tcp_shutdown();
  if (responses != static_cast<int>(state.iterations())) state.SkipWithError("a request was not answered");
}
BENCHMARK(HttpRequestRoundTrip)->UseRealTime();

void BareHttpRoundTrip(benchmark::State& state) {
  NoContentServer server;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(server.port()));
  for (auto _ : state) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const std::string text = kStatusRequest.Serialize();
    benchmark::DoNotOptimize(write(fd, text.data(), text.size()));
    std::string answer;
    char buffer[1024];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    benchmark::DoNotOptimize(answer);
    close(fd);
  }
}
BENCHMARK(BareHttpRoundTrip)->UseRealTime();

}  // namespace
