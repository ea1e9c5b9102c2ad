// The graphics device's texture cache and the group synchronisation of SDI outputs.
#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"

namespace {

// At most 10 s, checking every 100 ms of the engine's clock.
template <typename Done>
bool WaitUntil(Done done) {
  for (int check = 0; check < 100; ++check) {
    if (done()) return true;
    tavplatform::clock::SleepForNs(100'000'000);
  }
  return done();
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
