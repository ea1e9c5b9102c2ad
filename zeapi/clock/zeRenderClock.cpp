#include "zeapi/clock/zeRenderClock.h"

#include <algorithm>

namespace {
constexpr const char* kInternalName = "Internal";
constexpr const char* kFallbackName = "Internal - fallback";
}  // namespace

bool zeRenderClock::WaitNextFrame() {
  zeRenderClockSource* source = lock_.Lock([this] { return selected_; });
  // The lock is not held through the wait: a removed source stays alive until this returns.
  if (source != nullptr && source->IsStable()) return source->WaitNextFrame();
  internalEvent_.Wait(internalTimeoutMs_.load());
  return true;
}

void zeRenderClock::SetFramesPerSecond(float) {}

void zeRenderClock::AddSource(zeRenderClockSource* source) {
  if (source == nullptr) return;
  lock_.Lock([&] { sources_.push_back(source); });
}

void zeRenderClock::RemoveSource(zeRenderClockSource* source) {
  lock_.Lock([&] {
    if (selected_ == source) selected_ = nullptr;
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
  });
}

void zeRenderClock::Select(zeRenderClockSource* source) {
  selected_ = source;
  if (source != nullptr) selectedName_ = source->GetName();
}

void zeRenderClock::SelectSource(const zeRenderClockProps& props, int32_t kind) {
  lock_.Lock([&] {
    if (props.uuid.empty()) {
      selected_ = nullptr;
      return;
    }
    for (zeRenderClockSource* source : sources_) {
      if (source->GetSourceKind() == kind && source->GetUUID() == props.uuid) {
        source->Reset();
        Select(source);
        return;
      }
    }
  });
}

void zeRenderClock::SelectSourceByIndex(int index) {
  lock_.Lock([&] {
    if (index < 0 || index >= static_cast<int>(sources_.size())) return;
    Select(sources_[index]);
  });
}

const char* zeRenderClock::GetSourceName() {
  return lock_.Lock([this] {
    if (selected_ == nullptr) return kInternalName;
    if (!selected_->IsStable()) return kFallbackName;
    return selectedName_.c_str();
  });
}

void zeRenderClock::SignalInternal() {
  internalSignalled_.store(true);
  internalTimeoutMs_.store(60);
  internalEvent_.SignalIfBelow(2);
}

std::vector<zeRenderClockSource*> zeRenderClock::GetSources() {
  return lock_.Lock([this] { return sources_; });
}

zeRenderClockSource* zeRenderClock::GetSelectedSource() {
  return lock_.Lock([this] { return selected_; });
}
