#include "tavcore/runtime/FileSystemWatcherBase.h"

#include "tavcore/runtime/Log.h"

namespace tav {

void FileSystemWatcherBase::AddCommand::Execute(ListenerTable& table) {
  const int id = table.nextIdentifier;
  table.listeners.emplace(id, std::move(listener));
  identifier.set_value(id);
  ++table.nextIdentifier;
}

void FileSystemWatcherBase::DeleteCommand::Execute(ListenerTable& table) {
  table.listeners.erase(identifier);
  done.set_value(1);
}

FileSystemWatcherBase::Priv::~Priv() { Stop(); }

void FileSystemWatcherBase::Priv::AdoptThread(common::jthread thread) {
  std::lock_guard lock(mutex_);
  thread_ = std::move(thread);
  stopped_ = false;
}

void FileSystemWatcherBase::Priv::Stop() {
  common::jthread thread;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    thread = std::move(thread_);
  }
  if (thread.joinable()) {
    thread.request_stop();  // the thread's stop callback wakes its wait
    thread.join();
  }
  std::deque<std::unique_ptr<Command>> unexecuted;
  {
    std::lock_guard lock(mutex_);
    unexecuted.swap(queue_);
  }
  // Destroyed here, outside the lock: their waiters see a broken promise and return.
}

template <typename Result>
Result FileSystemWatcherBase::Priv::Post(std::unique_ptr<Command> command, std::future<Result> result,
                                         Result ifStopped) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return ifStopped;
    queue_.push_back(std::move(command));
    Wake();
  }
  try {
    return result.get();
  } catch (const std::future_error&) {
    return ifStopped;
  }
}

int FileSystemWatcherBase::Priv::AddListener(std::unique_ptr<ListenerInfo> listener) {
  auto command = std::make_unique<AddCommand>(std::move(listener));
  auto result = command->identifier.get_future();
  return Post(std::move(command), std::move(result), 0);
}

void FileSystemWatcherBase::Priv::RemoveListener(int identifier) {
  auto command = std::make_unique<DeleteCommand>(identifier);
  auto result = command->done.get_future();
  Post(std::move(command), std::move(result), 0);
}

void FileSystemWatcherBase::Priv::ProcessCommands(ListenerTable& table) {
  std::lock_guard lock(mutex_);
  std::lock_guard table_lock(table.mutex);
  while (!queue_.empty()) {
    queue_.front()->Execute(table);
    queue_.pop_front();
  }
}

FileSystemWatcherBase::FileSystemWatcherBase() : Controller(ControllerRole::FileSystemWatcher, "FileSystemWatcher") {}

FileSystemWatcherBase::~FileSystemWatcherBase() {
  if (auto priv = priv_.exchange(nullptr)) priv->Stop();
}

common::jthread FileSystemWatcherBase::StartThread(std::function<void(common::stop_token)> body) {
  return common::jthread(std::move(body));
}

TavResult FileSystemWatcherBase::OnStartup(const TavCoreInstanceCreateInfo*, const char*) {
  if (auto old = priv_.exchange(nullptr)) old->Stop();
  std::shared_ptr<Priv> priv = CreatePriv();
  Priv* running = priv.get();
  // A failed start raises out of here and leaves no part behind, so no later caller waits on a
  // queue that no thread reads.
  priv->AdoptThread(StartThread([running](common::stop_token stop) {
    common::stop_callback wake(stop, [running] { running->Wake(); });
    running->Run(stop);
  }));
  priv_.store(std::move(priv));
  return 0;
}

TavResult FileSystemWatcherBase::OnShutdown() {
  if (auto priv = priv_.exchange(nullptr)) priv->Stop();
  return 0;
}

std::unique_ptr<FileSystemWatcherBase::ListenerInfo> FileSystemWatcherBase::CreateListenerInfo(
    const std::filesystem::path& path, const std::function<void()>& callback) {
  return std::make_unique<ListenerInfo>(path, callback);
}

IFileSystemWatcher::WatchHandle FileSystemWatcherBase::BeginWatching(const std::filesystem::path& path,
                                                                     const std::function<void()>& callback) {
  std::shared_ptr<Priv> priv = CurrentPriv();
  if (!priv || !callback) return {};
  std::filesystem::path folder = path;
  folder.remove_filename();
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (!error && !std::filesystem::exists(status)) error = std::make_error_code(std::errc::no_such_file_or_directory);
  std::filesystem::path canonical;
  if (!error) canonical = std::filesystem::canonical(folder, error);
  if (error) {
    LogInfo("FileSystemWatcher - Attempted to watch nonexistant path: %s", path.c_str());
    return {};
  }
  const int identifier = priv->AddListener(CreateListenerInfo(canonical / path.filename(), callback));
  if (identifier == 0) return {};
  return WatchHandle(new int(identifier), [watcher = weak_from_this()](int* identifier) {
    if (auto self = watcher.lock(); self && identifier)
      if (auto running = self->CurrentPriv()) running->RemoveListener(*identifier);
    delete identifier;
  });
}

}  // namespace tav
