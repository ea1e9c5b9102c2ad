#pragma once
// A slide element that shows, live, what the compositor renders for one of its targets: the
// compositor renders the target into a software output (a target preview) and this object shows
// that output's texture every frame, optionally cut through a mask like a live input.
#include "zeapi/slide/zeInputMask.h"
#include "zeapi/texobj/zeTexObj.h"

class zeBaseOutput;

class zeTexObjTarget : public zeTexObj {
 public:
  static constexpr int kObjectKind = 5;

  explicit zeTexObjTarget(zeGfxDevice* device);
  ~zeTexObjTarget() override;

  int CreateForTarget(int targetPreview, zeBaseOutput* output, int x, int y, int width, int height, float rotation,
                      int targetWidth, int targetHeight);
  // The compositor's handle of the preview rendering, handed out once (the slide asks the
  // compositor to remove it when it releases this object); 0 for none.
  int TakeTargetPreview() {
    const int handle = targetPreview;
    targetPreview = 0;
    return handle;
  }
  zeBaseOutput* GetOutput() const { return output; }
  const zeInputMask& Mask() const { return mask; }

  void ReleaseGfxResources() override;
  bool NeedsGfxResourcesReleased() override { return resourcesPending || zeTexObj::NeedsGfxResourcesReleased(); }
  void PreRender(double time, long row) override;
  void Render(double time, long row) override;
  bool UseMask() const override { return true; }

 protected:
  // The output's current texture for this object's device.
  virtual zeTexture* OutputTexture();

 private:
  zeBaseOutput* output = nullptr;
  int targetPreview = 0;
  zeInputMask mask;
  bool resourcesPending = true;
};
