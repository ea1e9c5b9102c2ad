// Background effect views: the two lowest layers composed once per frame for every view, blurred at a
// quarter of the size while the device's blur amount is above 0, and handed to the objects that draw
// a frosted background through the device's background slots. With no object on those layers the
// pictures are the clear colour's alone and are kept while colour and amount stay.
#include <algorithm>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/mixer/zeMixer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjTargets.h"

void zeMixer::CreateBackgroundEffectTextures(int view, int width, int height) {
  BackgroundView& v = m_BackgroundViews[static_cast<size_t>(view)];
  renderTextureDesc blurred = zeTexObjTargetRecord(std::max(width / 4, 1), std::max(height / 4, 1), 2, false);
  v.blurred.reset(zeRenderTexture::Alloc(m_Device, &blurred, "zeTexObjRenderer::BackgroundCompositeBlurred", 0));
  if (v.blurred) {
    v.blurred->normalizedCoords = true;
    v.blurred->BuildQuad(blurred.desc.width, blurred.desc.height);
  }
  renderTextureDesc sharp = zeTexObjTargetRecord(width, height, 1, false);
  v.sharp.reset(zeRenderTexture::Alloc(m_Device, &sharp, "zeTexObjRenderer::BackgroundComposite", 0));
  if (m_BlurFX) return;
  if (m_Services.loadPrivateFX) m_BlurFX.reset(m_Services.loadPrivateFX("BlurHelper.bhgs"));
  if (!m_BlurFX || !m_BlurFX->definition || m_BlurFX->definition->variables.empty()) {
    ZE_ASSERT(false, "Expects to have 1+ variables");
    return;
  }
  m_BlurFX->definition->variables[0].value[0] = 0.75f;
}

void zeMixer::ReleaseBackgroundEffectTextures() {
  for (BackgroundView& v : m_BackgroundViews) v.sharp.reset(), v.blurred.reset(), v.plain.reset();
  m_BlurFX.reset();
  if (!m_Device) return;
  for (auto& slot : m_Device->backgroundTextures) slot = {nullptr, nullptr};
}

void zeMixer::RenderBackgroundView(int view, int slot, int display, zeBaseOutput* output, const zeCOLOR& colour,
                                   double t, long c) {
  BackgroundView& v = m_BackgroundViews[static_cast<size_t>(view)];
  if (!v.sharp || !m_OutputInitDone[static_cast<size_t>(slot)]) {
    CreateBackgroundEffectTextures(view, output->Width(), output->Height());
    InitOutput(slot);
  }
  zeTexture* sharp = v.sharp ? v.sharp->GetTexture(0) : nullptr;
  const float amount = m_Device->GetBlurAmount(t);
  std::optional<BackgroundView::Plain> plain;
  if (sharp && m_BackgroundOutput) {
    if (!m_Frame.HasObjectsOn(0, 2)) plain = BackgroundView::Plain{{colour.r, colour.g, colour.b, colour.a}, amount};
  }
  if (plain && v.plain) {
    // Nothing beneath and the same colour and amount: the textures still hold this frame's pictures.
    BackgroundView::Plain kept = *plain;
    kept.sharp = sharp;
    kept.shown = v.plain->shown;
    kept.sharpSerial = sharp->ContentSerial();
    kept.shownSerial = kept.shown ? kept.shown->ContentSerial() : 0;
    if (kept == *v.plain) {
      m_Device->backgroundTextures[static_cast<size_t>(view)] = {sharp, kept.shown};
      return;
    }
  }
  v.plain.reset();
  if (sharp) {
    const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    v.sharp->BeginTarget(sharp, rgba, true, "zeTexObjRenderer::BackgroundComposite");
    // Composed as the outputs compose, inside the target pass that blends otherwise.
    m_Device->SetBlendMode(0);
    DrawLayers(display, c, 0, 2);
    m_Device->SetBlendMode(1);
    v.sharp->EndTarget(true);
  }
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
      m_Device->SetBlendMode(0);
      const int last = m_BlurFX->Render(v.blurred->width, v.blurred->height, sharp, v.blurred.get(), 0, 0);
      m_Device->SetBlendMode(1);
      m_BackgroundBlurPasses.fetch_add(1);
      if (zeTexture* blurred = v.blurred->GetTexture(last)) shown = blurred;
    }
  }
  m_Device->backgroundTextures[static_cast<size_t>(view)] = {base, shown};
  if (plain && base == sharp) {
    plain->sharp = sharp;
    plain->shown = shown;
    plain->sharpSerial = sharp->ContentSerial();
    plain->shownSerial = shown->ContentSerial();
    v.plain = plain;
  }
}
