// The cue inspector's and the live input preview's objects, drawn into the render views the facade
// makes for them.
#include <algorithm>
#include <iterator>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::SetCueInspectorOutput(zeBaseOutput* output) {
  std::lock_guard lock(m_InspectorView.lock);
  m_InspectorView.output = output;
  // Drawn on this device only: its buffer need not be shareable between devices.
  if (output) output->SetIsShared(false);
}

void zeTexObjRenderer::SetLiveVideoInputPreviewOutput(zeBaseOutput* output) {
  std::lock_guard lock(m_InputPreviewView.lock);
  m_InputPreviewView.output = output;
}

void zeTexObjRenderer::DrawPreviewObject(ViewedObject& view, zeSpecialObjectType type, bool meters,
                                         const char* label) {
  {
    std::lock_guard state(m_StateLock);
    if (!m_Ready || !m_Running) return;
  }
  std::lock_guard lock(view.lock);
  zeBaseOutput* output = view.output;
  if (!device) return;
  const int W = output ? output->RenderTargetWidth() : 0, H = output ? output->RenderTargetHeight() : 0;
  const bool viewed = W > 0 && H > 0;
  // An input preview follows its input also without a view, so that a snapshot of it shows the input.
  if (!viewed && type != kSpecialVideoInputPreview) return;
  // Held while drawing under its own lock (not the stage's): it cannot be replaced and collected
  // meanwhile.
  m_Stage.DrawSpecialObject(type, [&](zeTexObj* object) {
    if (object) DrawViewedObject(view, *object, viewed, W, H, meters, label);
  });
}

void zeTexObjRenderer::DrawViewedObject(ViewedObject& view, zeTexObj& shown, bool viewed, int W, int H,
                                        bool meters, const char* label) {
  zeTexObj* object = &shown;
  zeBaseOutput* output = view.output;
  const double t = m_RenderTime;
  const long n = m_OutputFrameCounter;
  device->SetBlendMode(0);
  object->SetPreviousViewport(0, 0, viewed ? W : object->Width(), viewed ? H : object->Height());
  object->RenderSetup(t, n);
  object->PreRender(t, n);
  if (!viewed) return;
  if (!view.meter) view.meter = std::make_unique<zePreviewHelper>(device.get());
  if (!output->StartRender(0, zeCOLOR{0, 0, 0, 1}, true, 0, label)) return;
  device->SetViewport(0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H));
  device->SetBlendMode(1);
  DrawPreviewQuad(view.quad, object->currentTexture, object->GetTextureWidth(), object->GetTextureHeight(),
                  static_cast<float>(W), static_cast<float>(H));
  view.meter->SetEnabled(meters && object->HasAudio() ? 1 : 0);
  view.meter->SetChannelCount(std::min(object->GetAudioChannelCount(), zePreviewHelper::kMaxChannels));
  double current[64], peak[64];
  std::fill(std::begin(current), std::end(current), -100.0);
  std::fill(std::begin(peak), std::end(peak), -100.0);
  object->GetRMSLevels(current);
  object->GetPeakLevels(peak);
  view.meter->SetLevels(current, peak);
  view.meter->Draw(static_cast<float>(W), static_cast<float>(H));
  device->SetBlendMode(0);
  output->FinishRender(0, t);
}
