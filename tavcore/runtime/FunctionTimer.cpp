#include "tavcore/runtime/FunctionTimer.h"

#include <exception>

#include "tavcore/runtime/Log.h"

FunctionTimer::FunctionTimer(const std::chrono::milliseconds& threshold, const Handler& handler, Now now)
    : threshold_(threshold), handler_(handler), now_(now), start_(now()) {}

FunctionTimer::~FunctionTimer() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start_);
  if (elapsed <= threshold_) return;
  try {
    handler_(elapsed);
  } catch (const std::exception& e) {
    tav::LogError("FunctionTimer's handler threw an exception: %s", e.what());
  } catch (...) {
    // The measured code must never be disturbed by its observer.
  }
}
