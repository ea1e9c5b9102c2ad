#pragma once
// The file system watcher on Linux: one inotify descriptor for all watches, kernel watches counted
// per folder (one descriptor or kernel watch per caller would soon hit the per-user limits), and an
// eventfd that wakes the watcher thread for commands and stop requests.
#include <memory>

#include "tavcore/runtime/FileSystemWatcherBase.h"

namespace tav {

class FileSystemWatcher : public FileSystemWatcherBase {
 public:
  // Watch handles keep a weak reference to the watcher, so it always lives in a shared pointer.
  static std::shared_ptr<FileSystemWatcher> Create() { return std::make_shared<FileSystemWatcher>(); }

  FileSystemWatcher() = default;
  ~FileSystemWatcher() override;

 protected:
  std::unique_ptr<Priv> CreatePriv() override;
  std::unique_ptr<ListenerInfo> CreateListenerInfo(const std::filesystem::path& path,
                                                   const std::function<void()>& callback) override;
};

}  // namespace tav
