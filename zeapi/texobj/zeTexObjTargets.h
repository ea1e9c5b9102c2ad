#pragma once
// The record of the render textures a texture object makes for itself.
#include "zeapi/gfx/device/zeRenderTexture.h"

class zeTexObj;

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

// The quad of a mask pass into `buffer` (the picture's size) for the placed-mask program: the picture's
// texels `picture` (x0, y0, x1, y1) and the mask's own coordinates where the picture lies on the element,
// the mask being the element's. `picture` is divided in place with normalized coordinates.
void zeBuildPlacedMaskQuad(zeRenderTexture& buffer, const zeTexObj& object, float picture[4]);
