#include "tavcore/analytics/AnalyticsRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "tavcore/runtime/StringHelpers.h"
#include "tavcore/runtime/WebFetch.h"

namespace tav::analytics {
namespace {

std::mutex g_target_lock;
// Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
// engine's) may reach it.
UploadTarget& g_target = *new UploadTarget;
std::atomic<bool> g_aborted{false};

std::string ToUtf8(const char* text) { return tav::WideToUtf8(tav::Utf8ToWide(text)); }

bool ValidUtf8(const std::string& text) { return tav::WideToUtf8(tav::Utf8ToWide(text)) == text; }

bool WriteWhole(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  text = buffer.str();
  return true;
}

// Trims Unicode White_Space at both ends of UTF-8 text.
std::string TrimWhiteSpace(const std::string& text) {
  std::u16string wide = tav::Utf8ToWide(text);
  size_t begin = 0, end = wide.size();
  while (begin < end && u_hasBinaryProperty(wide[begin], UCHAR_WHITE_SPACE)) ++begin;
  while (end > begin && u_hasBinaryProperty(wide[end - 1], UCHAR_WHITE_SPACE)) --end;
  return tav::WideToUtf8(std::u16string_view(wide).substr(begin, end - begin));
}

}  // namespace

void SetUploadTarget(const UploadTarget& target) {
  std::lock_guard lock(g_target_lock);
  g_target = target;
}

UploadTarget GetUploadTarget() {
  std::lock_guard lock(g_target_lock);
  return g_target;
}

void SetUploadsAborted(bool aborted) { g_aborted.store(aborted); }

AnalyticsRecorder::AnalyticsRecorder(std::string folder, uint64_t cache_size_limit, std::string authorization,
                                     void (*reset_callback)())
    : authorization_(std::move(authorization)),
      cached_events_path_(folder + "/cached_events.txt"),
      cache_resets_path_(folder + "/cache_resets.txt"),
      reset_callback_(reset_callback),
      cache_size_limit_(cache_size_limit) {
  Create(folder);
}

bool AnalyticsRecorder::Upload(const std::string& body) const {
  for (unsigned char c : authorization_)
    if ((c < 0x20 && c != 0x09) || c == 0x7F) return false;
  const UploadTarget target = GetUploadTarget();
  if (target.host.empty() || g_aborted.load()) return false;

  WebRequest request;
  request.url = "https://" + target.host + ":443/services/collector/raw";
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", authorization_}};
  request.body = body;
  request.timeout_ms = target.timeout_ms;
  request.connect_to = target.connect_to;
  request.ca_file = target.ca_file;
  request.abort = [] { return g_aborted.load(); };
  const WebResponse response = PerformWebRequest(request);
  const long status = response.status;
  if (status == 0) return false;
  // A server that could not take the record now has not kept it: keep it here instead.
  return !(status >= 500 || status == 408 || status == 429);
}

void AnalyticsRecorder::RecordEvent(const std::string& text) {
  if (Upload(text)) return;
  const int fd = ::open(cached_events_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = text + "\n";
  // One append per record: a reader never sees half of it.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (written) EnforceCacheLimit();
  ::close(fd);
}

bool AnalyticsRecorder::EnforceCacheLimit() const {
  struct stat info {};
  if (::stat(cached_events_path_.c_str(), &info) != 0) return true;
  if (static_cast<uint64_t>(info.st_size) <= cache_size_limit_) return true;
  if (::unlink(cached_events_path_.c_str()) != 0) return false;
  struct stat resets {};
  if (::stat(cache_resets_path_.c_str(), &resets) != 0) return WriteWhole(cache_resets_path_, "1");
  int32_t count = 0;
  if (!ReadResetCount(cache_resets_path_, count)) return true;
  // The count never wraps: a discard past the largest count stays uncounted.
  if (count == INT32_MAX) return true;
  return WriteWhole(cache_resets_path_, std::to_string(static_cast<int64_t>(count) + 1));
}

bool AnalyticsRecorder::ReadResetCount(const std::string& path, int32_t& count) {
  std::string text;
  if (!ReadWhole(path, text) || !ValidUtf8(text)) return false;
  const std::string trimmed = TrimWhiteSpace(text);
  size_t i = 0;
  bool negative = false;
  if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) negative = trimmed[i++] == '-';
  if (i == trimmed.size()) return false;
  int64_t value = 0;
  for (; i < trimmed.size(); ++i) {
    if (trimmed[i] < '0' || trimmed[i] > '9') return false;
    value = value * 10 + (trimmed[i] - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  count = static_cast<int32_t>(value);
  return true;
}

void AnalyticsRecorder::Create(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
  }
  std::ifstream cache(cached_events_path_, std::ios::binary);
  if (cache) {
    std::string body, line;
    bool readable = true;
    while (std::getline(cache, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!ValidUtf8(line)) {
        readable = false;
        break;
      }
      body += line;
    }
    if (cache.bad()) readable = false;
    cache.close();
    if (readable && Upload(body) && ::unlink(cached_events_path_.c_str()) == 0) {
      int32_t count = 0;
      // A count above this cannot come from discards of a bounded cache: the file is damaged.
      constexpr int32_t kLargestCredibleCount = 1000;
      if (ReadResetCount(cache_resets_path_, count) && count > 0 && count <= kLargestCredibleCount)
        for (int32_t k = 0; k < count; ++k) reset_callback_();
      ::unlink(cache_resets_path_.c_str());
    }
  }
  EnforceCacheLimit();
}

}  // namespace tav::analytics

extern "C" TAV_EXPORT void* create_analytics_recorder(const char* folder, uint64_t cache_size_limit,
                                                      const char* authorization, void (*reset_callback)()) {
  if (!folder) return nullptr;
  std::string folder_text = tav::analytics::ToUtf8(folder);
  if (!authorization || !reset_callback) return nullptr;
  return new tav::analytics::AnalyticsRecorder(std::move(folder_text), cache_size_limit,
                                               tav::analytics::ToUtf8(authorization), reset_callback);
}

extern "C" TAV_EXPORT void analytics_record_event(void* recorder, const char* text) {
  if (!text) return;
  const std::string converted = tav::analytics::ToUtf8(text);
  if (recorder) static_cast<tav::analytics::AnalyticsRecorder*>(recorder)->RecordEvent(converted);
}

extern "C" TAV_EXPORT void destroy_analytics_recorder(void* recorder) {
  delete static_cast<tav::analytics::AnalyticsRecorder*>(recorder);
}
