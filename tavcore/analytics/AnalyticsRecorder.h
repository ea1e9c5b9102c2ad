#pragma once
// Delivers analytics record texts to the log collection service over HTTPS, one POST per text;
// what cannot be delivered is appended to a size-bounded cache file that the next recorder on the
// same folder sends first. Blocking, no thread of its own: the manager calls it on its loop.
#include <cstdint>
#include <functional>
#include <string>

#include "tavcore/TavCoreExport.h"

namespace tav::analytics {

// Where uploads go. Tests point the host at their own stand-in on 127.0.0.1; release builds
// change only host and token (settings, never code).
struct UploadTarget {
  std::string host;
  std::string connect_to;  // "" or curl's "host:443:127.0.0.1:port"
  std::string ca_file;     // "" for the system's trust store
  long timeout_ms = 30000;
};
void SetUploadTarget(const UploadTarget& target);
UploadTarget GetUploadTarget();

// Aborts an upload in flight and makes later ones fail at once (the manager's destruction).
void SetUploadsAborted(bool aborted);

class AnalyticsRecorder {
 public:
  AnalyticsRecorder(std::string folder, uint64_t cache_size_limit, std::string authorization,
                    void (*reset_callback)());

  void RecordEvent(const std::string& text);

  // True when any HTTP reply arrived that is not a server-side failure (5xx, 408, 429).
  bool Upload(const std::string& body) const;
  bool EnforceCacheLimit() const;
  static bool ReadResetCount(const std::string& path, int32_t& count);

 private:
  void Create(const std::string& folder);

  std::string authorization_;
  std::string cached_events_path_;
  std::string cache_resets_path_;
  void (*reset_callback_)();
  uint64_t cache_size_limit_;
};

}  // namespace tav::analytics

extern "C" {
TAV_EXPORT void* create_analytics_recorder(const char* folder, uint64_t cache_size_limit, const char* authorization,
                                           void (*reset_callback)());
TAV_EXPORT void analytics_record_event(void* recorder, const char* text);
TAV_EXPORT void destroy_analytics_recorder(void* recorder);
}
