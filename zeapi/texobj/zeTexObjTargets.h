#pragma once
// The record of the render textures a texture object makes for itself.
#include "zeapi/gfx/device/zeRenderTexture.h"

inline renderTextureDesc zeTexObjTargetRecord(int w, int h, int count, bool depth,
                                              int32_t format = texturePixelFormatRGBA,
                                              int32_t access = textureAccessRenderTarget) {
  renderTextureDesc record;
  record.desc.width = w;
  record.desc.height = h;
  record.desc.pitch = 4 * w;
  record.desc.size = record.desc.pitch * h;
  record.desc.uploadFormat = record.desc.format = format;
  record.desc.access = access;
  record.desc.sampleMode = 1;
  record.desc.canCache = 0;
  record.count = count;
  record.hasDepth = depth;
  return record;
}
