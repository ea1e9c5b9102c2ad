// A hub's own folder: told live from left behind by the lock its hub holds, whatever PID namespace the
// hub runs in; named so that no two hubs meet; made elsewhere when the guessed user's folder is taken.
// Hubs in other namespaces are the own-hub host, run under unshare.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>

#include "HubFixture.h"
#include "hub/UniqueFd.h"

namespace {

using namespace hubtest;

void OwnFolderStatusIgnored(void*, status_t) {}

struct Mailbox {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> texts;
  static void OnData(void* user, endpoint_id_t, uint64_t, const char* data, uint64_t length, void*) {
    auto* self = static_cast<Mailbox*>(user);
    std::lock_guard guard(self->lock);
    self->texts.emplace_back(data, length);
    self->cv.notify_all();
  }
  bool WaitFor(const std::string& text) {
    return WaitUntil(lock, cv, [&] { return std::find(texts.begin(), texts.end(), text) != texts.end(); });
  }
};

// The unshare command line that gives a program the namespaces `kinds` ("--pid --fork", "--mount"), as
// this account may have them (root directly, others in a user namespace of their own where they are
// root), tried with `probe` (what the test then does in them); empty when the machine refuses both.
std::string Unshare(const std::string& kinds, const std::string& probe = "true") {
  for (const std::string& prefix : {"unshare " + kinds, "unshare --user --map-root-user " + kinds}) {
    if (tavtest::RunCommand(prefix + " " + probe + " 2>&1").exit_code == 0) return prefix + " ";
  }
  return {};
}

// What the host reported once its hub ran ("folder", "pid"), read once the file is there.
std::map<std::string, std::string> ReadReport(const std::filesystem::path& path) {
  std::map<std::string, std::string> report;
  if (!Eventually([&] { return std::filesystem::exists(path); })) return report;
  std::ifstream in(path);
  for (std::string key, value; in >> key && std::getline(in >> std::ws, value);) report[key] = value;
  return report;
}

std::string Host(const std::string& args) { return HUB_FOLDER_HOST " " + args; }
// A hang ends with the command, whose output is its error output too.
std::string Timed(const std::string& command) { return "timeout -s KILL 60 " + command + " 2>&1"; }

void WriteTo(const std::string& folder, endpoint_id_t channel, const std::string& text) {
  void* writer = connect_to_own_hub(folder.c_str(), nullptr, nullptr, nullptr, 1, &OwnFolderStatusIgnored);
  write_data(writer, channel, 1, text.data(), static_cast<int32_t>(text.size()));
  disconnect_from_hub(writer);
}

bool HoldsLock(const std::filesystem::path& folder) { return std::filesystem::exists(folder / "hub.lock"); }

class OwnFolder : public HubFixture {};

// Each hub of its own in another PID namespace (its process 1 there, like every such namespace's hub)
// gets a folder of its own beside this process's hub, and neither's start removes the other's: a
// helper that connects after them reaches this hub's channel. A hub that ended without stopping is
// cleared by the next one to start.
TEST_F(OwnFolder, HubsInOtherPidNamespacesKeepTheirFoldersAndChannels) {
  const std::string unshare = Unshare("--pid --fork --kill-child");
  if (unshare.empty()) GTEST_SKIP() << "this machine gives no process a PID namespace of its own";
  Mailbox inbox;
  void* hub = tav_ipc_hub_start_own(nullptr, nullptr, &CaptureLog, &CaptureLog, &CaptureLog);
  const std::string own = tav_ipc_hub_folder(hub);
  ASSERT_FALSE(own.empty());
  void* served = connect_to_own_hub(own.c_str(), nullptr, nullptr, &inbox, 0, &OwnFolderStatusIgnored);
  ASSERT_EQ(register_endpoint(served, 7, &Mailbox::OnData, nullptr), 7);

  const auto go = scratch_ / "go";
  auto held = std::async(std::launch::async, [&] {
    return tavtest::RunCommand(Timed(unshare + Host((scratch_ / "held").string() + " hold " + go.string())));
  });
  // Whatever fails below, the held hub is let go before the test waits for it.
  struct LetGo {
    std::filesystem::path go;
    ~LetGo() { std::ofstream(go).put('\n'); }
  } let_go{go};
  auto held_report = ReadReport(scratch_ / "held");
  ASSERT_FALSE(held_report["folder"].empty()) << (held_report.empty() ? "no report" : "no folder");
  EXPECT_EQ(held_report["pid"], "1");
  const std::filesystem::path held_folder = held_report["folder"];

  const auto writer = tavtest::RunCommand(
      Timed(unshare + Host((scratch_ / "writer").string() + " write " + own + " 7 from-another-namespace")));
  EXPECT_EQ(writer.exit_code, 0) << writer.output;
  auto writer_report = ReadReport(scratch_ / "writer");
  EXPECT_EQ(writer_report["pid"], "1");
  EXPECT_FALSE(writer_report["folder"].empty()) << writer.output;
  EXPECT_NE(writer_report["folder"], held_report["folder"]);
  EXPECT_TRUE(inbox.WaitFor("from-another-namespace")) << writer.output;
  EXPECT_TRUE(std::filesystem::exists(own));
  EXPECT_TRUE(HoldsLock(held_folder));

  // A hub that ends without stopping leaves its folder to the next hub's start; the held one stays.
  const auto left = tavtest::RunCommand(Timed(unshare + Host((scratch_ / "left").string() + " leave")));
  EXPECT_EQ(left.exit_code, 0) << left.output;
  const std::filesystem::path left_folder = ReadReport(scratch_ / "left")["folder"];
  ASSERT_FALSE(left_folder.empty()) << left.output;
  EXPECT_TRUE(HoldsLock(left_folder));
  void* next = tav_ipc_hub_start_own(nullptr, nullptr, &CaptureLog, &CaptureLog, &CaptureLog);
  EXPECT_FALSE(std::filesystem::exists(left_folder));
  EXPECT_TRUE(HoldsLock(held_folder));
  EXPECT_TRUE(HoldsLock(own));
  tav_ipc_hub_stop(next);

  std::ofstream(go).put('\n');
  const auto ended = held.get();
  EXPECT_EQ(ended.exit_code, 0) << ended.output;
  EXPECT_FALSE(std::filesystem::exists(held_folder)) << ended.output;
  // This hub's channel is still served after all of them.
  WriteTo(own, 7, "after-them");
  EXPECT_TRUE(inbox.WaitFor("after-them"));
  disconnect_from_hub(served);
  tav_ipc_hub_stop(hub);
  EXPECT_FALSE(std::filesystem::exists(own));
}

// Only a folder with a hub's lock file in it that no hub holds is taken for a gone hub's; the folders of
// the user's own, a live hub's and what a link leads to stay whole. The new hub's folder has a name of
// its own and goes with it.
TEST_F(OwnFolder, OnlyFoldersOfGoneHubsAreRemoved) {
  tavtest::ScratchDir elsewhere;
  auto make = [](const std::filesystem::path& path, bool lock_file) {
    std::filesystem::create_directory(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::ofstream(path / "kept.txt") << "mine";
    if (lock_file) std::ofstream(path / "hub.lock").flush();
  };
  make(folder_ / "2024.12", false);
  make(folder_ / "hub.nolock", false);
  make(folder_ / "hub.gone01", true);
  std::ofstream(folder_ / "hub.gone01" / "channel3.lock").flush();
  make(folder_ / "hub.live01", true);
  make(elsewhere / "hub.linked", true);
  std::filesystem::create_directory_symlink(elsewhere / "hub.linked", folder_ / "hub.link01");
  std::ofstream(folder_ / "hub.file01") << "not a folder";
  // The live hub is another process's: its lock is held through a descriptor of its own.
  hub::UniqueFd live(open((folder_ / "hub.live01" / "hub.lock").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(flock(live.Get(), LOCK_EX | LOCK_NB), 0);

  void* hub = tav_ipc_hub_start_own(nullptr, nullptr, &CaptureLog, &CaptureLog, &CaptureLog);
  const std::filesystem::path own = tav_ipc_hub_folder(hub);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "hub.gone01"));
  for (const char* name : {"2024.12", "hub.nolock", "hub.live01", "hub.link01"})
    EXPECT_TRUE(std::filesystem::exists(folder_ / name / "kept.txt")) << name;
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "hub.linked" / "hub.lock"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "hub.file01"));
  ASSERT_EQ(own.parent_path(), folder_);
  EXPECT_TRUE(HoldsLock(own));
  EXPECT_EQ(std::filesystem::status(own).permissions(), std::filesystem::perms::owner_all);
  // Its lock is held: another process's test finds it live.
  hub::UniqueFd probe(open((own / "hub.lock").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_NE(flock(probe.Get(), LOCK_EX | LOCK_NB), 0);

  // The next hub gets a folder of its own and clears nothing live either; each goes with its hub.
  void* next = tav_ipc_hub_start_own(nullptr, nullptr, &CaptureLog, &CaptureLog, &CaptureLog);
  const std::filesystem::path next_own = tav_ipc_hub_folder(next);
  EXPECT_NE(next_own, own);
  EXPECT_TRUE(HoldsLock(own));
  tav_ipc_hub_stop(hub);
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(HoldsLock(next_own));
  tav_ipc_hub_stop(next);
  EXPECT_FALSE(std::filesystem::exists(next_own));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "hub.live01" / "kept.txt"));
}

// Hubs that start at once, each clearing what gone hubs left while the others make their folders: every
// one ends with a folder of its own that it holds, and the gone hubs' folders are cleared.
TEST_F(OwnFolder, HubsStartingAtOnceKeepEachOthersFolders) {
  constexpr int kHubs = 8, kGone = 16;
  for (int i = 0; i < kGone; ++i) {
    const auto gone = folder_ / ("hub.gone" + std::to_string(i));
    std::filesystem::create_directory(gone);
    std::ofstream(gone / "hub.lock").flush();
  }
  std::vector<void*> hubs(kHubs);
  std::atomic<int> waiting{kHubs};
  std::vector<std::thread> starters;
  for (int i = 0; i < kHubs; ++i) {
    starters.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      hubs[i] = tav_ipc_hub_start_own(nullptr, nullptr, &CaptureLog, &CaptureLog, &CaptureLog);
    });
  }
  for (std::thread& t : starters) t.join();
  std::set<std::string> folders;
  for (void* hub : hubs) {
    const std::string folder = tav_ipc_hub_folder(hub);
    ASSERT_FALSE(folder.empty());
    folders.insert(folder);
    hub::UniqueFd probe(open((std::filesystem::path(folder) / "hub.lock").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(probe.Valid()) << folder;
    EXPECT_NE(flock(probe.Get(), LOCK_EX | LOCK_NB), 0) << folder << " is not held";
  }
  EXPECT_EQ(folders.size(), static_cast<size_t>(kHubs));
  for (int i = 0; i < kGone; ++i)
    EXPECT_FALSE(std::filesystem::exists(folder_ / ("hub.gone" + std::to_string(i))));
  for (void* hub : hubs) tav_ipc_hub_stop(hub);
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

// With no folder named for it and no runtime folder, the hub's guessed user folder in the temporary
// folder may be another account's or open to others: it is refused as before and left as it is, and the
// hub makes a private folder of its own there instead, clears those of its gone hubs and serves its
// channels. The host runs with a temporary folder of the test's own in place of /tmp.
TEST_F(OwnFolder, AGuessedUserFolderThatIsRefusedGivesWayToAPrivateOne) {
  const std::string unshare = Unshare("--mount", "mount --bind " + scratch_.path().string() + " /tmp");
  if (unshare.empty()) GTEST_SKIP() << "this machine gives no process a mount namespace of its own";
  // The folder bound over /tmp would hide a build that lies below it, the host and its libraries with it.
  if (std::string_view(HUB_FOLDER_HOST).starts_with("/tmp/"))
    GTEST_SKIP() << "the build lies in /tmp, which the host's namespace covers with the test's own folder";
  // In the host's namespace the account is root, either way.
  const std::string guessed = "tav-hub-0";
  struct Case {
    const char* name;
    std::function<std::string(const std::filesystem::path&)> spoil;  // why the row cannot be set up, or empty
  };
  const Case cases[] = {
      {"open to others",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directory(folder);
         chmod(folder.c_str(), 0777);
         return std::string();
       }},
      {"another owner",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directory(folder);
         chmod(folder.c_str(), 0700);
         return chown(folder.c_str(), 12345, 12345) == 0
                    ? std::string()
                    : "only root may give a folder away (chown: " + std::string(strerror(errno)) + ")";
       }},
      {"a symbolic link",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directory(folder.parent_path() / "private");
         std::filesystem::permissions(folder.parent_path() / "private", std::filesystem::perms::owner_all);
         std::filesystem::create_directory_symlink(folder.parent_path() / "private", folder);
         return std::string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::ScratchDir tmp;
    std::filesystem::permissions(tmp.path(),
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    if (const std::string why = c.spoil(tmp / guessed); !why.empty()) {
      std::cout << "The row \"" << c.name << "\" is skipped: " << why << std::endl;
      continue;
    }
    // One left by a hub that is gone, one of the user's with a name like it.
    for (const char* name : {"tav-hub-0.gone01", "tav-hub-0.mine01"}) {
      std::filesystem::create_directory(tmp / name);
      std::filesystem::permissions(tmp / name, std::filesystem::perms::owner_all);
      std::ofstream(tmp / name / "kept.txt") << "mine";
    }
    std::ofstream(tmp / "tav-hub-0.gone01" / "hub.lock").flush();
    const auto run = tavtest::RunCommand(Timed(
        unshare + "sh -c 'mount --bind " + tmp.path().string() +
        " /tmp && exec env -u TAV_HUB_DIR -u XDG_RUNTIME_DIR -u TMPDIR " + Host("/tmp/report echo 9") + "'"));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("received hello\nremoved\n"), std::string::npos) << run.output;
    const std::string folder = ReadReport(tmp / "report")["folder"];
    EXPECT_TRUE(folder.starts_with("/tmp/" + guessed + ".")) << folder;
    EXPECT_NE(run.output.find("[IPC] Using the private hub folder " + folder + " instead"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[IPC] Refusing the hub folder /tmp/" + guessed), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(tmp / "tav-hub-0.gone01"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "tav-hub-0.mine01" / "kept.txt"));
    // The refused folder is left as it was found.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(tmp / guessed)));
    std::error_code ignored;
    std::filesystem::permissions(tmp / guessed, std::filesystem::perms::owner_all, ignored);
    chown((tmp / guessed).c_str(), geteuid(), getegid());  // so that the scratch folder can go
  }
}

}  // namespace
