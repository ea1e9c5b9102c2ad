#include "tavcore/mediaservice/LoggingBridge.h"

#include "tavcore/TavCoreExport.h"
#include "tavcore/mediaservice/Service.h"

#include "bhlog.pb.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace media::log::bridge {
namespace {

std::optional<Level> levelNamed(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The queue between emitting threads and the logging thread.
struct Queue {
  static constexpr std::size_t kCapacity = 1024;
  std::mutex mutex;
  std::condition_variable notEmpty, notFull;
  std::deque<bhlog::LogRecord> records;
  bool receiverGone = false;
  bool senderGone = false;
};

std::atomic<bool> stopRequested{false};
std::mutex installMutex;
bool installed = false;

void runLoggingThread(std::shared_ptr<Queue> queue, service::Callback host) {
  // However the thread ends (a host may end it inside its callback), senders stop waiting for it.
  struct Gone {
    Queue& queue;
    ~Gone() {
      std::lock_guard lock(queue.mutex);
      queue.receiverGone = true;
      queue.records.clear();
      queue.notFull.notify_all();
    }
  } gone{*queue};
  for (;;) {
    bhlog::LogRecord record;
    {
      std::unique_lock lock(queue->mutex);
      queue->notEmpty.wait(lock, [&] { return !queue->records.empty() || queue->senderGone; });
      if (queue->records.empty()) break;
      record = std::move(queue->records.front());
      queue->records.pop_front();
    }
    queue->notFull.notify_one();
    if (stopRequested.load(std::memory_order_relaxed)) {
      std::fputs("Shutting down logging...\n", stderr);
      break;
    }
    host.call(record);
  }
}

}  // namespace

bool Filter::enabled(Level level, std::string_view target) const {
  // The longest matching prefix decides.
  const Directive* best = nullptr;
  for (const auto& directive : directives) {
    if (target.substr(0, directive.prefix.size()) == directive.prefix &&
        (!best || directive.prefix.size() >= best->prefix.size())) {
      best = &directive;
    }
  }
  return best && level <= best->level;
}

std::variant<Filter, std::string> parseFilter(const char* text) {
  Filter filter;
  std::string_view all = text ? text : "";
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    std::string_view piece = all.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    start = comma == std::string_view::npos ? all.size() + 1 : comma + 1;
    if (piece.empty()) continue;
    std::size_t equals = piece.find('=');
    std::string prefix;
    std::string_view word = piece;
    if (equals != std::string_view::npos) {
      prefix = piece.substr(0, equals);
      word = piece.substr(equals + 1);
    }
    auto level = levelNamed(word);
    if (!level) return "ParseError { kind: Level(\"" + std::string(word) + "\") }";
    filter.directives.push_back({prefix, *level});
  }
  if (filter.directives.empty()) filter.directives.push_back({"", Level::Debug});
  return filter;
}

std::string formatRecord(const Record& record) {
  std::map<std::string, std::string> fields;
  for (const auto& field : record.fields) fields[field.name] = field.quoted ? quote(field.value) : field.value;
  std::string text = "[core::" + std::string(record.target);
  if (record.line) text += ":" + std::to_string(record.line);
  text += "] ";
  text += record.message + "  ";
  bool first = true;
  for (const auto& [name, value] : fields) {
    if (!first) text += ' ';
    first = false;
    text += name + "=" + value;
  }
  return text;
}

}  // namespace media::log::bridge

using media::log::bridge::Queue;

extern "C" {

TAV_EXPORT void RegisterLogging(const media::service::Callback* callback) noexcept {
  namespace bridge = media::log::bridge;
  auto queue = std::make_shared<Queue>();
  std::thread(bridge::runLoggingThread, queue, *callback).detach();
  std::string failure;
  {
    std::lock_guard lock(bridge::installMutex);
    if (bridge::installed) {
      failure = "Error while registering the logger: SetLoggerError(())";
    } else {
      bridge::installed = true;
      auto filter = bridge::parseFilter(std::getenv("TAV_MEDIA_LOG"));
      if (auto* error = std::get_if<std::string>(&filter)) {
        failure = "Error occurred when fetching configuration from environment variables: " + *error;
      } else {
        media::log::setSink([queue, filter = std::get<bridge::Filter>(filter)](const media::log::Record& record) {
          if (!filter.enabled(record.level, record.target)) return;
          bhlog::LogRecord out;
          out.set_text(bridge::formatRecord(record));
          out.set_level(5 - static_cast<int>(record.level));
          out.set_target(std::string(record.target));
          std::unique_lock lock(queue->mutex);
          queue->notFull.wait(lock, [&] { return queue->records.size() < Queue::kCapacity || queue->receiverGone; });
          if (queue->receiverGone) {
            lock.unlock();
            std::fputs("Failed to send log entry to logging thread. Error: sending on a closed channel\n", stderr);
            return;
          }
          queue->records.push_back(std::move(out));
          queue->notEmpty.notify_one();
        });
      }
    }
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "Failed to set logger - likely because it was already set. Error: %s\n", failure.c_str());
    std::lock_guard lock(queue->mutex);
    queue->senderGone = true;
    queue->notEmpty.notify_all();
  }
  MEDIA_LOG(Info, "bhlog::capi::capi", "Successfully registered logging.");
}

TAV_EXPORT void UnregisterLogging() noexcept { media::log::bridge::stopRequested.store(true, std::memory_order_relaxed); }

}  // extern "C"
