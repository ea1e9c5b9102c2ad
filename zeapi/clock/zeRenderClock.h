#pragma once
// The facade's frame pacer: follows the selected clock source while it is stable, else the
// internal event that the main display output signals once per presented frame.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/clock/zeRenderClockSource.h"

class zeRenderClock {
 public:
  zeRenderClock() = default;
  virtual ~zeRenderClock() = default;
  zeRenderClock(const zeRenderClock&) = delete;
  zeRenderClock& operator=(const zeRenderClock&) = delete;

  virtual bool WaitNextFrame();
  virtual void SetFramesPerSecond(float rate);

  void AddSource(zeRenderClockSource* source);
  void RemoveSource(zeRenderClockSource* source);
  void SelectSource(const zeRenderClockProps& props, int32_t kind);
  void SelectSourceByIndex(int index);
  // "Internal", "Internal - fallback" or the selected source's name; valid until the next selection.
  const char* GetSourceName();
  void SignalInternal();

  std::vector<zeRenderClockSource*> GetSources();
  zeRenderClockSource* GetSelectedSource();
  int32_t GetInternalTimeout() const { return internalTimeoutMs_.load(); }

 private:
  void Select(zeRenderClockSource* source);

  zeCountingEvent internalEvent_;
  std::atomic<int32_t> internalTimeoutMs_{14};
  std::atomic<bool> internalSignalled_{false};
  zeCriticalSection lock_;
  zeRenderClockSource* selected_ = nullptr;
  std::vector<zeRenderClockSource*> sources_;
  std::string selectedName_;
};
