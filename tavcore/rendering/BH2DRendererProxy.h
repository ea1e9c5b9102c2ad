#pragma once
// The 2D renderer as the engine sees it: an externally rendered object's renderer. The engine owns
// the proxy once it made an object with it; the proxy keeps the 2D renderer alive.
#include <cstdint>
#include <memory>

#include "tavcore/render2d/IRenderer.h"
#include "zeapi/public/IExternalRenderer.h"

class IBHRender;
class zeTexObj;

namespace rendering {

class BH2DRendererProxy final : public IExternalRenderer {
 public:
  BH2DRendererProxy(std::shared_ptr<bh2d::IRenderer> renderer, uint32_t layer)
      : renderer_(std::move(renderer)), layer_(layer) {}
  ~BH2DRendererProxy() override = default;

  void Init(int width, int height) override;
  void* Render(double time, long frame) override;
  void ReleaseResources() override;
  void SetAudioCallback(zeExternalAudioCallback callback) override;

  bool Initialized() const { return initialized_; }

 private:
  std::shared_ptr<bh2d::IRenderer> renderer_;
  uint32_t layer_;
  bool initialized_ = false;
};

// An engine object that the renderer draws at width x height; null for an empty size or when the
// engine refuses, and the proxy is then deleted here.
zeTexObj* MakeExternallyRenderedObject(IBHRender& engine, std::shared_ptr<bh2d::IRenderer> renderer, int width,
                                       int height);

}  // namespace rendering
