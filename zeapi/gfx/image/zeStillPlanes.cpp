#include "zeapi/gfx/image/zeStillPlanes.h"

#include <cstdlib>

#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/device/uploadProps.h"

namespace ze {

uint8_t* ReadWholeFile(zeFile* file, uint32_t* size) {
  *size = 0;
  const size_t length = file ? file->GetLength(false) : 0;
  if (length == 0 || length > 0xFFFFFFFFu) return nullptr;
  auto* data = static_cast<uint8_t*>(std::malloc(length));
  if (data) *size = static_cast<uint32_t>(file->Read(data, length));
  return data;
}

void BindPlanes(zeGfxDevice* device, zeTexture* const* planes, int count) {
  for (int i = 0; i < count; ++i) device->BindTexture(planes[i], i, textureShaderPath3);
}

void UnbindPlanes(zeTexture* const* planes, int count) {
  for (int i = 0; i < count; ++i)
    if (planes[i]) planes[i]->UnbindUnit(i);
}

void DescribeOneRGBPlane(uploadProps* props, int32_t formatCode) {
  props->planeCount = 1;
  props->formatKind = kUploadKindRGB;
  props->formatCode = formatCode;
  props->chromaWidthScale = props->chromaHeightScale = 1.0f;
  props->bytesPerSample = 4;
}

}  // namespace ze
