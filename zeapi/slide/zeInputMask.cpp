#include "zeapi/slide/zeInputMask.h"

#include <cstdlib>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {
constexpr float kTransparent[4] = {0, 0, 0, 0};
}  // namespace

zeInputMask::~zeInputMask() {
  delete shader_;
  delete buffer_;
}

void zeInputMask::MakeMaskTexture(zeTexObj& object, const char* file, int line) {
  if (object.maskTexture || !object.maskBuffer || !object.device || object.maskWidth <= 0 || object.maskHeight <= 0)
    return;
  textureDesc desc;
  desc.width = object.maskWidth;
  desc.height = object.maskHeight;
  desc.pitch = object.maskWidth * 4;
  desc.size = desc.pitch * object.maskHeight;
  desc.base = static_cast<uint8_t*>(object.maskBufferRaw);
  desc.buffer = static_cast<uint8_t*>(object.maskBuffer);
  desc.uploadFormat = desc.format = texturePixelFormatRGBA;
  desc.access = textureAccessStream;
  desc.sampleMode = 0;
  desc.canCache = 1;
  object.maskTexture = object.device->CreateTexture(&desc, 0, file, line);
  if (!object.maskTexture) return;
  // The texture frees the pixels it was made from.
  object.maskBufferRaw = object.maskBuffer = nullptr;
  object.maskValid = true;
}

void zeInputMask::Build(zeTexObj& object, const char* name) {
  Release();
  if (!device_ || object.m_TWidth <= 0 || object.m_THeight <= 0) return;
  renderTextureDesc record = zeTexObjTargetRecord(object.m_TWidth, object.m_THeight, 1, false);
  buffer_ = zeRenderTexture::Alloc(device_, &record, name, 0);
  if (!buffer_) return;
  // The mask program samples rectangle textures in texels: the quad keeps texel coordinates.
  float rect[4] = {0, 0, static_cast<float>(object.m_TWidth), static_cast<float>(object.m_THeight)};
  if (object.srcRect) {
    rect[0] = object.srcRect->left, rect[1] = object.srcRect->top;
    rect[2] = object.srcRect->right, rect[3] = object.srcRect->bottom;
  }
  const int maskW = object.maskWidth > 0 ? object.maskWidth : object.m_TWidth;
  const int maskH = object.maskHeight > 0 ? object.maskHeight : object.m_THeight;
  buffer_->BuildPlacedQuad(rect, object.scaleMode, object.positionAlignment, object.m_TWidth, object.m_THeight,
                           object.nativeRotation, maskW, maskH, 0, nullptr, 0.0f);
  if (!shader_) shader_ = zeOutputShader::Alloc(device_);
}

zeTexture* zeInputMask::Apply(zeTexture* picture, zeTexture* mask, const zeTexture* previous) {
  if (!buffer_ || !picture) return picture;
  if (picture == previous && mask == lastMask_ && lastMasked_) return lastMasked_;
  if (buffer_->BeginTargetIndex(0, kTransparent, true, 0, "Input with mask")) {
    device_->SetBlendMode(0);
    device_->EnableCulling(false);
    device_->BindTexture(picture, 0, textureShaderPath3);
    device_->BindTexture(mask, 1, textureShaderPath3);
    if (shader_ && shader_->UseProgram(zeOutputShader::kCopyMask, 0)) buffer_->DrawQuad();
    buffer_->EndTarget(false);
    device_->UnbindTexture(picture, 0);
    device_->UnbindTexture(mask, 1);
    ++passes_;
  }
  lastSource_ = picture;
  lastMask_ = mask;
  lastMasked_ = buffer_->GetTexture(0);
  return lastMasked_;
}

void zeInputMask::Release() {
  delete buffer_;
  buffer_ = nullptr;
  lastSource_ = lastMask_ = lastMasked_ = nullptr;
}
