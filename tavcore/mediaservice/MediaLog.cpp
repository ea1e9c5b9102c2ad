#include "tavcore/mediaservice/MediaLog.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace media::log {
namespace {

// Never destroyed: the service's threads may still log while the process's statics go.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<const Sink> sink;
};
Installed& installedSink() {
  static auto* installed = new Installed;
  return *installed;
}
std::atomic<bool> present{false};

}  // namespace

void setSink(Sink sink) {
  std::shared_ptr<const Sink> next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  Installed& installed = installedSink();
  std::lock_guard lock(installed.mutex);
  installed.sink = std::move(next);
  present = installed.sink != nullptr;
}

bool hasSink() { return present.load(std::memory_order_relaxed); }

void emit(Level level, std::string_view target, std::uint32_t line, std::string message, std::vector<Field> fields) {
  if (!hasSink()) return;
  std::shared_ptr<const Sink> sink;
  {
    Installed& installed = installedSink();
    std::lock_guard lock(installed.mutex);
    sink = installed.sink;
  }
  // Called outside the lock: a slow sink must not stall the installation of another.
  if (sink) (*sink)(Record{level, target, line, std::move(message), std::move(fields)});
}

}  // namespace media::log
