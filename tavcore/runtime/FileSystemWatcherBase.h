#pragma once
// Tells other parts of the core when one file on disk changes. A caller names a file and hands over
// a callback; the callback runs on the watcher's own thread whenever the system reports that the
// file was written, and the returned handle ends the watch when released.
//
// Every change of the listener set travels as a command to the watcher thread, which alone owns the
// listener table; callers block until their command has run. The platform part (the kernel
// interface and the wait) lives in a subclass.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "tavcore/runtime/Controller.h"
#include "tavcore/runtime/JThread.h"

namespace tav {

class IFileSystemWatcher {
 public:
  // Holds the watch identifier; releasing it ends the watch. An empty handle watches nothing.
  using WatchHandle = std::unique_ptr<int, std::function<void(int*)>>;

  virtual ~IFileSystemWatcher() = default;

  // `path` names the file (its folder must exist, the file need not). The callback runs on the
  // watcher thread and must neither begin a watch nor release a handle.
  virtual WatchHandle BeginWatching(const std::filesystem::path& path, const std::function<void()>& callback) = 0;
};

class FileSystemWatcherBase : public Controller,
                              public IFileSystemWatcher,
                              public std::enable_shared_from_this<FileSystemWatcherBase> {
 public:

  // One watch: the canonical folder joined with the file name the caller passed.
  struct ListenerInfo {
    ListenerInfo(std::filesystem::path path, std::function<void()> callback)
        : path(std::move(path)), callback(std::move(callback)) {}
    virtual ~ListenerInfo() = default;
    std::filesystem::path path;
    std::function<void()> callback;
  };

  // The watcher thread's own table, made afresh for each run of the thread.
  struct ListenerTable {
    std::map<int, std::unique_ptr<ListenerInfo>> listeners;
    int nextIdentifier = 1;
    std::mutex mutex;  // held while queued commands execute
  };

  struct Command {
    virtual ~Command() = default;
    virtual void Execute(ListenerTable& table) = 0;
  };

  struct AddCommand : Command {
    explicit AddCommand(std::unique_ptr<ListenerInfo> listener) : listener(std::move(listener)) {}
    void Execute(ListenerTable& table) override;
    std::unique_ptr<ListenerInfo> listener;
    std::promise<int> identifier;
  };

  struct DeleteCommand : Command {
    explicit DeleteCommand(int identifier) : identifier(identifier) {}
    void Execute(ListenerTable& table) override;
    int identifier;
    std::promise<int> done;
  };

  // The running part: command queue, thread and the platform's wait.
  class Priv {
   public:
    virtual ~Priv();
    virtual void Wake() = 0;
    virtual void Run(common::stop_token stop) = 0;

    // Both block until the watcher thread has run the command. When the thread is gone (stopped,
    // or never started) they return at once: AddListener with 0, which no watch ever has.
    int AddListener(std::unique_ptr<ListenerInfo> listener);
    void RemoveListener(int identifier);

    // Takes the running watcher thread; until then the part counts as stopped.
    void AdoptThread(common::jthread thread);

    // Stops and joins the thread, then drops the commands nobody will run, so that their waiters
    // return. Subclasses call it first thing in their destructor, before their own parts go.
    void Stop();

   protected:
    // Runs every queued command against the table (watcher thread).
    void ProcessCommands(ListenerTable& table);

   private:
    template <typename Result>
    Result Post(std::unique_ptr<Command> command, std::future<Result> result, Result ifStopped);

    std::mutex mutex_;  // guards the queue and the stopped flag
    std::deque<std::unique_ptr<Command>> queue_;
    bool stopped_ = true;
    common::jthread thread_;
  };

  FileSystemWatcherBase();
  ~FileSystemWatcherBase() override;

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;

  WatchHandle BeginWatching(const std::filesystem::path& path, const std::function<void()>& callback) override;

 protected:
  virtual std::unique_ptr<Priv> CreatePriv() = 0;
  virtual std::unique_ptr<ListenerInfo> CreateListenerInfo(const std::filesystem::path& path,
                                                           const std::function<void()>& callback);
  // Starts the watcher thread; raises std::system_error when the system has no thread to give.
  virtual common::jthread StartThread(std::function<void(common::stop_token)> body);

  // The running part, or null while not started.
  std::shared_ptr<Priv> CurrentPriv() const { return priv_.load(); }

 private:
  std::atomic<std::shared_ptr<Priv>> priv_;
};

}  // namespace tav
