// The monitor against a helper played by Python: each appearance of a channel's socket is
// reported, a restart included, and the core's writes find the new server.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "HubFixture.h"

namespace {

using namespace hubtest;

struct Reports {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<int> statuses;  // ready as -1, channels as their number
  static void OnStatus(void* user, status_t status, void* data, int32_t length) {
    auto* self = static_cast<Reports*>(user);
    int entry = -1;
    if (status == HUB_STATUS_CHANNEL_AVAILABLE) {
      EXPECT_EQ(length, 4);
      entry = *static_cast<int32_t*>(data);
    }
    std::lock_guard guard(self->lock);
    self->statuses.push_back(entry);
    self->cv.notify_all();
  }
  size_t Count(int entry) {
    return static_cast<size_t>(std::count(statuses.begin(), statuses.end(), entry));
  }
  bool WaitFor(int entry, size_t times) {
    return WaitUntil(lock, cv, [&] { return Count(entry) >= times; });
  }
};

void MonitorStatusIgnored(void*, status_t) {}

class Monitor : public HubFixture {};

TEST_F(Monitor, ReportsEachAppearanceOfAChannel) {
  Reports reports;
  void* hub = tav_ipc_hub_start(&reports, &Reports::OnStatus, &CaptureLog, &CaptureLog, &CaptureLog);
  {
    std::lock_guard guard(reports.lock);
    ASSERT_EQ(reports.statuses, std::vector<int>{-1});  // ready, at once
  }
  // Sockets outside the tracked channels 0 to 15, or without a number, are never reported.
  std::vector<int> outside;
  for (int channel : {-1, 16, 20}) outside.push_back(BindBareSocket(channel));
  int last = BindBareSocket(15);
  tavtest::ScratchDir junk;
  std::filesystem::create_symlink(junk.path(), folder_ / "mission.control");

  void* core = connect_to_hub(nullptr, 0, &MonitorStatusIgnored);
  auto serve = [&](int messages) {
    std::string command = Peer("serve " + SocketPath(5) + " " + std::to_string(messages));
    return std::async(std::launch::async, [command] { return tavtest::RunCommand(command).output; });
  };
  auto first = serve(1);
  ASSERT_TRUE(reports.WaitFor(5, 1));
  ASSERT_TRUE(reports.WaitFor(15, 1));
  write_data(core, 5, 1, "before", 6);
  EXPECT_NE(first.get().find(R"("text": "before")"), std::string::npos);

  // The helper restarts: its socket is made anew and reported again, and what the core sends on that
  // report reaches it (the connection to the old server is seen closed, not written to).
  auto second = serve(2);
  ASSERT_TRUE(reports.WaitFor(5, 2));
  write_data(core, 5, 2, "again", 5);
  write_data(core, 5, 3, "after", 5);
  std::string out = second.get();
  EXPECT_NE(out.find(R"("text": "again")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("text": "after")"), std::string::npos) << out;
  EXPECT_FALSE(LogHas("[IPC] Unable to find or create endpoint in WriteData: 5"));
  EXPECT_FALSE(LogHas("[IPC] Could not deliver a message on channel 5: the server closed the connection"));

  tav_ipc_hub_stop(hub);
  disconnect_from_hub(core);
  for (int fd : outside) close(fd);
  close(last);
  std::lock_guard guard(reports.lock);
  for (int channel : {16, 20}) EXPECT_EQ(reports.Count(channel), 0u) << channel;
  EXPECT_EQ(reports.Count(-1), 1u) << "the ready report only, never channel -1";
  EXPECT_EQ(reports.Count(15), 1u);
  EXPECT_EQ(reports.Count(5), 2u);
}

TEST_F(Monitor, NullSinksStillReport) {
  Reports reports;
  void* hub = tav_ipc_hub_start(&reports, &Reports::OnStatus, nullptr, nullptr, nullptr);
  void* core = connect_to_hub(nullptr, 0, &MonitorStatusIgnored);
  write_data(core, 9, 1, "a", 1);  // would log, but every sink drops
  ASSERT_EQ(register_endpoint(core, 4, nullptr, nullptr), 4);
  ASSERT_TRUE(reports.WaitFor(4, 1));
  tav_ipc_hub_stop(hub);
  disconnect_from_hub(core);
  std::lock_guard guard(g_log_lock);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(Monitor, RunsWithoutAStatusCallback) {
  void* silent = tav_ipc_hub_start(nullptr, nullptr, &CaptureLog, &CaptureLog, &CaptureLog);
  Reports reports;
  void* hub = tav_ipc_hub_start(&reports, &Reports::OnStatus, &CaptureLog, &CaptureLog, &CaptureLog);
  // Two appearances seen by the other monitor: the silent one has scanned past the socket meanwhile.
  for (size_t round = 1; round <= 2; ++round) {
    unlink(SocketPath(3).c_str());
    int fd = BindBareSocket(3);
    ASSERT_TRUE(reports.WaitFor(3, round));
    close(fd);
  }
  tav_ipc_hub_stop(hub);
  tav_ipc_hub_stop(silent);
}

// Two hubs of one process, each in a folder of its own: a channel served in one is reported by that
// hub's monitor alone and reached only through a context of that folder; each thread a context starts
// runs its start first; the folder goes with its hub.
TEST_F(Monitor, HubsOfTheirOwnShareNoChannel) {
  Reports first_reports, second_reports;
  void* first = tav_ipc_hub_start_own(&first_reports, &Reports::OnStatus, &CaptureLog, &CaptureLog, &CaptureLog);
  void* second = tav_ipc_hub_start_own(&second_reports, &Reports::OnStatus, &CaptureLog, &CaptureLog, &CaptureLog);
  const std::string first_folder = tav_ipc_hub_folder(first), second_folder = tav_ipc_hub_folder(second);
  ASSERT_FALSE(first_folder.empty());
  EXPECT_NE(first_folder, second_folder);
  EXPECT_EQ(std::filesystem::path(first_folder).parent_path(), folder_);
  EXPECT_EQ(std::filesystem::status(first_folder).permissions(), std::filesystem::perms::owner_all);

  struct Started {
    std::atomic<int> threads{0};
    static void Enter(void* user) { static_cast<Started*>(user)->threads.fetch_add(1); }
  } started;
  // The same channel served in both folders at once: no server stands in the other's way.
  void* first_core = connect_to_own_hub(first_folder.c_str(), &Started::Enter, &started, nullptr, 0, &MonitorStatusIgnored);
  void* second_core = connect_to_own_hub(second_folder.c_str(), nullptr, nullptr, nullptr, 0, &MonitorStatusIgnored);
  ASSERT_EQ(register_endpoint(first_core, 7, nullptr, nullptr), 7);
  ASSERT_EQ(register_endpoint(second_core, 7, nullptr, nullptr), 7);
  EXPECT_TRUE(Eventually([&] { return started.threads.load() == 1; }));
  ASSERT_TRUE(first_reports.WaitFor(7, 1));
  ASSERT_TRUE(second_reports.WaitFor(7, 1));
  // Nothing under the user's own folder: a context of it finds no server of channel 7.
  void* plain = connect_to_hub(nullptr, 1, &MonitorStatusIgnored);
  write_data(plain, 7, 1, "x", 1);
  EXPECT_TRUE(LogHas("[IPC] Unable to find or create endpoint in WriteData: 7"));
  disconnect_from_hub(plain);
  disconnect_from_hub(second_core);
  tav_ipc_hub_stop(second);
  EXPECT_FALSE(std::filesystem::exists(second_folder));
  EXPECT_TRUE(std::filesystem::exists(first_folder));
  {
    std::lock_guard guard(first_reports.lock);
    EXPECT_EQ(first_reports.Count(7), 1u) << "the other hub's channel 7 was never this one's";
  }
  EXPECT_EQ(started.threads.load(), 1);
  disconnect_from_hub(first_core);
  tav_ipc_hub_stop(first);
  EXPECT_FALSE(std::filesystem::exists(first_folder));
}

}  // namespace
