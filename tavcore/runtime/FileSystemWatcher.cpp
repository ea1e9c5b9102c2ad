#include "tavcore/runtime/FileSystemWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <unordered_map>

#include "tavcore/runtime/Log.h"

namespace tav {
namespace {

// Writes that change a file's size or last-write time, and a file renamed over the watched name
// (how editors and sync tools save).
constexpr uint32_t kWatchedEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO;

// The one inotify descriptor and its kernel watches, one per folder, counted by listener.
class KernelWatches {
 public:
  KernelWatches() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  }
  ~KernelWatches() { close(fd_); }
  KernelWatches(const KernelWatches&) = delete;
  KernelWatches& operator=(const KernelWatches&) = delete;

  int fd() const { return fd_; }

  // The kernel's watch of `folder` (one per folder however often it is asked for), or -1.
  int Acquire(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    const int wd = inotify_add_watch(fd_, folder.c_str(), kWatchedEvents);
    if (wd >= 0) ++counts_[wd];
    return wd;
  }

  void Release(int wd) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(wd);
    if (it == counts_.end() || --it->second > 0) return;
    counts_.erase(it);
    inotify_rm_watch(fd_, wd);
  }

  // The kernel dropped a watch by itself (its folder is gone).
  void Forget(int wd) {
    std::lock_guard lock(mutex_);
    counts_.erase(wd);
  }

 private:
  const int fd_;
  std::mutex mutex_;
  std::unordered_map<int, int> counts_;
};

struct InotifyListener : FileSystemWatcherBase::ListenerInfo {
  InotifyListener(const std::filesystem::path& path, const std::function<void()>& callback,
                  std::shared_ptr<KernelWatches> kernel)
      : ListenerInfo(path, callback), name(path.filename().string()), watches(std::move(kernel)) {
    // A folder that cannot be watched leaves a listener that is never called, as on other systems.
    if (watches) wd = watches->Acquire(path.parent_path());
  }
  ~InotifyListener() override {
    if (watches && wd >= 0) watches->Release(wd);
  }

  const std::string name;
  std::shared_ptr<KernelWatches> watches;
  int wd = -1;
};

class InotifyPriv : public FileSystemWatcherBase::Priv {
 public:
  InotifyPriv() : watches_(std::make_shared<KernelWatches>()), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~InotifyPriv() override {
    Stop();
    close(wakeFd_);
  }

  void Wake() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
  }

  void Run(common::stop_token stop) override {
    FileSystemWatcherBase::ListenerTable table;
    pollfd fds[2] = {{watches_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stop.stop_requested()) {
      if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
      // Changes first, then commands: a listener removed in this pass still hears what came before.
      if (fds[0].revents & POLLIN) Dispatch(table);
      uint64_t wakes;
      [[maybe_unused]] ssize_t got = read(wakeFd_, &wakes, sizeof wakes);
      if (!stop.stop_requested()) ProcessCommands(table);
    }
  }

  const std::shared_ptr<KernelWatches>& watches() const { return watches_; }

 private:
  void Dispatch(FileSystemWatcherBase::ListenerTable& table) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t length = read(watches_->fd(), buffer, sizeof buffer);
      if (length <= 0) return;
      for (const char* p = buffer; p < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        if (event->mask & IN_IGNORED) {
          watches_->Forget(event->wd);
          continue;
        }
        // Events of the folder itself carry no name; an overflow tells nothing about which file.
        if ((event->mask & IN_Q_OVERFLOW) || event->len == 0) continue;
        const std::string_view name(event->name, strnlen(event->name, event->len));
        for (const auto& [identifier, listener] : table.listeners) {
          const auto& watch = static_cast<const InotifyListener&>(*listener);
          if (watch.wd == event->wd && watch.name == name) Call(watch);
        }
      }
    }
  }

  static void Call(const InotifyListener& listener) {
    try {
      listener.callback();
    } catch (const std::exception& e) {
      LogError("FileSystemWatcher - callback for %s failed: %s", listener.path.c_str(), e.what());
    }
  }

  std::shared_ptr<KernelWatches> watches_;
  const int wakeFd_;
};

}  // namespace

FileSystemWatcher::~FileSystemWatcher() { OnShutdown(); }

std::unique_ptr<FileSystemWatcherBase::Priv> FileSystemWatcher::CreatePriv() {
  return std::make_unique<InotifyPriv>();
}

std::unique_ptr<FileSystemWatcherBase::ListenerInfo> FileSystemWatcher::CreateListenerInfo(
    const std::filesystem::path& path, const std::function<void()>& callback) {
  auto priv = std::dynamic_pointer_cast<InotifyPriv>(CurrentPriv());
  return std::make_unique<InotifyListener>(path, callback, priv ? priv->watches() : nullptr);
}

}  // namespace tav
