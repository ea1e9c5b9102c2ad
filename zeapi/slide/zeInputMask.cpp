#include "zeapi/slide/zeInputMask.h"

#include <cstdlib>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {
constexpr float kMaskTransparent[4] = {0, 0, 0, 0};
}  // namespace

zeInputMask::~zeInputMask() {
  delete shader;
  delete buffer;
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
  if (!device || object.m_TWidth <= 0 || object.m_THeight <= 0) return;
  renderTextureDesc record = zeTexObjTargetRecord(object.m_TWidth, object.m_THeight, 1, false);
  buffer = zeRenderTexture::Alloc(device, &record, name, 0);
  if (!buffer) return;
  // The mask program samples rectangle textures in texels: the quad keeps texel coordinates.
  float rect[4] = {0, 0, static_cast<float>(object.m_TWidth), static_cast<float>(object.m_THeight)};
  if (object.srcRect) {
    rect[0] = object.srcRect->left, rect[1] = object.srcRect->top;
    rect[2] = object.srcRect->right, rect[3] = object.srcRect->bottom;
  }
  zeBuildPlacedMaskQuad(*buffer, object, rect);
  if (!shader) shader = zeOutputShader::Alloc(device);
}

zeTexture* zeInputMask::Apply(zeTexture* picture, zeTexture* mask, const zeTexture* previous) {
  if (!buffer || !picture) return picture;
  if (picture == previous && mask == lastMask && lastMasked) return lastMasked;
  if (buffer->BeginTargetIndex(0, kMaskTransparent, true, 0, "Input with mask")) {
    device->SetBlendMode(0);
    device->EnableCulling(false);
    device->BindTexture(picture, 0, textureShaderPath3);
    device->BindTexture(mask, 1, textureShaderPath3);
    if (shader && shader->UseProgram(zeOutputShader::kCopyPlacedMask, 0)) buffer->DrawQuad();
    buffer->EndTarget(false);
    device->UnbindTexture(picture, 0);
    device->UnbindTexture(mask, 1);
    ++passes;
  }
  lastSource = picture;
  lastMask = mask;
  lastMasked = buffer->GetTexture(0);
  return lastMasked;
}

void zeInputMask::Release() {
  delete buffer;
  buffer = nullptr;
  lastSource = lastMask = lastMasked = nullptr;
}
