#pragma once
// A HEIF/AVIF still decoded by libheif into one RGBA texture, always at full size.
#include <cstdint>

#include "zeapi/gfx/device/uploadProps.h"

class zeFile;
class zeGfxDevice;
class zeTexture;

class zeHEIC {
 public:
  // Reads the whole file (which stays the caller's); the maxima are not used.
  zeHEIC(zeGfxDevice* device, zeFile* file, int maxWidth, int maxHeight);
  virtual ~zeHEIC();
  zeHEIC(const zeHEIC&) = delete;
  zeHEIC& operator=(const zeHEIC&) = delete;

  // True when libheif says the first 12 bytes are a file it supports or may support.
  static bool CheckFileType(const uint8_t* first12Bytes);
  bool DecodeBody(uploadProps* props, int* width, int* height, int* outWidth, int* outHeight);
  void BindPlanes();
  void UnbindPlanes();

  zeGfxDevice* device;
  uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  zeTexture* planeTextures[4] = {};
  int planeCount = 1;
};
