#include "zeapi/output/zeBaseOutput.h"

class zeTexture;
zeTexture* zeTargetOutputTexture(zeBaseOutput* output, zeGfxDevice* device);

zeTexture* zeTargetOutputTexture(zeBaseOutput* output, zeGfxDevice* device) {
  // Waits at most 5 ms for a new frame; the last one taken otherwise.
  return output ? output->GetTexture(device, 5) : nullptr;
}
