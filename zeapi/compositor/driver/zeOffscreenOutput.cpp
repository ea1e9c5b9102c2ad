#include "zeapi/compositor/driver/zeOffscreenOutput.h"

#include "zeapi/gfx/device/zeTexture.h"

std::vector<uint8_t> zeTexturePictureRGBA(zeTexture* texture, int* width, int* height) {
  *width = *height = 0;
  if (!texture) return {};
  const int w = texture->desc.width, h = texture->desc.height;
  const uint8_t* bgra = texture->ReadLock();
  if (!bgra) return {};
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = bgra[i + 2], rgba[i + 1] = bgra[i + 1], rgba[i + 2] = bgra[i], rgba[i + 3] = bgra[i + 3];
  }
  texture->ReadUnlock();
  *width = w, *height = h;
  return rgba;
}
