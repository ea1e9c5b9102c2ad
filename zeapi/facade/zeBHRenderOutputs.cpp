// The outputs the core places in the compositor's table: batches of placements, the facade's list
// of outputs in use, starting and stopping them.
#include <algorithm>
#include <cstdio>

#include "zeapi/base/zeMessage.h"
#include "zeapi/clock/zeRenderClockNetworkSync.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/output/zeOutputFinder.h"

// An ended display thread cannot be started or paused again: the outputs went down with the engine.
bool zeBHRender::MainOutputRuns() const {
  return mainOutput_ && mainOutput_->GetDisplayState() != kDisplayEnded;
}

void zeBHRender::SetOutputs(int count, std::function<void()> const& place) {
  if (count < 0 || count > kMaxOutputs) {
    zeMessage(kMessageTypeError, "SetOutputsBegin - invalid count %d", count);
    return;
  }
  // Checked before the batch opens: a throw inside it would leave the compositor's lock held.
  if (!place) {
    zeMessage(kMessageTypeError, "SetOutputs - no function to place the outputs");
    return;
  }
  if (!Created()) return;
  if (mainOutput_) mainOutput_->ClearChildren();
  compositor_->SetOutputsBegin(count);
  struct EndBatch {
    Compositor* compositor;
    ~EndBatch() { compositor->SetOutputsEnd(); }
  } end{compositor_.get()};
  place();
  outputsSet_ = true;
  ApplyClockSelection();
}

zeBaseOutput* zeBHRender::FindVideoOutput(zeBaseOutput* output) {
  const std::string id = output->GetUUID();
  for (zeBaseOutput* listed : videoOutputs_) {
    if (listed->GetUUID() != id) continue;
    if (id.size() <= 3) zeMessage(kMessageTypeDebug, "FindVideoOutput() strange ID m_UniqueID=%s", id.c_str());
    return listed;
  }
  zeMessage(kMessageTypeDebug, "FindVideoOutput - couldn't find device %s so adding it to list", id.c_str());
  zeBaseOutput* added = nullptr;
  const int kind = output->GetOutputType();
  if (kind == 2) {
    for (int i = 0; i < outputFinder_->GetNumHardDevices(); ++i) {
      zeBaseOutput* device = outputFinder_->GetHardDevice(i);
      if (device && strcasecmp(device->GetUUID().c_str(), id.c_str()) == 0) added = device;
    }
  } else if (kind >= 0 && kind <= 9 && kind != 7) {
    added = output;
  }
  if (!added) return nullptr;
  if (static_cast<int>(videoOutputs_.size()) >= kMaxVideoOutputs) {
    zeMessage(kMessageTypeError, "FindVideoOutput - the list of outputs is full (%d)", kMaxVideoOutputs);
    return nullptr;
  }
  videoOutputs_.push_back(added);
  return added;
}

void zeBHRender::SetOutput(int index, int screen, zeBaseOutput* output, int modeIndex, zeIOMode const* ndiMode,
                           int a, int b, int c, int d, ScreenAlphaKeyMode keyMode,
                           std::weak_ptr<IDisplayDeviceProps const> props) {
  if (index < 0 || index >= kMaxOutputs) {
    zeMessage(kMessageTypeError, "SetOutput - invalid index %d", index);
    return;
  }
  if (!output) {
    zeMessage(kMessageTypeError, "SetOutput - output=nullptr");
    return;
  }
  if (!compositor_) return;
  zeBaseOutput* found = FindVideoOutput(output);
  if (!found) {
    zeMessage(kMessageTypeError, "zeBHRender::SetOutput() couldn't find output device");
    return;
  }
  compositor_->SetOutput(index, screen, found, modeIndex, ndiMode, a, b, c, d, keyMode, std::move(props));
  // An output placed again stays one source.
  if (renderClock_ && found->CanDriveRenderClock()) {
    const std::vector<zeRenderClockSource*> sources = renderClock_->GetSources();
    if (std::find(sources.begin(), sources.end(), found) == sources.end()) renderClock_->AddSource(found);
  }
}

void zeBHRender::AddOutput(zeBaseOutput* output) {
  if (!output || !compositor_) return;
  if (!mainOutput_) {
    zeMessage(kMessageTypeWarning, "AddOutput - no main output to present it");
    return;
  }
  std::lock_guard lock(output->GetLock());
  output->Bind(compositor_->GfxDevice(), compositor_.get(), output->GetOutputIndex());
  mainOutput_->AddChild(output);
}

void zeBHRender::RemoveOutput(zeBaseOutput* output) {
  if (!output) return;
  if (renderClock_) renderClock_->RemoveSource(output);
  const std::string id = output->GetUUID();
  const auto found = std::find_if(videoOutputs_.begin(), videoOutputs_.end(),
                                  [&](zeBaseOutput* listed) { return listed->GetUUID() == id; });
  if (found == videoOutputs_.end()) return;
  if (renderClock_) renderClock_->RemoveSource(*found);
  videoOutputs_.erase(found);
  // Software outputs are the finder's to destroy.
  const int32_t kind = output->GetOutputType();
  if (!outputFinder_ || (kind != kOutputTypeNDI && kind != kOutputTypeSyphon)) return;
  // Out of the compositor's table first: a reader there finishes with it before it goes.
  if (compositor_) compositor_->ForgetOutput(output);
  outputFinder_->DestroySoftDevice(output);
}

void zeBHRender::StartOutputs() {
  if (!compositor_) return;
  if (!MainOutputRuns()) {
    zeMessage(kMessageTypeWarning, "StartOutputs - no main output");
    return;
  }
  compositor_->ForOutputs([this](zeBaseOutput* output) {
    if (output != mainOutput_) output->Start();
  });
  mainOutput_->SetRenderClock(renderClock_.get());
  mainOutput_->Start();
}

void zeBHRender::StopOutputs(bool full) {
  StopRenderThread();
  if (!compositor_) return;
  if (MainOutputRuns()) {
    mainOutput_->Pause();
    if (full) mainOutput_->ClearChildren();
  }
  compositor_->ForOutputs([this, full](zeBaseOutput* output) {
    if (output == mainOutput_) return;
    const int kind = output->GetOutputType();
    if (!full && (kind == 1 || kind == 9)) {
      output->Pause();
    } else {
      output->Stop();
    }
  });
}

int zeBHRender::RefreshVideoOutputs() {
  if (!outputFinder_) return 0;
  outputFinder_->FindDevices();
  return outputFinder_->GetNumHardDevices();
}

zeBaseOutput* zeBHRender::GetOutput(std::string_view id) {
  // Software outputs (NDI) are found too.
  return outputFinder_ ? outputFinder_->GetDevice(id) : nullptr;
}

zeBaseOutput* zeBHRender::GetOutput(int index) {
  if (index < 0 || index >= kMaxOutputs) {
    zeMessage(kMessageTypeError, "GetOutput - invalid index %d", index);
    return nullptr;
  }
  return compositor_ ? compositor_->GetOutput(index) : nullptr;
}

zeBaseOutput* zeBHRender::GetVideoOutput(int index) {
  if (!outputFinder_ || index < 0 || index >= outputFinder_->GetNumHardDevices()) return nullptr;
  return outputFinder_->GetHardDevice(index);
}

// That kind of output does not exist on this platform.
zeBaseOutput* zeBHRender::CreateSyphon(char const*, int, int, char const*) { return nullptr; }

void zeBHRender::SetOutputDelay(char const* id, int frames) const {
  if (!id || !compositor_) return;
  // Set while the table holds the output: a render view let go is deleted by the render thread.
  compositor_->WithOutputOfID(id, [frames](zeBaseOutput& output, int) { output.SetNumFramesOfDelay(frames); });
}

void zeBHRender::EnableTheOutput(zeBaseOutput* output, int on) {
  if (!output || !output->IsAvailable() || !output->IsActive()) return;
  output->SetVisible(on != 0);
}

void zeBHRender::ShowIdentificationOverlay(zeBaseOutput* output) {
  if (output && output->GetOutputType() == 1) output->ShowIdentificationOverlay();
}

void zeBHRender::HideIdentificationOverlay(zeBaseOutput* output) {
  if (output && output->GetOutputType() == 1) output->HideIdentificationOverlay();
}

void zeBHRender::EnableOutputIdentification() {
  if (compositor_) compositor_->EnableDisplayIdentification();
}
void zeBHRender::DisableOutputIdentification() {
  if (compositor_) compositor_->DisableDisplayIdentification();
}
void zeBHRender::EnableScreenIdentification() {
  if (compositor_) compositor_->EnableScreenIdentification();
}
void zeBHRender::DisableScreenIdentification() {
  if (compositor_) compositor_->DisableScreenIdentification();
}

double zeBHRender::GetCurrentRenderTime() { return compositor_ ? compositor_->GetRenderTime() : 0.0; }
