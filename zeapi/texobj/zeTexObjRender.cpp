// The per-frame steps of a texture object on the compositor's render thread.
#include <algorithm>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/gfx/shader/zeShader.h"
#include "zeapi/texobj/zeExternalTexture.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjDrawer.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {

constexpr float kTransparent[4] = {0, 0, 0, 0};
constexpr float kOpaqueBlack[4] = {0, 0, 0, 1};

// The entry's transition quad drawn by `program`.
void DrawTargetQuad(_targetTexture& entry, zeGfxDevice* device, const zeBHFX* program) {
  if (!entry.primitive) return;
  const bool exact = device && program && entry.texelExact && program->SamplesAtTarget();
  if (exact) device->SampleTexelExact(2);
  // The fallback mesh is a list whose first six vertices cover the target.
  if (entry.primitive->kind == kPrimitiveTriangleList)
    entry.primitive->DrawInstance(0, 6);
  else
    entry.primitive->Draw();
  if (exact) device->SampleTexelExact(0);
}

}  // namespace

void zeTexObj::BindClamped(zeTexture* texture, int unit) {
  if (!device) return;
  device->BindTexture(texture, unit, textureShaderPath3);
  // Pictures end at their edge: sampling past it must not fade into a transparent border.
  if (texture) texture->SetWrapMode(zeTextureWrapClamp);
}

void zeTexObj::RenderSetup(double time, long frame) {
  zeAudioObj::RenderSetup(time, frame);
  std::lock_guard<std::mutex> external(externalLock);
  DeleteRetiredPictures();
  if (!externalTexture) return;
  externalTexture->Render(time, frame);
  zeTexture* texture = externalTexture->GetTexture();
  if (UseMask()) {
    maskTexture = texture;
    maskValid = true;
  } else {
    baseTexture = texture;
  }
}

void zeTexObj::PreRender(double time, long) {
  ResizeIfNeeded();
  if (needsInit) Init();
  if (time == lastPreRenderTime) return;
  lastPreRenderTime = time;
  {
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    if (geometryDirty) {
      delete mainPrimitive;
      mainPrimitive = nullptr;
      geometryDirty = 0;
    }
  }
  bool anyFX;
  {
    std::lock_guard<zeCriticalSection> guard(fxLock);
    anyFX = !fxLists[0].empty() || !fxLists[1].empty() || !fxLists[2].empty();
  }
  if (!anyFX) {
    currentTexture = baseTexture;
  } else {
    {
      std::lock_guard<zeCriticalSection> guard(*transitionLock);
      RenderFX(baseTexture);
    }
    CleanupFX();
  }
  if ((scaleMode == 4 || scaleBlurEnabled) && currentTexture) {
    if (isChild) {
      const float x = scaleBlurRect[0], y = scaleBlurRect[1], w = scaleBlurRect[2], h = scaleBlurRect[3];
      const float W = static_cast<float>(width), H = static_cast<float>(height);
      const float d = (mediaFlipMode & 1) ? 2 * (H - h) : 0.0f;
      const zeRect<float> window{x / W, (d - y) / H, (x + w) / W, (d + h - y) / H};
      if (scaleBlurTargets.size() != 1) {
        for (size_t i = 1; i < scaleBlurTargets.size(); ++i) delete scaleBlurTargets[i].primitive;
        scaleBlurTargets.resize(1);
      }
      BuildScaleBlurTargetTexture(0, static_cast<int>(w), static_cast<int>(h), currentTexture->desc.width,
                                  currentTexture->desc.height, window);
      RenderScaleBlurTargetTextures(1, static_cast<int>(w), static_cast<int>(h));
      if (scaleBlurTargets[0].texture) currentTexture = scaleBlurTargets[0].texture;
      customScaleRect = {x, y, w, h};
    } else if (numTargetTextures > 0) {
      RenderScaleBlurTargetTextures(numTargetTextures, m_TWidth, m_THeight);
    }
  }
  if (snapshotLock.TryLock()) {
    if (snapshotState == kSnapshotRequested && RenderSnapshot()) {
      snapshotState = kSnapshotIdle;
      snapshotReady.Signal();
    }
    snapshotLock.Unlock();
  }
}

zeTexture* zeTexObj::PreviewTexture() {
  const uint64_t previewStamp = previewSourceStamp ? previewSourceStamp() : 0;
  if (previewTarget && createPreview && currentTexture &&
      (previewStamp == 0 || previewStamp != previewDrawnStamp || currentTexture != previewDrawnSource)) {
    bool drawn = false;
    // The preview program comes with the outputs; without one the buffer stays cleared.
    if (previewTarget->BeginTargetIndex(0, kOpaqueBlack, true, 0, "Input with mask")) {
      if (bindPreviewProgram && device) {
        device->EnableCulling(false);
        device->EnableDepthTest(false);
        BindClamped(currentTexture, 0);
        if (bindPreviewProgram()) {
          previewTarget->DrawQuad();
          drawn = true;
        }
      }
      previewTarget->EndTarget(true);
    }
    currentTexture->Unbind(device, 0, 0);
    previewDrawnStamp = drawn ? previewStamp : 0;
    previewDrawnSource = currentTexture;
    previewTexture = previewTarget->GetTexture(0);
  }
  return previewTexture;
}

void zeTexObj::Init() {
  InitTextures();
  needsInit = 0;
  if (pendingPartner) {
    partner = pendingPartner;
    partner->abTransition = abTransition;
    if (m_TransIn) partner->m_TransOut = m_TransIn->ReleaseAndClone(partner->m_TransOut);
    partner->transitionState = kTransitionOutRequested;
    pendingPartner = nullptr;
    for (size_t i = 0; i < targetTextures.size(); ++i) {
      if (i < partner->targetTextures.size())
        partner->BuildTXVerts(static_cast<int>(i), &partner->targetTextures[i], false);
      BuildTXVerts(static_cast<int>(i), &targetTextures[i], false);
    }
  } else {
    for (size_t i = 0; i < targetTextures.size(); ++i)
      BuildTXVerts(static_cast<int>(i), &targetTextures[i], false);
  }
  if (createPreview && device) {
    delete previewTarget;
    previewTarget = nullptr;
    renderTextureDesc record =
        zeTexObjTargetRecord(std::max(m_TWidth / 2, 1), std::max(m_THeight / 2, 1), 2, false);
    previewTarget = zeRenderTexture::Alloc(device, &record, "zeTexObj::PreviewBuffer", 0);
    previewDrawnStamp = 0;
    if (previewTarget) previewTarget->BuildQuad(previewTarget->width, previewTarget->height);
  }
}

void zeTexObj::RenderFX(zeTexture* source) {
  if (!source || !device) return;
  std::lock_guard<zeCriticalSection> guard(fxLock);
  const int w = source->desc.width, h = source->desc.height;
  if (!fxBuffer || fxBuffer->width != w || fxBuffer->height != h) {
    delete fxBuffer;
    renderTextureDesc record = zeTexObjTargetRecord(w, h, 2, true);
    fxBuffer = zeRenderTexture::Alloc(device, &record, "zeTexObj::FXBuffer", 0);
    if (!fxBuffer) return;
    fxBuffer->normalizedCoords = true;
    fxBuffer->BuildQuad(w, h);
  }
  device->EnableCulling(false);
  device->SetBlendMode(0);
  int o = fxPingPong, count = 0, written = -1;
  zeTexture* texture = source;
  for (auto& list : fxLists) {
    for (zeBHFX* fx : list) {
      if (!fx) continue;
      fx->useMask = maskValid ? 1 : 0;
      fx->SetMask(maskTexture);
      fx->LoadShader(false, maskValid, blendMode == 2 && premultipliedAlpha, false);
      fx->Enable();
      fx->SetTime(timeSinceIn, renderTime);
      fx->SetRandom(randomValue);
      fx->HandleTransition();
      if (fx->TransitionState() > 5) continue;
      fx->UpdateVars();
      written = fx->Render(w, h, texture, fxBuffer, o, count);
      texture = fxBuffer->GetTexture(written);
      // The next effect writes the other half, whatever half a multi-pass effect ended in.
      o = written ^ 1;
      ++count;
    }
  }
  if (written >= 0)
    currentTexture = fxBuffer->GetTexture(written);
  else if (!currentTexture)
    currentTexture = source;
  fxPingPong = o;
}

bool zeTexObj::RenderTexture(zeTexture* texture, double time) {
  timeSinceIn = static_cast<float>(time - inStart);
  renderTime = static_cast<float>(time);
  {
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    if (geometryDirty) {
      delete mainPrimitive;
      mainPrimitive = nullptr;
      geometryDirty = 0;
      BuildVerts();
    }
  }
  if (device) device->BindTexture(texture, 0, textureShaderPath3);
  currentTexture = texture;
  if (drawnByPartner) return false;
  const int r = HandleTransition(time);
  if (device) device->EnableCulling(true);
  if (r != 0) return false;
  if (currentTransition) {
    for (zeBHFX* fx : {currentTransition, transitionClone}) {
      if (!fx) continue;
      fx->UpdateProjectionMatrix(matrix);
      if (backgroundRowsFrom > 0) {
        // The composite's row for this buffer row counted from the top.
        fx->SetUVScale(uvScaleX, -uvScaleY);
        fx->SetUVOffset(uvOffsetX, uvOffsetY + uvScaleY * static_cast<float>(backgroundRowsFrom));
      } else {
        fx->SetUVScale(uvScaleX, uvScaleY);
        fx->SetUVOffset(uvOffsetX, uvOffsetY);
      }
      fx->SetWindowSize(baseWidth, baseHeight);
    }
    currentTransition->UpdateTransitionVars();
    currentTransition->UpdateVars();
  }
  return true;
}

void zeTexObj::Render(double time, long frame) {
  timeSinceIn = static_cast<float>(time - inStart);
  renderTime = static_cast<float>(time);
  if (!renderThroughTargets) {
    HandleTransition(time);
    if (device) device->EnableCulling(false);
    return;
  }
  lastRenderTime = time;
  frameNumber = static_cast<uint32_t>(frame);
  if (!mainPrimitive) {
    BuildVerts();
    if (currentTransition) currentTransition->UpdateProjectionMatrix(matrix);
  }
  const bool draw = RenderTexture(currentTexture, time);
  if (!device) return;
  if (draw && mainPrimitive && currentTransition) {
    BindClamped(currentTexture, 0);
    device->SetBlendMode(blendMode);
    device->EnableCulling(true);
    device->EnableDepthTest(transitionUsesDepth != 0);
    currentTransition->Enable();
    currentTransition->PrepareToRender();
    mainPrimitive->Draw();
  } else {
    device->SetBlendMode(blendMode);
  }
  device->UnbindTexture(currentTexture, 0);
  device->EnableCulling(false);
  device->EnableDepthTest(false);
}

void zeTexObj::RenderForTargets(double time, long frame, bool clear, bool passOnly, zeTexObjDrawer& drawer) {
  timeSinceIn = static_cast<float>(time - inStart);
  renderTime = static_cast<float>(time);
  if (renderThroughTargets) {
    lastRenderTime = time;
    drawnTexture = currentTexture;
    frameNumber = static_cast<uint32_t>(frame);
    RenderTargetTextures(time, clear, passOnly, drawer);
    return;
  }
  if (pendingPartner) {
    partner = pendingPartner;
    partner->abTransition = abTransition;
    if (m_TransIn) partner->m_TransOut = m_TransIn->ReleaseAndClone(partner->m_TransOut);
    partner->transitionState = kTransitionOutRequested;
    pendingPartner = nullptr;
  }
  if (partner) partner->HandleTransition(time);
  HandleTransition(time);
  if (device) device->EnableCulling(false);
}

zeTexture* zeTexObj::GetBaseTextureForTarget(int i) {
  if (scaleMode == 4 && i >= 0 && i < static_cast<int>(scaleBlurTargets.size()))
    return scaleBlurTargets[static_cast<size_t>(i)].texture;
  return currentTexture;
}

void zeTexObj::PrepareTransitionForTarget(zeBHFX* transition, const _targetTexture& entry,
                                          const zeTexObj& values) {
  transition->Enable();
  transition->SetUVScale(values.uvScaleX, values.uvScaleY);
  transition->SetUVOffset(values.uvOffsetX, values.uvOffsetY);
  transition->SetWindowSize(entry.windowWidth, entry.windowHeight);
  transition->UpdateTransitionVars();
  transition->UpdateVars();
  transition->UpdateProjectionMatrix(entry.matrix);
}

void zeTexObj::RenderTargetTextures(double time, bool clear, bool passOnly, zeTexObjDrawer& drawer) {
  if (!device) return;
  for (_targetTexture& entry : targetTextures) {
    if (!entry.primitive) BuildVertsForTarget(&entry);
  }
  // The replacing object's A/B pass reads these targets as the outgoing picture: without a redraw it
  // would dissolve from the last frame drawn before the hand-over.
  if (drawnByPartner) DrawTargetsForPartner(clear, drawer);
  if (drawnByPartner || HandleTransition(time) != 0) return;
  {
    std::lock_guard<zeCriticalSection> guard(targetLock);
    if (rebuildTransitionVerts) {
      rebuildTransitionVerts = false;
      for (size_t i = 0; i < targetTextures.size(); ++i)
        BuildTXVerts(static_cast<int>(i), &targetTextures[i], true);
    }
    if (!premultipliedAlpha) blendMode = abTransition ? 0 : 2;
    device->SetBlendMode(0);
    auto clearFor = [&](const _targetTexture& entry) {
      return owner ? drawer.ShouldClearTarget(layer, entry.props) : clear;
    };
    auto draw = [&](_targetTexture& entry, const zeBHFX* program) { DrawTargetQuad(entry, device, program); };
    if (partner && partner->transitionState <= kTransitionOut) {
      partner->drawnByPartner = 1;
      partner->RenderSetup(time, 0);
      partner->PreRender(time, 0);
      partner->Flatten(time, 0, 0);
      partner->RenderForTargets(time, 0, clear, false, drawer);
      partner->HandleTransition(time);
      device->SetBlendMode(0);
      for (size_t i = 0; i < targetTextures.size(); ++i) {
        _targetTexture& entry = targetTextures[i];
        zeTexture* source = GetBaseTextureForTarget(static_cast<int>(i));
        if (!entry.target) continue;
        if (!entry.target->BeginTargetIndex(0, kTransparent, clearFor(entry), 0,
                                            "ObjectTransition - target AB"))
          continue;
        device->EnableDepthTest(transitionUsesDepth != 0);
        device->EnableCulling(true);
        _targetTexture* theirs = i < partner->targetTextures.size() ? &partner->targetTextures[i] : nullptr;
        if (abTransition) {
          if (theirs) BindClamped(theirs->texture, 1);
          if (entry.mask) device->BindTexture(entry.mask, 2, textureShaderPath3);
        } else if (theirs) {
          zeBHFX* out = entry.mask ? partner->transitionClone : partner->m_TransOut;
          if (out) {
            PrepareTransitionForTarget(out, *theirs, *partner);
            BindClamped(theirs->texture, 0);
            out->PrepareToRender();
            draw(*theirs, out);
          }
          device->SetBlendMode(blendMode);
        }
        zeTexture* picture = (entry.mask && !entry.active) ? blankTexture : source;
        BindClamped(picture, 0);
        zeBHFX* mine = entry.mask ? transitionClone : currentTransition;
        if (mine) {
          PrepareTransitionForTarget(mine, entry, *this);
          mine->PrepareToRender();
          draw(entry, mine);
        }
        // Drawn from on this thread in this frame: no fence or flush of its own.
        entry.target->EndTarget(false);
        entry.texture = entry.target->GetTexture(0);
        device->SetBlendMode(0);
      }
    } else {
      const bool continuousIn = m_TransIn && m_TransIn->motionEnabled != 0;
      for (size_t i = 0; i < targetTextures.size(); ++i) {
        _targetTexture& entry = targetTextures[i];
        zeTexture* source = GetBaseTextureForTarget(static_cast<int>(i));
        zeTexture* picture = entry.active ? source : blankTexture;
        bool begun = false;
        const zeBHFX* drawnWith = nullptr;
        if ((transitionState != kTransitionShown || continuousIn) && entry.target) {
          begun = entry.target->BeginTargetIndex(0, kTransparent, clearFor(entry), 0,
                                                 "ObjectTransition - target alone");
          if (begun) {
            device->EnableCulling(true);
            device->EnableDepthTest(transitionUsesDepth != 0);
            if (abTransition) BindClamped(transitionState > kTransitionIn ? source : blankTexture, 1);
            if (!entry.active || (transitionState > kTransitionShown && abTransition)) picture = blankTexture;
            BindClamped(picture, 0);
            if (entry.mask) device->BindTexture(entry.mask, 2, textureShaderPath3);
            zeBHFX* mine = entry.mask ? transitionClone : currentTransition;
            if (mine) {
              PrepareTransitionForTarget(mine, entry, *this);
              device->SetBlendMode(blendMode);
              mine->PrepareToRender();
              drawnWith = mine;
            }
          }
        } else if (entry.mask && entry.target) {
          begun = entry.target->BeginTargetIndex(0, kTransparent, clearFor(entry), 0,
                                                 "ObjectTransition - single mask");
          if (begun) {
            device->EnableCulling(true);
            device->BindTexture(entry.mask, 2, textureShaderPath3);
            BindClamped(picture, 0);
            if (transitionClone) {
              PrepareTransitionForTarget(transitionClone, entry, *this);
              device->SetBlendMode(blendMode);
              transitionClone->PrepareToRender();
              drawnWith = transitionClone;
            }
          }
        } else if (passOnly) {
          entry.texture = picture;
          if (currentTransition) currentTransition->SetWindowSize(baseWidth, baseHeight);
        } else if (entry.target) {
          begun = entry.target->BeginTargetIndex(0, kTransparent, clearFor(entry), 0,
                                                 "ObjectTransition - single");
          if (begun && currentTransition) {
            PrepareTransitionForTarget(currentTransition, entry, *this);
            device->SetBlendMode(blendMode);
            BindClamped(picture, 0);
            currentTransition->PrepareToRender();
            drawnWith = currentTransition;
          }
        }
        if (begun) {
          draw(entry, drawnWith);
          entry.target->EndTarget(false);
          entry.texture = entry.target->GetTexture(0);
        }
      }
    }
  }
  device->EnableCulling(false);
  device->EnableDepthTest(false);
  for (int unit = 0; unit < 3; ++unit) device->UnbindTexture(nullptr, unit);
}

void zeTexObj::DrawTargetsForPartner(bool clear, zeTexObjDrawer& drawer) {
  if (!m_NoTrans) return;
  const bool preMultiplied = blendMode == 2 && premultipliedAlpha;
  // The values of the shown state (stage 1, halfway eased, full strength).
  auto shown = [&](zeBHFX* fx, bool masked) {
    fx->LoadShader(false, masked, preMultiplied, isChild);
    fx->SetTransitionVars(1, 0.5f, 0.5f, 1.0f, opacity, isChild ? -1.0f : 1.0f);
  };
  shown(m_NoTrans, false);
  {
    std::lock_guard<zeCriticalSection> guard(targetLock);
    for (size_t i = 0; i < targetTextures.size(); ++i) {
      _targetTexture& entry = targetTextures[i];
      if (!entry.target || !entry.primitive) continue;
      zeBHFX* program = m_NoTrans;
      if (entry.mask) {
        if (!noTransMasked) {
          noTransMasked = m_NoTrans->ReleaseAndClone(nullptr);
          if (!noTransMasked) continue;
          noTransMasked->SetSubFX(m_NoTrans->subFX);
        }
        shown(noTransMasked, true);
        program = noTransMasked;
      }
      // Asked on every frame: the layer's first draw into a target clears it, drawn or not.
      const bool clearIt = owner ? drawer.ShouldClearTarget(layer, entry.props) : clear;
      zeTexture* drawn = entry.target->GetTexture(0);
      if (!drawn) continue;
      zeTexture* picture = entry.active ? GetBaseTextureForTarget(static_cast<int>(i)) : blankTexture;
      PrepareTransitionForTarget(program, entry, *this);
      // Serials are read before the draw binds anything: a change made meanwhile shows next frame.
      PartnerDraw now{drawn->ContentSerial(),
                      picture ? picture->ContentSerial() : 0,
                      entry.mask ? entry.mask->ContentSerial() : 0,
                      entry.primitive->ContentSerial(),
                      {}};
      now.values.reserve(64);
      program->AppendShaderValues(now.values);
      now.values.insert(now.values.end(), {static_cast<float>(blendMode), entry.mask ? 1.0f : 0.0f,
                                           preMultiplied ? 1.0f : 0.0f, isChild ? 1.0f : 0.0f});
      if (partnerDraws.size() < targetTextures.size()) partnerDraws.resize(targetTextures.size());
      PartnerDraw& last = partnerDraws[i];
      if (clearIt && !program->DrawsAnewEachTime() && now == last) {
        entry.texture = drawn;
        continue;
      }
      if (!entry.target->BeginTargetIndex(0, kTransparent, clearIt, 0, "ObjectTransition - outgoing"))
        continue;
      device->EnableCulling(true);
      BindClamped(picture, 0);
      // With a background sub-effect its pair holds units 1 and 2.
      if (entry.mask) device->BindTexture(entry.mask, program->subFX ? 3 : 2, textureShaderPath3);
      program->Enable();
      device->SetBlendMode(blendMode);
      program->PrepareToRender();
      DrawTargetQuad(entry, device, program);
      entry.target->EndTarget(false);
      entry.texture = entry.target->GetTexture(0);
      device->SetBlendMode(0);
      // Only a cleared target holds nothing but this draw.
      now.target = clearIt ? drawn->ContentSerial() : 0;
      last = std::move(now);
    }
  }
  device->EnableCulling(false);
  for (int unit : {0, 2, 3}) device->UnbindTexture(nullptr, unit);
}

int zeTexObj::BindTextureForTarget(targetFan* fan) {
  if (!fan || fan->targetIndex < 0 || fan->targetIndex >= static_cast<int>(targetTextures.size())) return -1;
  const size_t i = static_cast<size_t>(fan->targetIndex);
  zeTexture* texture = targetTextures[i].texture;
  if (!texture) return -1;
  if (i < std::size(boundTargetTextures)) boundTargetTextures[i] = texture;
  if (device) device->BindTexture(texture, 0, textureShaderPath3);
  return texture != currentTexture ? 1 : 0;
}

bool zeTexObj::RenderTargets(int row, long frame, zeTexObjDrawer& drawer) {
  if (!owner || !renderThroughTargets || needsInit || transitionState == kTransitionFinished ||
      !currentTexture)
    return false;
  if (row < 0 || row >= kRows) return false;
  frameNumber = static_cast<uint32_t>(frame);
  if (fansDirty[row]) BuildTargetsForDisplay(row);
  for (int f = 0; f < mainFanCount[row]; ++f) {
    targetFan* fan = &mainFans[row][f];
    const int flag = BindTextureForTarget(fan);
    if (flag >= 0)
      drawer.DrawTargetFan(fan, row, flag, blendMode,
                           targetTextures[static_cast<size_t>(fan->targetIndex)].texture);
    if (device) device->UnbindTexture(currentTexture, 0);
  }
  for (size_t i = 0; i < targetTextures.size() && i < std::size(boundTargetTextures); ++i)
    boundTargetTextures[i] = targetTextures[i].texture;
  return true;
}

void zeTexObj::RenderPreviewTargets(int row, zeTexObjDrawer& drawer) {
  if (!owner || !renderThroughTargets || transitionState == kTransitionFinished) return;
  if (row < 0 || row >= kRows) return;
  if (fansDirty[row]) BuildTargetsForDisplay(row);
  for (int f = 0; f < previewFanCount[row]; ++f) {
    targetFan* fan = &previewFans[row][f];
    const int flag = BindTextureForTarget(fan);
    if (drawer.SetTargetShader(fan, row, flag, 1) && fan->primitive) fan->primitive->Draw();
  }
}

void zeTexObj::CalculateBackgroundFXScale(float w, float h, int flag) {
  if (!backgroundFX) return;
  uvScaleX = uvScaleY = 1.0f;
  backgroundFX->backgroundIndex = flag;
  const float bw = static_cast<float>(baseWidth), bh = static_cast<float>(baseHeight);
  const float hFit = bh * w / bw;
  if (h >= hFit) {
    uvScaleY = hFit / h;
    uvOffsetX = 0.0f;
    uvOffsetY = (h - hFit) / 2;
  } else {
    const float wFit = bw * h / bh;
    uvScaleX = wFit / w;
    uvOffsetX = (w - wFit) / 2;
    uvOffsetY = 0.0f;
  }
  if (device && device->UsesNormalizedTexCoords()) {
    uvOffsetX /= w, uvOffsetY /= h;
    uvScaleX /= bw, uvScaleY /= bh;
  } else {
    uvScaleX *= w / bw, uvScaleY *= h / bh;
  }
}

void zeTexObj::UpdateBlur(int w, int h) {
  if (!owner || !device) return;
  if (!blurHelper) {
    blurHelper = owner->LoadPrivateFX("BlurHelper.bhgs");
    if (blurHelper && blurHelper->definition && !blurHelper->definition->variables.empty())
      blurHelper->definition->variables[0].value[0] = 1.0f;
  }
  if (!scaleBlurShader) {
    scaleBlurShader = zeShader::Alloc(device, "scaleBlur", 0);
    if (scaleBlurShader) {
      zeDefineList defines;
      if (premultipliedAlpha && blendMode == 2) defines.Add("PRE_MULT");
      if (maskTexture || maskBuffer) defines.Add("USE_MASK");
      if (scaleBlurShader->Load("scaleBlur", 0, false, zePrimitive::kVertexPosTex3, &defines) != 0) {
        delete scaleBlurShader;
        scaleBlurShader = nullptr;
      }
    }
  }
  const int tw = std::max(w / 4, 1), th = std::max(h / 4, 1);
  if (scaleBlurTarget && scaleBlurTarget->width == tw && scaleBlurTarget->height == th && !IsDynamic())
    return;
  if (!scaleBlurTarget || scaleBlurTarget->width != tw || scaleBlurTarget->height != th) {
    delete scaleBlurTarget;
    renderTextureDesc record = zeTexObjTargetRecord(tw, th, 2, true);
    scaleBlurTarget = zeRenderTexture::Alloc(device, &record, "ScaleBlurBackground", 0);
    if (!scaleBlurTarget) return;
    scaleBlurTarget->normalizedCoords = true;
    scaleBlurTarget->BuildQuad(tw, th);
  }
  if (!blurHelper || !currentTexture) return;
  blurHelper->Enable();
  blurHelper->SetTime(0, 0);
  blurHelper->SetRandom(0);
  blurHelper->HandleTransition();
  if (blurHelper->definition && !blurHelper->definition->variables.empty())
    blurHelper->definition->variables[0].value[0] = 1.0f;
  blurHelper->UpdateVars();
  device->EnableCulling(false);
  device->SetBlendMode(0);
  blurHelper->Render(tw, th, currentTexture, scaleBlurTarget, 0, 0);
}

void zeTexObj::BuildScaleBlurTargetTexture(int i, int w, int h, int texW, int texH, zeRect<float> rect) {
  if (i < 0 || i >= static_cast<int>(scaleBlurTargets.size()) || !device || w <= 0 || h <= 0) return;
  _targetTexture& entry = scaleBlurTargets[static_cast<size_t>(i)];
  const bool fits = entry.target && entry.width == w && entry.height == h && entry.txWidth == texW &&
                    entry.txHeight == texH;
  if (!fits) {
    entry.target.reset();
    renderTextureDesc record = zeTexObjTargetRecord(w, h, 1, false);
    entry.target.reset(zeRenderTexture::Alloc(device, &record, "zeTexObj::BuildScaleBlurTargetTexture", 0));
    entry.width = entry.windowWidth = w;
    entry.height = entry.windowHeight = h;
    entry.txWidth = texW;
    entry.txHeight = texH;
  }
  const float ys = device->GetYAxisSign();
  float X0 = -1, X1 = 1, Y0 = -ys, Y1 = ys;
  if (scaleBlurFlipMode == 2 || scaleBlurFlipMode == 3) std::swap(X0, X1);
  if (scaleBlurFlipMode == 1 || scaleBlurFlipMode == 3) std::swap(Y0, Y1);
  if (elementFlipMode == 2 || elementFlipMode == 3) std::swap(rect.left, rect.right);
  if (elementFlipMode == 0 || elementFlipMode == 2) std::swap(rect.top, rect.bottom);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float tw = static_cast<float>(texW), th = static_cast<float>(texH);
  float fill[4] = {0, 0, 0, 0}, fit[4] = {0, 0, 0, 0};  // lo u, lo v, hi u, hi v
  if (positionAlignment >= 0 && positionAlignment <= 8) {
    const int column = positionAlignment % 3, row = positionAlignment / 3;
    for (int k = 0; k < 2; ++k) {
      const float m = k == 0 ? std::max(fw / tw, fh / th) : std::min(fw / tw, fh / th);
      const float vw = tw * (fw / tw) / m, vh = th * (fh / th) / m;
      float* out = k == 0 ? fill : fit;
      const float u0 = column == 0 ? 0 : (column == 1 ? (tw - vw) / 2 : tw - vw);
      const float v0 = row == 0 ? 0 : (row == 1 ? (th - vh) / 2 : th - vh);
      out[0] = u0 / tw, out[1] = v0 / th, out[2] = (u0 + vw) / tw, out[3] = (v0 + vh) / th;
    }
  }
  const float vertices[4][9] = {
      {X0, Y0, zOffset, fill[0], fill[1], rect.left, rect.top, fit[0], fit[1]},
      {X1, Y0, zOffset, fill[2], fill[1], rect.right, rect.top, fit[2], fit[1]},
      {X0, Y1, zOffset, fill[0], fill[3], rect.left, rect.bottom, fit[0], fit[3]},
      {X1, Y1, zOffset, fill[2], fill[3], rect.right, rect.bottom, fit[2], fit[3]},
  };
  delete entry.primitive;
  entry.primitive =
      zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "zeTexObj::BuildScaleBlurTargetTexture", 0);
  if (entry.primitive)
    entry.primitive->Create("", zePrimitive::kVertexPosTex3, const_cast<float*>(&vertices[0][0]), 4, 1,
                            nullptr);
}

void zeTexObj::RenderScaleBlurTargetTextures(int n, int w, int h) {
  UpdateBlur(w, h);
  if (!device) return;
  zeTexture* blurred = scaleBlurTarget ? scaleBlurTarget->GetTexture(0) : nullptr;
  for (int i = 0; i < n && i < static_cast<int>(scaleBlurTargets.size()); ++i) {
    _targetTexture& entry = scaleBlurTargets[static_cast<size_t>(i)];
    if (!entry.target ||
        !entry.target->BeginTargetIndex(0, kTransparent, true, 0, "RenderScaleBlurTargetTexture"))
      continue;
    device->EnableCulling(false);
    device->EnableDepthTest(false);
    // Rectangle textures cannot repeat: the blurred copy clamps to its edge like the picture.
    BindClamped(blurred, 0);
    BindClamped(currentTexture, 1);
    if (maskTexture) device->BindTexture(maskTexture, 2, textureShaderPath3);
    if (scaleBlurShader) {
      const float vars[4] = {HasAlpha() ? 0.0f : 1.0f, 0, 0, 0};
      scaleBlurShader->SetVars(vars, sizeof(vars));
      scaleBlurShader->Bind();
    }
    if (entry.primitive) entry.primitive->Draw();
    entry.target->EndTarget(true);
    entry.texture = entry.target->GetTexture(0);
  }
}

void zeTexObjDrawer::DrawTargetFan(targetFan* fan, int row, int textureFlag, int blendMode, zeTexture*) {
  if (SetTargetShader(fan, row, textureFlag, blendMode) && fan->primitive) fan->primitive->Draw();
}

zeDirectDrawer& zeDirectDrawer::Instance() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static zeDirectDrawer& drawer = *new zeDirectDrawer;
  return drawer;
}
