#include "tavcore/analytics/AnalyticManager.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "analyticsEvent.pb.h"
#include "preferences.pb.h"
#include "tavcore/analytics/AnalyticRecord.h"
#include "tavcore/analytics/AnalyticsRecorder.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"

namespace {

std::mutex g_instance_mutex;
AnalyticManager* g_instance = nullptr;

constexpr uint64_t kCacheSizeLimit = 5000000;
constexpr int64_t kPreferencesFallbackNs = 30'000'000'000;

// The collector's host and token: a settings file beside the library, overridden by the
// environment. Either empty: no recorder.
struct CollectorSettings {
  std::string host;
  std::string token;
};

CollectorSettings ReadCollectorSettings() {
  CollectorSettings settings;
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ReadCollectorSettings), &info) && info.dli_fname) {
    std::ifstream in(std::filesystem::path(info.dli_fname).parent_path() / "analytics.conf");
    for (std::string line; std::getline(in, line);) {
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
      if (key == "host") settings.host = value;
      if (key == "token") settings.token = value;
    }
  }
  if (const char* host = std::getenv("TAV_ANALYTICS_HOST")) settings.host = host;
  if (const char* token = std::getenv("TAV_ANALYTICS_TOKEN")) settings.token = token;
  return settings;
}

// $LOCALAPPDATA, else the XDG data folder; never the file system's root.
std::string AnalyticsFolder() {
  const char* base = std::getenv("LOCALAPPDATA");
  std::string root = base && *base ? base : "";
  if (root.empty()) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data && *data) root = data;
    else if (home && *home) root = std::string(home) + "/.local/share";
  }
  if (root.empty()) return {};
  return root + "/Brenhollow/Tavimo/Analytics";
}

}  // namespace

AnalyticManager::AnalyticManager(std::shared_ptr<tav::event_loop::LoopClock> clock) : loop_(clock) {
  {
    std::lock_guard lock(g_instance_mutex);
    if (g_instance) tav::ReportHandledException("AnalyticManager object should only get created once!");
  }
  tav::analytics::SetUploadsAborted(false);
  loop_.Start(0);
  {
    std::lock_guard lock(g_instance_mutex);
    g_instance = this;
  }
  auto& preferences = DocumentStateStore::Instance().preferences;
  preferences_subscription_ =
      preferences.changed.Add([this](const bh::data::Preferences& value) { OnPreferencesChanged(value); });
  preferences_timer_ = std::make_shared<tav::event_loop::Timer>(
      [this] { OnPreferencesChanged(DocumentStateStore::Instance().preferences.Get()); }, kPreferencesFallbackNs, 0,
      true, *clock);
  loop_.AddTimer(preferences_timer_);
}

AnalyticManager::~AnalyticManager() {
  bool newest = false;
  {
    std::lock_guard lock(g_instance_mutex);
    newest = g_instance == this || g_instance == nullptr;
    if (g_instance == this) g_instance = nullptr;
  }
  // No new preference delivery, timer or flush may post work behind the recorder's end.
  closing_.store(true);
  preferences_subscription_.Remove();
  loop_.RemoveTimer(preferences_timer_);
  std::shared_future<void> flush;
  {
    std::lock_guard lock(mutex_);
    flush = flush_task_;
  }
  if (flush.valid()) {
    try {
      flush.wait();
    } catch (...) {
    }
  }
  // Records still queued are cached, not uploaded one 30 s wait after another. The switch is
  // process-wide: an older manager that goes late leaves a newer one's uploads alone.
  if (newest) tav::analytics::SetUploadsAborted(true);
  loop_.WaitEvent([this] {
    if (void* recorder = recorder_.exchange(nullptr)) destroy_analytics_recorder(recorder);
  });
  loop_.Stop();
}

void AnalyticManager::PostEvent(const std::string& record) {
  tav::LogInfo("Analytic Event: %s", record.c_str());
  std::lock_guard lock(g_instance_mutex);
  if (g_instance)
    g_instance->HandleEvent(record);
  else
    tav::ReportHandledException("AnalyticManager object does not exist.... Event will not POST!");
}

void AnalyticManager::HandleEvent(const std::string& record) {
  std::lock_guard lock(mutex_);
  if (!analytics_enabled_)
    pending_records_.push_back(record);
  else if (*analytics_enabled_)
    RecordEvent(record);
}

// Under mutex_. The recorder is made when analytics is first on; records posted meanwhile run
// behind its creation job on the same loop.
void AnalyticManager::RecordEvent(const std::string& record) {
  if (recorder_failed_.load() || closing_.load()) return;
  if (!recorder_posted_) {
    recorder_posted_ = true;
    loop_.Post([this] { CreateRecorder(); });
  }
  loop_.Post([this, text = record] {
    try {
      analytics_record_event(recorder_.load(), text.c_str());
    } catch (...) {
      tav::ReportHandledException("AnalyticsManager - Failure posting event: " + text);
    }
  });
}

void AnalyticManager::CreateRecorder() {
  const CollectorSettings settings = ReadCollectorSettings();
  const std::string folder = AnalyticsFolder();
  void* recorder = nullptr;
  if (!settings.host.empty() && !settings.token.empty() && !folder.empty()) {
    auto target = tav::analytics::GetUploadTarget();
    target.host = settings.host;
    tav::analytics::SetUploadTarget(target);
    recorder = create_analytics_recorder(folder.c_str(), kCacheSizeLimit, ("Splunk " + settings.token).c_str(),
                                         RecordAnalyticResetEvent);
  }
  recorder_.store(recorder);
  if (!recorder) {
    recorder_failed_.store(true);
    tav::ReportHandledException("AnalyticManager: Creation of analyticsRecorder failed.");
  }
}

void AnalyticManager::OnPreferencesChanged(const bh::data::Preferences& preferences) {
  if (closing_.load()) return;
  loop_.RemoveTimer(preferences_timer_);
  std::lock_guard lock(mutex_);
  analytics_enabled_ = preferences.general().analytics();
  std::call_once(flush_once_, [this] {
    // A pool-like thread: detached, so that a manager that is never destroyed (a core kept after a
    // failed shut-down) leaves no thread to join. Its future is set as its last touch of the manager.
    auto done = std::make_shared<std::promise<void>>();
    flush_task_ = done->get_future().share();
    std::thread(tav::BoundToStartersDoor([this, done] {
      try {
        FlushPendingEvents();
        done->set_value();
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    })).detach();
  });
}

void AnalyticManager::FlushPendingEvents() {
  std::lock_guard lock(mutex_);
  if (analytics_enabled_.value_or(false))
    for (const std::string& record : pending_records_) RecordEvent(record);
  pending_records_.clear();
}

void AnalyticManager::WaitIdle() {
  std::shared_future<void> flush;
  {
    std::lock_guard lock(mutex_);
    flush = flush_task_;
  }
  if (flush.valid()) flush.wait();
  loop_.WaitEvent([] {});
}

void RecordAnalyticResetEvent() {
  bh::analytics::Event event;
  event.mutable_analytic_reset();
  RecordAnalyticEvent(event);
}
