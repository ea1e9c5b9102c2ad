// Background effect views: the two lowest layers composed once per frame for every view, blurred at a
// quarter of the size while the device's blur amount is above 0, and handed to the objects that draw
// a frosted background through the device's background slots.
#include <algorithm>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjTargets.h"

void zeTexObjRenderer::SetBackgroundBlurAmount(float amount, double duration, double start) {
  if (device) device->SetBlurAmount(amount, start, duration);
}

void zeTexObjRenderer::CreateBackgroundEffectTextures(int view, int width, int height) {
  BackgroundView& v = m_BackgroundViews[static_cast<size_t>(view)];
  renderTextureDesc blurred = zeTexObjTargetRecord(std::max(width / 4, 1), std::max(height / 4, 1), 2, false);
  v.blurred.reset(zeRenderTexture::Alloc(device.get(), &blurred, "zeTexObjRenderer::BackgroundCompositeBlurred", 0));
  if (v.blurred) {
    v.blurred->normalizedCoords = true;
    v.blurred->BuildQuad(blurred.desc.width, blurred.desc.height);
  }
  renderTextureDesc sharp = zeTexObjTargetRecord(width, height, 1, false);
  v.sharp.reset(zeRenderTexture::Alloc(device.get(), &sharp, "zeTexObjRenderer::BackgroundComposite", 0));
  if (m_BlurFX) return;
  m_BlurFX.reset(LoadPrivateFX("BlurHelper.bhgs"));
  if (!m_BlurFX || !m_BlurFX->definition || m_BlurFX->definition->variables.empty()) {
    ZE_ASSERT(false, "Expects to have 1+ variables");
    return;
  }
  m_BlurFX->definition->variables[0].value[0] = 0.75f;
}

void zeTexObjRenderer::ReleaseBackgroundEffectTextures() {
  for (BackgroundView& v : m_BackgroundViews) v.sharp.reset(), v.blurred.reset();
  m_BlurFX.reset();
  if (!device) return;
  for (auto& slot : device->backgroundTextures) slot = {nullptr, nullptr};
}

void zeTexObjRenderer::RenderBackgroundEffects(double t, long c) {
  if (!device || device->backgroundEffectObjects <= 0) return;
  std::lock_guard render(*m_RenderLock);
  struct View {
    int index;
    zeBaseOutput* output;
    zeCOLOR colour;
  };
  std::vector<View> views;
  int previews = 0;
  m_OutputSet.VisitPreviews([&](std::vector<TargetPreview>& list) {
    previews = static_cast<int>(list.size());
    for (int v = 0; v < previews && v < kMaxOutputs; ++v) {
      const TargetPreview& p = list[static_cast<size_t>(v)];
      if (p.type == 4) views.push_back({v, p.output, p.colour});
    }
  });
  const int places = previews + m_DisplayCount.load();
  const int bound = std::min({places, kMaxOutputs, m_OutputSet.Count()});
  for (const View& view : views) {
    const int j = m_OutputSet.SlotOf(view.output, bound);
    // Said once for each slot looked at.
    if (places > kMaxOutputs && view.output) {
      for (int i = 0; i < (j < 0 ? bound : j + 1); ++i) zeMessage(kMessageTypeWarning, "Display count: %d", places);
    }
    // Not bound (yet): no index to set up or draw for, so the view waits for a frame that finds it.
    if (j < 0) continue;
    BackgroundView& v = m_BackgroundViews[static_cast<size_t>(view.index)];
    if (!v.sharp || !m_OutputInitDone[static_cast<size_t>(j)]) {
      CreateBackgroundEffectTextures(view.index, view.output->Width(), view.output->Height());
      InitOutput(j);
    }
    zeTexture* sharp = v.sharp ? v.sharp->GetTexture(0) : nullptr;
    if (sharp) {
      std::lock_guard layers(*m_ObjectsLock);
      const float colour[4] = {view.colour.r, view.colour.g, view.colour.b, view.colour.a};
      v.sharp->BeginTarget(sharp, colour, true, "zeTexObjRenderer::BackgroundComposite");
      // Composed as the outputs compose, inside the target pass that blends otherwise.
      device->SetBlendMode(0);
      const int d = m_OutputSet.DisplayOf(j);
      for (int layer : {0, 1}) {
        auto found = m_LayerObjects.find(layer);
        if (found == m_LayerObjects.end() || layer >= m_NumLayers) continue;
        for (auto& [slot, object] : found->second) {
          if (object && object->RenderTargets(d, c)) break;
        }
      }
      device->SetBlendMode(1);
      v.sharp->EndTarget(true);
    }
    float amount = device->GetBlurAmount(t);
    if (m_BlurFX) {
      m_BlurFX->Enable();
      m_BlurFX->SetTime(0, 0);
      m_BlurFX->SetRandom(0);
      m_BlurFX->HandleTransition();
      if (!m_BlurFX->definition || m_BlurFX->definition->variables.empty()) {
        ZE_ASSERT(false, "Expected to have at least one variable");
      } else {
        m_BlurFX->definition->variables[0].value[0] = amount;
      }
      m_BlurFX->UpdateVars();
    }
    zeTexture* shown = m_ClearTexture;
    zeTexture* base = m_ClearTexture;
    if (m_BackgroundOutput && sharp) {
      base = shown = sharp;
      if (amount > 0.0f && m_BlurFX && v.blurred) {
        device->SetBlendMode(0);
        const int last = m_BlurFX->Render(v.blurred->width, v.blurred->height, sharp, v.blurred.get(), 0, 0);
        device->SetBlendMode(1);
        m_BackgroundBlurPasses.fetch_add(1);
        if (zeTexture* blurred = v.blurred->GetTexture(last)) shown = blurred;
      }
    }
    device->backgroundTextures[static_cast<size_t>(view.index)] = {base, shown};
  }
}
