// The render clock's sources and the network clock synchronisation.
#include "zeapi/clock/zeRenderClockNetworkSync.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeOutputFinder.h"

std::vector<zeRenderClockProps> zeBHRender::GetRenderClockSources() {
  std::vector<zeRenderClockProps> sources;
  if (outputFinder_) {
    for (int i = 0; i < outputFinder_->GetNumKnownDevices(); ++i) {
      zeBaseOutput* output = outputFinder_->GetDevice(i);
      if (!output || !output->CanDriveRenderClock()) continue;
      sources.push_back({output->GetUUID(), output->GetName(), output->IsActive(), output->IsAvailable(),
                         output->GetSourceKind()});
    }
  }
  // Then the video inputs, in the list's order. The list holds descriptors: the signal is the device
  // object's that captures for a slot, when one does (the render clock follows that object).
  for (int i = 0; zeBaseInput* input = GetVideoInput(i); ++i) {
    if (!input->CanDriveRenderClock()) continue;
    const std::string uuid = input->GetUUID();
    bool signal = input->HasSignal();
    {
      zeLiveInputs::Hold hold = liveInputs_.Lock();
      if (zeBaseInput* device = liveInputs_.FindInUse(uuid)) signal = device->HasSignal();
    }
    sources.push_back({uuid, input->GetName(), signal, input->IsAvailable(), input->GetSourceKind()});
  }
  return sources;
}

void zeBHRender::SetRenderClock(zeRenderClockProps const& props) {
  if (renderClock_) renderClock_->SelectSource(props, props.kind);
  clockSourceUuid_ = props.uuid;
  clockSourceKind_ = props.kind;
}

void zeBHRender::ApplyClockSelection() {
  if (!renderClock_) return;
  zeRenderClockProps remembered;
  remembered.uuid = clockSourceUuid_;
  renderClock_->SelectSource(remembered, clockSourceKind_);
}

void zeBHRender::StartNetworkClockSync(uint16_t port, std::function<void(uint64_t)> measured) {
  if (!Created() || !renderClock_) return;
  zeRenderClockNetworkSync* clock = renderClock_.get();
  Compositor* compositor = compositor_.get();
  ClockSync::ClockSyncContext* context =
      compositor->StartNetworkClockSync(port, [clock, compositor, measured](uint64_t time) {
        clock->OnMasterFrameTime(time);
        if (measured) measured(compositor->GetClockSyncNetworkLatency());
      });
  clock->SetClockSyncContext(context);
  // This machine leads while it paces its own frames: the core hears of each.
  if (measured) clock->SetFrameCallback([measured] { measured(0); });
}

void zeBHRender::StopNetworkClockSync() {
  if (!compositor_ || !renderClock_) return;
  renderClock_->SetClockSyncContext(nullptr);
  renderClock_->SetFrameCallback({});
  compositor_->StopNetworkClockSync();
}

void zeBHRender::SetClockSyncMachineList(std::vector<ClockSync::SyncMachine> const& machines) {
  if (compositor_) compositor_->SetClockSyncMachineList(machines);
}

int64_t zeBHRender::GetClockSyncRemoteOffset() const {
  return compositor_ ? compositor_->GetClockSyncRemoteOffset() : 0;
}
