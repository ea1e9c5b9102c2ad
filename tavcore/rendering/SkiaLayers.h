#pragma once
// The engine objects of a 2D-rendered slide element: one per render layer the 2D renderer plans.
// The engine pulls each object's pictures from the 2D renderer through a proxy, so the core never
// uploads pixels for these layers.
#include <cstdint>
#include <memory>
#include <mutex>

#include "bh2d.pb.h"
#include "slide.pb.h"
#include "tavcore/render2d/IRenderer.h"
#include "zeapi/public/zeFacadeTypes.h"

class IBHRender;
class zeTexObj;

namespace rendering {
class RenderEngineController;
}

namespace rendering::layers {

// The common part of every engine object of a slide element: engine, object, opacity, and the lock
// that serialises the element's engine calls for this layer.
class Layer {
 public:
  virtual ~Layer() = default;
  void SetEngine(IBHRender* engine) { engine_ = engine; }
  IBHRender* Engine() const { return engine_; }
  zeTexObj* Object() const { return object_; }
  bool Created() const { return object_ != nullptr; }
  float Opacity() const { return opacity_; }
  std::recursive_mutex& Lock() { return lock_; }

 protected:
  IBHRender* engine_ = nullptr;
  zeTexObj* object_ = nullptr;
  float opacity_ = 1.0f;
  std::recursive_mutex lock_;
};

class SkiaLayerBase : public Layer {
 public:
  explicit SkiaLayerBase(const bh::data::RenderLayer& renderLayer) : renderLayer_(renderLayer) {}
  const bh::data::RenderLayer& RenderLayer() const { return renderLayer_; }
  virtual zeSlideElement* GetRecord() = 0;
  virtual bool CreateEngineObject(zeTexObj* slide) = 0;
  // Blocks in the 2D renderer until the layer's texture exists, then hands the engine a proxy.
  virtual void AttachRenderer(const std::shared_ptr<bh2d::ISlideElementRenderer>& renderer, uint32_t index);
  virtual void Refresh() {}

 protected:
  bh::data::RenderLayer renderLayer_;
};

class SkiaCompositeLayer final : public SkiaLayerBase {
 public:
  SkiaCompositeLayer(const bh::data::Slide_Element& element, const bh::data::RenderLayer& renderLayer);
  zeSlideElement* GetRecord() override { return &record_; }
  bool CreateEngineObject(zeTexObj* slide) override;

 private:
  zeSlideElement record_;
};

// A layer whose object filters what lies beneath it (inverted or blurred).
class SkiaBackgroundEffectLayer final : public SkiaLayerBase {
 public:
  // Without a controller the record keeps its defaults: no effect to find.
  SkiaBackgroundEffectLayer(const bh::data::Slide_Element& element, const bh::data::RenderLayer& renderLayer,
                            RenderEngineController* controller);
  zeSlideElement* GetRecord() override { return &record_; }
  bool CreateEngineObject(zeTexObj* slide) override;

 private:
  zeSlideElement record_;
};

// The common record fields of an element: rotation and its opacity clamped to 0..1.
void ElementHeaderFromProto(zeSlideElement* record, const bh::data::Slide_Element& element);

}  // namespace rendering::layers
