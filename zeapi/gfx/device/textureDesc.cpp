#include "zeapi/gfx/device/textureDesc.h"

#include <ostream>
#include <sstream>

std::ostream& operator<<(std::ostream& out, const textureDesc& d) {
  out << std::dec << "textureDesc:"
      << "\n  width: " << d.width << "\n  pitch: " << d.pitch << "\n  height: " << d.height
      << "\n  size: " << d.size << "\n  hasAlpha: " << d.hasAlpha << "\n  plane: " << d.plane
      << "\n  base: " << static_cast<const void*>(d.base)
      << "\n  buffer: " << static_cast<const void*>(d.buffer) << std::dec
      << "\n  uploadFormat: " << d.uploadFormat << "\n  format: " << d.format << "\n  access: " << d.access
      << "\n  sampleMode: " << d.sampleMode << "\n  wrapMode: " << d.wrapMode
      << "\n  isYUV2: " << int(d.isYUV2) << "\n  canCache: " << int(d.canCache)
      << "\n  originOffsetX: " << d.originOffsetX << "\n  isShared: " << int(d.isShared)
      << "\n  isSharedNoMutex: " << int(d.isSharedNoMutex);
  return out;
}

std::string textureDesc::Dump() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

int32_t BytesPerPixel(int32_t format) {
  switch (format) {
    case texturePixelFormatR8:
      return 1;
    case texturePixelFormatR16:
    case texturePixelFormatR16F:
    case texturePixelFormatRG8:
      return 2;
    case texturePixelFormatRGB:
      return 3;
    case texturePixelFormatRGBA:
    case texturePixelFormatBGRA:
    case texturePixelFormatDepth32:
    case texturePixelFormatBGRASRGB:
    case texturePixelFormatRG16:
      return 4;
    case texturePixelFormatRGBA16:
      return 8;
    default:
      return 0;
  }
}
