#pragma once
// A texture object showing the picture of a shared fill player it does not own: several fills show
// one decode. The picture is halved on the GPU while it is more than twice the size it is shown at
// ("Downsampler.bhgs"), and a mask written into the fill (LockBuffer) or drawn by its external
// renderer cuts it in the "Input with mask" pass. Render-thread operations except construction and
// Create.
#include <atomic>

#include "zeapi/texobj/zeTexObj.h"

class zeMediaFillBasePlayer;
class zeOutputShader;
class zeRenderTexture;

class zeMediaFill : public zeTexObj {
 public:
  explicit zeMediaFill(zeMediaFillBasePlayer* player);
  ~zeMediaFill() override;

  void ReleaseGfxResources() override;
  void PreRender(double time, long frame) override;
  void RenderSetup(double time, long frame) override;
  void SetSrcRect(const zeRect<float>* rect) override;
  bool HasAlpha() const override;
  void Init() override;
  int Create(int x, int y, int width, int height, float rotation, zeTexScaleMode mode) override;
  bool UseMask() const override { return true; }
  bool IsDynamic() const override;
  void OnTransitionIn() override;
  bool NeedsGfxResourcesReleased() override;

  void AdjustTextureSize();
  void CreateMaskBuffer();

  zeMediaFillBasePlayer* player;
  bool resourcesCreated = false;
  zeOutputShader* maskShader = nullptr;
  zeRenderTexture* maskTarget = nullptr;
  // What the mask target holds: the picture and mask it was drawn from, with their serials. A
  // frame whose inputs are the same keeps it (a video shows each picture for several frames).
  struct MaskedDraw {
    zeTexture* source = nullptr;
    zeTexture* mask = nullptr;
    uint64_t sourceSerial = 0, maskSerial = 0, outputSerial = 0;
    int width = 0, height = 0;
    bool masked = false;
    bool operator==(const MaskedDraw&) const = default;
  };
  MaskedDraw lastMasked;
  std::atomic<int> maskPasses{0};  // counted for tests
  zeRenderTexture* downsampleTarget = nullptr;
  bool downsampleDirty = true;
  bool downsampleActive = false;
  int downsampleCount = 0;
  zeBHFX* downsampler = nullptr;
};
