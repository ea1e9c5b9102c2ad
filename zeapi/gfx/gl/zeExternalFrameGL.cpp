#include "zeapi/gfx/gl/zeExternalFrameGL.h"

#include <epoxy/gl.h>

bool UploadExternalFrame(zeTextureGL& texture, const zeExternalFrame& frame) {
  const textureDesc& desc = texture.desc;
  if (!frame.pixels || frame.width != desc.width || frame.height != desc.height || frame.width <= 0 ||
      frame.height <= 0 || frame.stride < frame.width * 4 || frame.stride % 4 != 0)
    return false;
  if (desc.uploadFormat != texturePixelFormatBGRA) return false;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_RECTANGLE, texture.GetName());
  texture.Upload(frame.pixels, frame.width, frame.height, frame.stride);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  return true;
}
