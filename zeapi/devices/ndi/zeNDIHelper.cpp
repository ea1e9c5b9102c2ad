#include "zeapi/devices/ndi/zeNDIHelper.h"

#include <algorithm>
#include <utility>

#include "platform/clock/Clock.h"

namespace zeNDIHelper {

FindInstance::FindInstance() { loop_ = std::async(std::launch::async, [this] { FindLoop(); }); }

FindInstance::~FindInstance() {
  {
    std::lock_guard lock(sleepMutex_);
    running_.store(false);
  }
  wake_.notify_all();
  // The loop may wait for sources up to a second: the wait ends now (the loop ends a handle it puts
  // in place after this itself).
  {
    std::lock_guard lock(handleMutex_);
    tavplatform::ndi::EndWaits(handle_);
  }
  if (loop_.valid()) loop_.wait();
  std::lock_guard lock(handleMutex_);
  if (handle_) NDIlib_find_destroy(std::exchange(handle_, nullptr));
}

void FindInstance::SetFindSettings(bool showLocalSources, const char* groups, const char* extraIPs) {
  const std::string newGroups = groups ? groups : "", newIPs = extraIPs ? extraIPs : "";
  std::lock_guard lock(settingsMutex_);
  if (settings_.showLocalSources == showLocalSources && settings_.groups == newGroups && settings_.extraIPs == newIPs) return;
  settings_ = {showLocalSources, newGroups, newIPs};
  settingsChanged_.store(true);
}

std::vector<Source> FindInstance::GetCurrentSources() {
  std::scoped_lock locks(handleMutex_, namesMutex_);
  uint32_t count = 0;
  const NDIlib_source_t* records = NDIlib_find_get_current_sources(handle_, &count);
  names_.clear();
  std::vector<Source> sources;
  for (uint32_t i = 0; i < count; ++i) {
    if (!records[i].name) continue;
    sources.push_back({records[i].name, records[i].address ? records[i].address : ""});
    names_.emplace_back(records[i].name);
  }
  return sources;
}

bool FindInstance::SetDeviceChangeHandler(IHandleDeviceChange* handler) {
  std::lock_guard lock(handlerMutex_);
  if (!handler || handler_) return false;
  handler_ = handler;
  return true;
}

bool FindInstance::ClearDeviceChangeHandler() {
  std::lock_guard lock(handlerMutex_);
  return std::exchange(handler_, nullptr) != nullptr;
}

bool FindInstance::HasFindHandle() {
  std::lock_guard lock(handleMutex_);
  return handle_ != nullptr;
}

void FindInstance::Sleep(int64_t nanoseconds) {
  std::unique_lock lock(sleepMutex_);
  tavplatform::clock::WaitUntil(lock, wake_, tavplatform::clock::DeadlineAfterNs(nanoseconds), [this] { return !running_.load(); });
}

void FindInstance::FindLoop() {
  while (running_.load()) Pass();
}

bool FindInstance::Pass() {
  const int64_t started = tavplatform::clock::NowNs();
  bool listening = false;
  {
    std::lock_guard lock(handlerMutex_);
    listening = handler_ != nullptr;
  }
  if (!listening) {
    Sleep(kPassMs * 1'000'000LL);
    return false;
  }
  const bool changed = settingsChanged_.load();
  if (changed) {
    Settings taken;
    {
      std::lock_guard lock(settingsMutex_);
      taken = settings_;
      settingsChanged_.store(false);
    }
    const NDIlib_find_create_t create{taken.showLocalSources, taken.groups.c_str(), taken.extraIPs.c_str()};
    NDIlib_find_instance_t made = NDIlib_find_create_v2(&create);
    NDIlib_find_instance_t old = nullptr;
    {
      std::lock_guard lock(handleMutex_);
      old = std::exchange(handle_, made);
    }
    if (old) NDIlib_find_destroy(old);
  }
  NDIlib_find_instance_t handle = nullptr;
  {
    std::lock_guard lock(handleMutex_);
    handle = handle_;
    // A destructor that ended the waits of the handle this pass replaced.
    if (!running_.load()) tavplatform::ndi::EndWaits(handle);
  }
  // The handle is replaced only by this thread, so it stays valid through the wait.
  const bool waited = NDIlib_find_wait_for_sources(handle, kWaitMs);
  const int64_t took = tavplatform::clock::NowNs() - started;
  if (took < kPassMs * 1'000'000LL) Sleep(kPassMs * 1'000'000LL - took);
  if (!changed && !waited) return false;
  // Compared with what this loop reported last: a fetch of another caller meanwhile must not hide
  // arrivals and removals.
  const std::vector<std::string> before = std::move(reported_);
  std::vector<std::string> after;
  for (const Source& source : GetCurrentSources()) after.push_back(source.name);
  reported_ = after;
  std::vector<DeviceChange> changes;
  for (const std::string& name : before) {
    if (std::find(after.begin(), after.end(), name) == after.end()) changes.push_back({1, name});
  }
  for (const std::string& name : after) {
    if (std::find(before.begin(), before.end(), name) == before.end()) changes.push_back({0, name});
  }
  if (changes.empty()) return true;
  std::lock_guard lock(handlerMutex_);
  if (handler_) handler_->HandleDeviceChange(changes);
  return true;
}

}  // namespace zeNDIHelper
