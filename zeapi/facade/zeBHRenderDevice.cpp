// The graphics device's texture cache and the group synchronisation of SDI outputs.
#include <chrono>

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"

namespace {

// Checks every 100 ms of the engine's clock, for at most 10 s of wall time: an engine clock that
// runs faster than the wall (a driven one) must not cut short a frame loop that is still finishing.
template <typename Done>
bool WaitUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= limit) return done();
    tavplatform::clock::SleepForNs(100'000'000);
  }
  return true;
}

}  // namespace

void zeBHRender::SetTextureCacheSize(int megabytes) {
  if (Created()) compositor_->SetTextureCacheSizeMB(megabytes);
}

void zeBHRender::EmptyTextureCache() {
  if (Created()) compositor_->EmptyTextureCache();
}

void zeBHRender::EnableSDIGroupSync(bool enable) {
  if (!Created()) return;
  compositor_->sdiGroupSync.store(enable);
  if (!IsRunning()) return;  // taken up when the outputs start
  Stop();
  StopOutputs(false);
  // Bounded: a frame loop that never comes back must not hold the core's thread for ever.
  if (!WaitUntil([this] { return !IsRunning(); })) {
    zeMessage(kMessageTypeError, "EnableSDIGroupSync - the engine did not stop");
    return;
  }
  Restart();
  StartOutputs();
  if (!WaitUntil([this] { return IsRunning(); })) zeMessage(kMessageTypeError, "EnableSDIGroupSync - the engine did not run again");
}

bool zeBHRender::SDIGroupSync() const { return compositor_ && compositor_->sdiGroupSync.load(); }
