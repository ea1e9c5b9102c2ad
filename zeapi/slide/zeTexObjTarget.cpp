#include "zeapi/slide/zeTexObjTarget.h"

#include <cstdlib>
#include <mutex>

#include "zeapi/output/zeBaseOutput.h"

zeTexObjTarget::zeTexObjTarget(zeGfxDevice* device) : zeTexObj(device), mask(device) {
  objectKind = kObjectKind;
  needsInit = 1;
  opacity = 1.0f;
  usesBufferTexture = false;
}

zeTexObjTarget::~zeTexObjTarget() = default;

int zeTexObjTarget::CreateForTarget(int handle, zeBaseOutput* out, int x, int y, int w, int h, float rot,
                                    int targetWidth, int targetHeight) {
  posX = x, posY = y;
  rotation = rot;
  width = baseWidth = w;
  height = baseHeight = h;
  m_TWidth = mediaWidth = targetWidth;
  m_THeight = mediaHeight = targetHeight;
  output = out;
  targetPreview = handle;
  return 0;
}

zeTexture* zeTexObjTarget::OutputTexture() {
  // Waits at most 5 ms for a new frame; the last one taken otherwise.
  return output ? output->GetTexture(device, 5) : nullptr;
}

void zeTexObjTarget::PreRender(double time, long row) {
  ResizeIfNeeded();
  if (needsInit) {
    Init();
    const bool hasMask = maskValid || maskBuffer || maskTexture;
    if (hasMask) {
      bool external;
      {
        std::lock_guard<std::mutex> guard(externalLock);
        external = externalTexture != nullptr;
      }
      // An external renderer hands the mask over every frame.
      if (!external) zeInputMask::MakeMaskTexture(*this, "Sources\\gfx\\zeTexObjTarget.cpp", 65);
      std::free(maskBufferRaw);
      maskBufferRaw = maskBuffer = nullptr;
      mask.Build(*this, "zeTexObjTarget::MaskBuffer");
    }
  }
  if (time == lastPreRenderTime) return;
  zeTexture* picture = OutputTexture();
  if (mask.HasBuffer()) picture = mask.Apply(picture, maskTexture, mask.LastSource());
  baseTexture = currentTexture = picture;
  zeTexObj::PreRender(time, row);
}

void zeTexObjTarget::Render(double time, long row) {
  if (needsInit) return;
  // The quad is built and drawn in the same frame, as every other element's: a slide's first frame
  // shows the preview with its siblings (drawing only from the next frame on left the element out
  // of the slide's first picture on every output).
  zeTexObj::Render(time, row);
}

void zeTexObjTarget::ReleaseGfxResources() {
  if (resourcesPending) {
    mask.Release();
    resourcesPending = false;
  }
  zeTexObj::ReleaseGfxResources();
}
