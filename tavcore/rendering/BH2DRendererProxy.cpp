#include "tavcore/rendering/BH2DRendererProxy.h"

#include <vector>

#include "zeapi/public/IBHRender.h"

namespace rendering {

void BH2DRendererProxy::Init(int width, int height) {
  if (renderer_) initialized_ = renderer_->ExternalInit(width, height, layer_);
}

void* BH2DRendererProxy::Render(double time, long frame) {
  if (!renderer_) return nullptr;
  return renderer_->ExternalRender(time, static_cast<int32_t>(frame), layer_);
}

void BH2DRendererProxy::ReleaseResources() {
  if (renderer_) renderer_->ExternalReleaseResources(layer_);
}

void BH2DRendererProxy::SetAudioCallback(zeExternalAudioCallback callback) {
  if (!renderer_) return;
  if (!callback) {
    renderer_->SetAudioCallback({});
    return;
  }
  // The engine mixes floats; the 2D renderer delivers doubles.
  renderer_->SetAudioCallback(
      [callback = std::move(callback), buffer = std::vector<float>()](const double* samples, int count,
                                                                      int channels) mutable {
        buffer.assign(samples, samples + static_cast<size_t>(count) * static_cast<size_t>(channels));
        callback(buffer.data(), count, channels);
      });
}

zeTexObj* MakeExternallyRenderedObject(IBHRender& engine, std::shared_ptr<bh2d::IRenderer> renderer, int width,
                                       int height) {
  if (!renderer || width <= 0 || height <= 0) return nullptr;
  auto proxy = std::make_unique<BH2DRendererProxy>(std::move(renderer), 0);
  proxy->Init(width, height);
  zeTexObj* object = engine.CreateExternallyRenderedObject(proxy.get(), width, height);
  // The engine owns the proxy only once it made an object with it.
  if (object) (void)proxy.release();
  return object;
}

}  // namespace rendering
