#pragma once
// A texture of one device: the base of the back ends' textures.
#include <cstdint>
#include <string>

#include "zeapi/gfx/device/textureDesc.h"

class zeGfxDevice;

class zeTexture {
 public:
  explicit zeTexture(zeGfxDevice* owner) : device(owner) {}
  virtual ~zeTexture() = default;
  zeTexture(const zeTexture&) = delete;
  zeTexture& operator=(const zeTexture&) = delete;

  zeGfxDevice* device = nullptr;
  textureDesc desc;
  std::string name;
  int32_t countedIndex = -1;
  int64_t byteSize = 0;
  int32_t stamp = 0;
  double queuedTime = 0.0;
};
