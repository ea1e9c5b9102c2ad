#pragma once
// A live input on a layer or in a slide: the texture object attached to an input's renderer (which
// uploads and converts the input's frames) and to its audio. zeTexObjDirect, derived from it,
// fetches the renderer's picture itself every frame, can cut it through a mask and reports
// statistics; the facade makes those.
#include <memory>

#include "zeapi/slide/zeInputMask.h"
#include "zeapi/texobj/zeTexObj.h"

class zeInputRenderer;

class zeTexObjInput : public zeTexObj {
 public:
  static constexpr int kObjectKind = 4;

  explicit zeTexObjInput(zeGfxDevice* device);
  ~zeTexObjInput() override;

  void ReleaseGfxResources() override;
  bool NeedsGfxResourcesReleased() override { return attached || zeTexObj::NeedsGfxResourcesReleased(); }
  bool HasAudio() override { return GetAudioChannelCount() > 0; }
  bool IsDynamic() const override { return true; }
  void SetAudio(zeAudioOut* out, int channels) override;
  void Init() override {}
  void PreRender(double, long) override {}
  void Render(double, long) override {}

  // Places the object (texture and display size are the input's), keeps the renderer and registers
  // with it as an audio object. 0.
  virtual int CreateForInput(zeInputRenderer* renderer, int x, int y, int width, int height, float rotation);
  virtual void ReleaseExtraResources() {}

  zeInputRenderer* GetInputRenderer() const { return inputRenderer; }
  int GetFieldOrder() const { return fieldOrder; }

 protected:
  zeInputRenderer* inputRenderer = nullptr;
  bool attached = true;
  int fieldOrder = -1;
  zeCriticalSection inputLock;
};

class zeTexObjDirect : public zeTexObjInput {
 public:
  explicit zeTexObjDirect(zeGfxDevice* device);
  ~zeTexObjDirect() override;

  void RenderSetup(double time, long row) override;
  void PreRender(double time, long row) override;
  void Render(double time, long row) override;
  void Init() override;
  void ShowStats(int& x, int& y, const std::shared_ptr<zeFont>& font) override;
  void DeviceWillBeDestroyed(zeBaseInput* input) override;
  bool UseMask() const override { return true; }
  void ReleaseExtraResources() override;
  int CreateForInput(zeInputRenderer* renderer, int x, int y, int width, int height, float rotation) override;

  // Set by the facade from the live video element: the mask is left to whoever draws the object.
  void SetMaskBufferDisabled(bool on) { maskBufferDisabled = on; }
  const zeInputMask& Mask() const { return mask; }
  int RepeatCount() const { return repeatCount; }
  int InitCount() const { return initCount; }

 private:
  zeInputMask mask;
  int repeatCount = 0;
  int initCount = 0;
  bool maskBufferDisabled = false;
  double lastFetchTime = -1.0;
  // The renderer's picture of this frame and its generation when fetched.
  zeTexture* fetchedTexture = nullptr;
  uint64_t fetchedGeneration = 0;
};
