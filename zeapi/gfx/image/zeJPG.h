#pragma once
// A JPEG still decoded for the GPU: the header (with a reduced decode size when the picture is
// larger than the caller needs), then the planes as TurboJPEG writes them, one 8-bit texture each,
// for the input shader to convert. CMYK, YCCK and RGB pictures become one BGRA texture. A plane
// starts black, so what a damaged file's decode does not reach is black, not the memory's.
#include <cstdint>
#include <string>

#include "zeapi/gfx/device/uploadProps.h"

class zeFile;
class zeGfxDevice;
class zeTexture;

class zeJPG {
 public:
  // Reads the whole file (which stays the caller's).
  zeJPG(zeGfxDevice* device, zeFile* file, int maxWidth, int maxHeight);
  virtual ~zeJPG();
  zeJPG(const zeJPG&) = delete;
  zeJPG& operator=(const zeJPG&) = delete;

  // The picture's size and the size it will be decoded at; false on a fatal header error.
  bool ReadHeader(int* width, int* height, int* outWidth, int* outHeight, bool allowScale);
  // After ReadHeader: decodes into the plane textures and describes them in props.
  bool DecodeBody(uploadProps* props);
  void BindPlanes();
  void UnbindPlanes();

  // The libjpeg decode into one interleaved buffer (the library's default 1 or 3 bytes per pixel, or
  // RGBA when asked); malloc'ed, null after a decoding error.
  static uint8_t* DecodeToInterleaved(const uint8_t* data, uint32_t size, int* width, int* height, int* rowBytes,
                                      bool rgba = false);

  // After ReadHeader or DecodeBody failed: why the file is refused outright, in libjpeg's words, where
  // libjpeg too gives up on it (a scan header cut short or naming a component the frame lacks, a
  // table missing): no decoder shows anything of such a file. Empty where libjpeg reads it to its
  // end or does not decode its kind of frame (lossless, 12-bit), and where TurboJPEG refused a
  // layout libjpeg reads (unusual sampling factors): FFmpeg's decoder may read those.
  std::string Refusal() const;

 private:
  // Creates plane texture `index`, locks it into planePointers and fills it with `fill`; false
  // without a texture.
  bool LockPlane(int index, int width, int height, int pitch, int32_t format, uint8_t fill);

 public:
  zeGfxDevice* device;
  uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  void* handle = nullptr;
  uint8_t* planePointers[4] = {};
  int planeStrides[4] = {};
  int subsampling = -1;
  int colorspace = -1;
  int paddedWidth = 0;
  int paddedHeight = 0;
  zeTexture* planeTextures[4] = {};
  int planeCount = 3;
  int maxWidth;
  int maxHeight;
  int outputWidth = 0;
  int outputHeight = 0;
};

namespace ze {
// Ink values as TurboJPEG and libjpeg give them (Adobe's inverted storage, four bytes a pixel)
// turned into opaque colour in place, in BGRA or RGBA order.
void InksToColour(uint8_t* pixels, int width, int height, int pitch, bool bgra);
}  // namespace ze
