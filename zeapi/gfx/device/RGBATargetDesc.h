#pragma once
// The record of `count` RGBA render targets of width x height, tightly pitched and never cached. A
// host's sides reach far past what a row's or a picture's bytes hold: those saturate, and the device
// cuts the sides to its limit when it makes the targets.
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/public/zeSaturate.h"

// The record's sides and their RGBA bytes.
inline void SetRGBASize(textureDesc& desc, int width, int height) {
  desc.width = width;
  desc.height = height;
  desc.pitch = zeSaturatedInt32(static_cast<double>(width) * 4);
  desc.size = zeSaturatedInt32(static_cast<double>(desc.pitch) * height);
}

inline renderTextureDesc RGBATargetDesc(int width, int height, int count = 1, bool flipped = false) {
  renderTextureDesc record;
  SetRGBASize(record.desc, width, height);
  record.desc.format = record.desc.uploadFormat = texturePixelFormatRGBA;
  record.desc.access = textureAccessRenderTarget;
  record.desc.canCache = 0;
  record.count = count;
  record.flipped = flipped;
  return record;
}
