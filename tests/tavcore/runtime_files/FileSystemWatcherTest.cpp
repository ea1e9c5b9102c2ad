// The file system watcher on real files in a scratch folder. Waits are bounded only to keep a broken
// build from hanging; what is asserted never depends on how long anything takes.
#include "tavcore/runtime/FileSystemWatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>

#include "support/ScratchDir.h"
#include "tavcore/runtime/Log.h"

namespace tav {
namespace {

// Counts callback runs and lets a test wait for a given count.
class Counter {
 public:
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

void Append(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

std::vector<std::string>& InfoLog() {
  static std::vector<std::string> lines;
  return lines;
}

class FileSystemWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InfoLog().clear();
    SetLogCallback([](int32_t level, const char* text, void*) { InfoLog().push_back(std::to_string(level) + text); },
                   nullptr);
    watcher_ = FileSystemWatcher::Create();
    ASSERT_EQ(watcher_->Start(nullptr, nullptr), 0);
    dir_.Write("watched.txt", "one\n");
  }
  void TearDown() override {
    watcher_.reset();
    SetLogCallback(nullptr, nullptr);
  }

  // Every change made before it has been dispatched once the marker's own callback has run: the
  // kernel queues the events of one folder in order and the watcher handles them in that order.
  void Barrier() {
    Counter marker;
    auto handle = watcher_->BeginWatching(dir_ / "marker", marker.Callback());
    Append(dir_ / "marker", "x");
    ASSERT_TRUE(marker.WaitFor(1));
  }

  tavtest::ScratchDir dir_;
  std::shared_ptr<FileSystemWatcher> watcher_;
};

TEST_F(FileSystemWatcherTest, ReportsAppendAndRenameOverButNotSiblings) {
  Counter watched;
  auto handle = watcher_->BeginWatching(dir_ / "watched.txt", watched.Callback());
  ASSERT_TRUE(handle);

  Append(dir_ / "watched.txt", "two\n");
  ASSERT_TRUE(watched.WaitFor(1));

  const int before_rename = watched.count();
  dir_.Write("watched.txt.tmp", "replacement\n");
  std::filesystem::rename(dir_ / "watched.txt.tmp", dir_ / "watched.txt");
  ASSERT_TRUE(watched.WaitFor(before_rename + 1));

  const int before_siblings = watched.count();
  Append(dir_ / "sibling.txt", "x");
  Append(dir_ / "WATCHED.TXT", "x");
  std::filesystem::create_directory(dir_ / "sub");
  Append(dir_ / "sub" / "watched.txt", "x");
  Barrier();
  EXPECT_EQ(watched.count(), before_siblings);
}

TEST_F(FileSystemWatcherTest, IdentifiersAndSharedFolders) {
  Counter first, second;
  auto a = watcher_->BeginWatching(dir_ / "watched.txt", first.Callback());
  auto b = watcher_->BeginWatching(dir_ / "watched.txt", second.Callback());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, 1);
  EXPECT_EQ(*b, 2);
  Append(dir_ / "watched.txt", "x");
  ASSERT_TRUE(first.WaitFor(1));
  ASSERT_TRUE(second.WaitFor(1));

  // Releasing one watch leaves the other one on the same folder working; identifiers are not reused.
  a.reset();
  const int first_count = first.count(), second_count = second.count();
  auto c = watcher_->BeginWatching(dir_ / "not-yet-there.txt", [] {});
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, 3);
  Append(dir_ / "watched.txt", "y");
  ASSERT_TRUE(second.WaitFor(second_count + 1));
  Barrier();
  EXPECT_EQ(first.count(), first_count);
}

TEST_F(FileSystemWatcherTest, FolderPathWatchesNothing) {
  Counter folder;
  auto handle = watcher_->BeginWatching(dir_.path() / "", folder.Callback());
  ASSERT_TRUE(handle);
  Append(dir_ / "watched.txt", "x");
  std::filesystem::create_directory(dir_ / "newdir");
  Barrier();
  EXPECT_EQ(folder.count(), 0);
}

TEST_F(FileSystemWatcherTest, MissingFolderIsLoggedOnce) {
  const auto missing = dir_ / "no-such-folder" / "file.txt";
  auto handle = watcher_->BeginWatching(missing, [] {});
  EXPECT_FALSE(handle);
  EXPECT_EQ(InfoLog(),
            std::vector<std::string>{"0FileSystemWatcher - Attempted to watch nonexistant path: " + missing.string()});
}

int CountOpenDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Kernel watches held by every inotify descriptor of the process.
int CountKernelWatches() {
  int watches = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) watches += line.rfind("inotify wd:", 0) == 0;
  }
  return watches;
}

TEST_F(FileSystemWatcherTest, ThousandCyclesLeaveNoDescriptorsOrWatches) {
  const int descriptors = CountOpenDescriptors();
  const int kernel_watches = CountKernelWatches();
  for (int i = 0; i < 1000; ++i) {
    auto handle = watcher_->BeginWatching(dir_ / "watched.txt", [] {});
    ASSERT_TRUE(handle);
  }
  EXPECT_EQ(CountOpenDescriptors(), descriptors);
  EXPECT_EQ(CountKernelWatches(), kernel_watches);
}

TEST(FileSystemWatcherLifecycle, NotStartedStoppedAndGone) {
  tavtest::ScratchDir dir;
  auto watcher = FileSystemWatcher::Create();
  EXPECT_FALSE(watcher->BeginWatching(dir / "x", [] {}));  // not started
  ASSERT_EQ(watcher->Start(nullptr, nullptr), 0);
  auto after_stop = watcher->BeginWatching(dir / "x", [] {});
  auto after_destruction = watcher->BeginWatching(dir / "y", [] {});
  ASSERT_TRUE(after_stop && after_destruction);
  EXPECT_EQ(watcher->Stop(), 0);
  EXPECT_FALSE(watcher->BeginWatching(dir / "x", [] {}));
  after_stop.reset();  // only frees the handle
  watcher.reset();
  after_destruction.reset();
}

// The thread cannot be started: the start fails loudly and later callers get empty handles rather
// than waiting for a thread that never runs.
class ThreadlessWatcher : public FileSystemWatcher {
 protected:
  common::jthread StartThread(std::function<void(common::stop_token)>) override {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
};

TEST(FileSystemWatcherLifecycle, FailedThreadStartLeavesNoOneWaiting) {
  tavtest::ScratchDir dir;
  auto watcher = std::make_shared<ThreadlessWatcher>();
  try {
    watcher->Start(nullptr, nullptr);
    FAIL() << "the start should have raised";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
  }
  EXPECT_FALSE(watcher->BeginWatching(dir / "x", [] {}));
}

}  // namespace
}  // namespace tav
