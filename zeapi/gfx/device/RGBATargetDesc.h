#pragma once
// The record of `count` RGBA render targets of width x height, tightly pitched and never cached.
#include "zeapi/gfx/device/zeRenderTexture.h"

inline renderTextureDesc RGBATargetDesc(int width, int height, int count = 1, bool flipped = false) {
  renderTextureDesc record;
  record.desc.width = width;
  record.desc.height = height;
  record.desc.pitch = width * 4;
  record.desc.size = record.desc.pitch * height;
  record.desc.format = record.desc.uploadFormat = texturePixelFormatRGBA;
  record.desc.access = textureAccessRenderTarget;
  record.desc.canCache = 0;
  record.count = count;
  record.flipped = flipped;
  return record;
}
