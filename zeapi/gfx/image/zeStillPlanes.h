#pragma once
// What the still decoders share: the whole file in memory, and their plane textures bound to and
// taken from units 0 upwards.
#include <cstdint>

struct uploadProps;
class zeFile;
class zeGfxDevice;
class zeTexture;

namespace ze {
// A malloc'ed copy of the whole file (null for an empty or unreadable one, or one above 4 GB).
uint8_t* ReadWholeFile(zeFile* file, uint32_t* size);
// One interleaved RGB plane of four bytes a pixel, packed as formatCode says.
void DescribeOneRGBPlane(uploadProps* props, int32_t formatCode);
void BindPlanes(zeGfxDevice* device, zeTexture* const* planes, int count);
void UnbindPlanes(zeTexture* const* planes, int count);
}  // namespace ze
