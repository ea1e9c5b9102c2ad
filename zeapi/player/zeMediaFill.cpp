#include "zeapi/player/zeMediaFill.h"

#include <algorithm>
#include <mutex>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/RGBATargetDesc.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/player/zeMediaPlayer.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {
constexpr const char* kLabel = "zeMediaFill::CreateMaskBuffer";
}  // namespace

zeMediaFill::zeMediaFill(zeMediaFillBasePlayer* fillPlayer) : zeTexObj(fillPlayer->device), player(fillPlayer) {
  player->AddFillUser();
  blendMode = 2;
}

zeMediaFill::~zeMediaFill() {
  ReleaseGfxResources();
  player->RemoveFillUser();
}

int zeMediaFill::Create(int x, int y, int w, int h, float angle, zeTexScaleMode mode) {
  scaleMode = mode;
  posX = x;
  posY = y;
  rotation = angle;
  width = baseWidth = w;
  height = baseHeight = h;
  player->OutputSize(&m_TWidth, &m_THeight);
  mediaWidth = m_TWidth;
  mediaHeight = m_THeight;
  return 0;
}

bool zeMediaFill::HasAlpha() const { return player->GetUploadFormat().hasAlpha != 0; }

bool zeMediaFill::IsDynamic() const { return !player->IsStillImage(); }

bool zeMediaFill::NeedsGfxResourcesReleased() { return resourcesCreated || zeTexObj::NeedsGfxResourcesReleased(); }

void zeMediaFill::ReleaseGfxResources() {
  if (resourcesCreated) {
    delete maskTarget;
    maskTarget = nullptr;
    delete maskShader;
    maskShader = nullptr;
    delete downsampler;
    downsampler = nullptr;
    delete downsampleTarget;
    downsampleTarget = nullptr;
    lastMasked = {};
    resourcesCreated = false;
  }
  zeTexObj::ReleaseGfxResources();
}

void zeMediaFill::Init() {
  needsInit = 0;
  zeTexObj::Init();
  resourcesCreated = true;
}

void zeMediaFill::OnTransitionIn() {
  // Only the first fill starts the shared player; the player keeps that flag itself.
  player->OnTransitionIn();
}

void zeMediaFill::AdjustTextureSize() {
  if (srcRect) {
    m_TWidth = static_cast<int>(srcRect->right - srcRect->left);
    m_THeight = static_cast<int>(srcRect->bottom - srcRect->top);
  } else if (hasScaledSize) {
    m_TWidth = scaledWidth;
    m_THeight = scaledHeight;
  } else {
    m_TWidth = mediaWidth;
    m_THeight = mediaHeight;
  }
  if (nativeRotation == 90 || nativeRotation == 270) std::swap(m_TWidth, m_THeight);
}

void zeMediaFill::SetSrcRect(const zeRect<float>* rect) {
  zeTexObj::SetSrcRect(rect);
  AdjustTextureSize();
}

void zeMediaFill::RenderSetup(double time, long frame) {
  if (downsampleDirty) {
    downsampleDirty = false;
    float shownW = static_cast<float>(width), shownH = static_cast<float>(height);
    if (scaleMode == kScaleFree) {
      shownW = std::max(shownW, customScaleRect.right);
      shownH = std::max(shownH, customScaleRect.bottom);
    }
    if (shownW > 0 && shownH > 0 && m_TWidth > 0 && m_THeight > 0) {
      float r = std::min(static_cast<float>(m_TWidth) / shownW, static_cast<float>(m_THeight) / shownH);
      while (r > 2.0f) {
        m_TWidth /= 2;
        m_THeight /= 2;
        if (!downsampleTarget) {
          renderTextureDesc record = RGBATargetDesc(m_TWidth, m_THeight, 0, false);
          record.desc.sampleMode = 1;
          downsampleTarget = zeRenderTexture::Alloc(device, &record, kLabel, 0);
          if (!downsampleTarget) break;
          // Texture coordinates 0..1 over whichever level is the source: the effect's vertex stage
          // scales them by its input's size.
          downsampleTarget->normalizedCoords = true;
          downsampleTarget->BuildQuad(1, 1);
          downsampleActive = true;
          if (owner) downsampler = owner->LoadPrivateFX("Downsampler.bhgs");
          if (downsampler && downsampler->definition && !downsampler->definition->variables.empty())
            downsampler->definition->variables[0].value[0] = 1.0f;
        }
        downsampleTarget->AddTexture(m_TWidth, m_THeight);
        ++downsampleCount;
        r /= 2.0f;
      }
    }
    AdjustTextureSize();
  }
  player->RenderSetup(time, frame);
  zeTexObj::RenderSetup(time, frame);
}

void zeMediaFill::PreRender(double time, long frame) {
  player->PreRender(time, frame);
  baseTexture = player->OutputTexture();
  if (!baseTexture) return;
  if (downsampleActive && downsampleTarget) {
    if (player->IsStillImage()) downsampleActive = false;
    if (downsampler) {
      downsampler->Enable();
      downsampler->SetTime(0, 0);
      downsampler->SetRandom(0);
      downsampler->HandleTransition();
    }
    float c = 1.0f;
    zeTexture* source = baseTexture;
    const float clear[4] = {0, 0, 0, 0};
    for (int i = 0; i < downsampleCount && downsampler; ++i) {
      zeTexture* level = downsampleTarget->GetTexture(i);
      downsampler->Enable();
      downsampleTarget->BeginTargetIndex(i, clear, true, 0, "zeMediaFill::Downsample");
      downsampleTarget->SetViewport(0, 0, level->desc.width, level->desc.height);
      downsampler->SetPass(i);
      device->BindTexture(source, 0, textureShaderPath3);
      auto& variables = downsampler->definition->variables;
      ZE_ASSERT(variables.size() >= 2, "assumes downsampler has 2+ variables");
      if (!variables.empty()) variables[0].value[0] = 1.0f;
      if (variables.size() >= 2) variables[1].value[0] = c;
      downsampler->SetWindowSize(source->desc.width, source->desc.height);
      downsampler->UpdateVars();
      device->EnableDepthTest(false);
      device->EnableCulling(false);
      downsampler->PrepareToRender();
      downsampleTarget->DrawQuad();
      source->UnbindUnit(0);
      downsampleTarget->EndTarget(false);
      source = level;
      c /= 2.0f;
    }
  }
  if (downsampleTarget && downsampleCount > 0) baseTexture = downsampleTarget->GetTexture(downsampleCount - 1);
  std::lock_guard<zeCriticalSection> guard(objectLock);
  if (!maskTarget && maskValid) CreateMaskBuffer();
  if (maskTarget) {
    const bool masked = maskTexture && !scaleBlurEnabled;
    zeTexture* output = maskTarget->GetTexture(0);
    MaskedDraw now{baseTexture,
                   maskTexture,
                   baseTexture->ContentSerial(),
                   maskTexture ? maskTexture->ContentSerial() : 0,
                   output ? output->ContentSerial() : 0,
                   m_TWidth,
                   m_THeight,
                   masked};
    if (!output || !(now == lastMasked)) {
      const float clear[4] = {0, 0, 0, 0};
      maskTarget->BeginTargetIndex(0, clear, true, 0, "Input with mask");
      device->SetBlendMode(0);
      device->EnableCulling(false);
      device->BindTexture(baseTexture, 0, textureShaderPath3);
      if (masked) device->BindTexture(maskTexture, 1, textureShaderPath3);
      if (maskShader && maskShader->UseProgram(masked ? zeOutputShader::kCopyPlacedMask : zeOutputShader::kCopy, 0)) {
        maskTarget->SetViewport(0, 0, m_TWidth, m_THeight);
        maskTarget->DrawQuad();
      }
      if (masked) maskTexture->UnbindUnit(1);
      baseTexture->UnbindUnit(0);
      maskTarget->EndTarget(false);
      output = maskTarget->GetTexture(0);
      now.outputSerial = output ? output->ContentSerial() : 0;
      lastMasked = now;
      ++maskPasses;
    }
    baseTexture = output;
  }
  zeTexObj::PreRender(time, frame);
}

void zeMediaFill::CreateMaskBuffer() {
  if (!maskValid && customScaleRect.right == 0.0f) return;
  if (maskBuffer) ze::media::TakeMaskBuffer(*this, 1);
  int w = m_TWidth, h = m_THeight;
  if (srcRect && (nativeRotation == 90 || nativeRotation == 270)) std::swap(w, h);
  renderTextureDesc record = RGBATargetDesc(w, h, 2, false);
  record.desc.sampleMode = 1;
  maskTarget = zeRenderTexture::Alloc(device, &record, kLabel, 0);
  if (maskTarget) {
    // The picture covers the whole target in texels; the mask, the element's, is read where the picture lies
    // on the element.
    maskTarget->normalizedCoords = false;
    float picture[4] = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    zeBuildPlacedMaskQuad(*maskTarget, *this, picture);
  }
  maskShader = zeOutputShader::Alloc(device);
}
