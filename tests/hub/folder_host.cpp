// A host of libBHIPCCore.so that starts a hub of its own, for tests that run it where the test process
// cannot go itself (another PID or mount namespace):
//   hub_folder_host REPORT hold GO                    keep the hub until the file GO exists, then stop it
//   hub_folder_host REPORT leave                      end the process with the hub still running
//   hub_folder_host REPORT write FOLDER CHANNEL TEXT  write TEXT to CHANNEL of FOLDER, then stop the hub
//   hub_folder_host REPORT echo CHANNEL               serve CHANNEL in the hub's folder, write to it, print
//                                                     "received TEXT", stop the hub, print whether its
//                                                     folder went
// REPORT is written ("folder PATH", "pid N") once the hub runs; the library's log lines go to stderr.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "hub/BHIPCCore.h"

namespace {

void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
}

void StatusIgnored(void*, status_t) {}

struct Inbox {
  std::mutex lock;
  std::condition_variable cv;
  std::string text;
  static void OnData(void* user, endpoint_id_t, uint64_t, const char* data, uint64_t length, void*) {
    auto* self = static_cast<Inbox*>(user);
    std::lock_guard guard(self->lock);
    self->text.assign(data, length);
    self->cv.notify_all();
  }
};

void Report(const std::string& path, const std::string& folder) {
  const std::string temp = path + ".part";
  FILE* out = fopen(temp.c_str(), "w");
  if (!out) return;
  fprintf(out, "folder %s\npid %d\n", folder.c_str(), static_cast<int>(getpid()));
  fclose(out);
  rename(temp.c_str(), path.c_str());  // whole, or not there
}

void Write(const char* folder, endpoint_id_t channel, const std::string& text) {
  void* writer = connect_to_own_hub(folder, nullptr, nullptr, nullptr, 1, &StatusIgnored);
  write_data(writer, channel, 1, text.data(), static_cast<int32_t>(text.size()));
  disconnect_from_hub(writer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  void* hub = tav_ipc_hub_start_own(nullptr, nullptr, &Log, &Log, &Log);
  const std::string folder = tav_ipc_hub_folder(hub);
  Report(argv[1], folder);
  if (mode == "leave") _exit(0);
  if (mode == "hold" && argc == 4) {
    struct stat st {};
    for (int i = 0; i < 6000 && stat(argv[3], &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else if (mode == "write" && argc == 6) {
    Write(argv[3], std::atoi(argv[4]), argv[5]);
  } else if (mode == "echo" && argc == 4) {
    const endpoint_id_t channel = std::atoi(argv[3]);
    Inbox inbox;
    void* served = connect_to_own_hub(folder.c_str(), nullptr, nullptr, &inbox, 0, &StatusIgnored);
    if (register_endpoint(served, channel, &Inbox::OnData, nullptr) == channel) {
      Write(folder.c_str(), channel, "hello");
      std::unique_lock guard(inbox.lock);
      if (inbox.cv.wait_for(guard, std::chrono::seconds(10), [&] { return !inbox.text.empty(); }))
        printf("received %s\n", inbox.text.c_str());
    }
    disconnect_from_hub(served);
  } else {
    return 2;
  }
  tav_ipc_hub_stop(hub);
  struct stat st {};
  if (mode == "echo") printf("%s\n", !folder.empty() && stat(folder.c_str(), &st) != 0 ? "removed" : "kept");
  return 0;
}
