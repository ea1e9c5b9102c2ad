#pragma once
// The engine objects of a 2D-rendered slide element: one per render layer the 2D renderer plans.
// The engine pulls each object's pictures from the 2D renderer through a proxy, so the core never
// uploads pixels for these layers.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "bh2d.pb.h"
#include "slide.pb.h"
#include "tavcore/render2d/IRenderer.h"
#include "tavcore/rendering/SlideLayers.h"
#include "zeapi/public/zeFacadeTypes.h"

class IBHRender;
class zeTexObj;

namespace rendering {
class RenderEngineController;
}

namespace rendering::layers {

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

// The picture of an image or video file, played by the engine; the 2D renderer draws nothing here.
class SkiaMediaLayer final : public SkiaLayerBase {
 public:
  struct Frame {
    bool premultiplied = false;
    int32_t height = 0, width = 0;
    std::vector<uint8_t> pixels;
  };
  // Not ready when the file does not resolve, its path is too long for the engine, or no controller runs.
  SkiaMediaLayer(const bh::data::Slide_Element& element, const bh::data::RenderLayer& renderLayer,
                 RenderEngineController* controller);
  zeSlideElement* GetRecord() override { return &record_; }
  bool CreateEngineObject(zeTexObj* slide) override;
  bool Ready() const { return ready_; }
  const zeSlideVideoElement& Record() const { return record_; }
  bool HasAlpha();
  // The video's frame at its thumbnail position; empty when the engine cannot make it.
  Frame SnapshotFrame(const bh::data::Media_VideoTypeProperties& video);

 private:
  zeSlideVideoElement record_;
  std::vector<zeEffect> effects_;
  bool ready_ = false;
};

// A live video input's picture through the live object of its slot.
class SkiaLiveVideoLayer final : public SkiaLayerBase {
 public:
  SkiaLiveVideoLayer(const bh::data::Slide_Element& element, const bh::data::RenderLayer& renderLayer,
                     RenderEngineController* controller);
  zeSlideElement* GetRecord() override { return &record_; }
  bool CreateEngineObject(zeTexObj* slide) override;
  const zeSlideLiveVideoElement& Record() const { return record_; }
  // The first element of a slide to show an input drives the input's sound; applies to objects made later.
  void MarkFirstInputUser() { firstUser_ = true; }
  bool FirstInputUser() const { return firstUser_; }

 private:
  zeSlideLiveVideoElement record_;
  std::vector<zeEffect> effects_;
  bool firstUser_ = false;
};

// The segments of a run of scrolling render layers: 2D-renderer layers index, index + 1, ... all
// feeding one engine object.
class SkiaMultiSegmentLayer final : public SkiaLayerBase {
 public:
  SkiaMultiSegmentLayer(const bh::data::Slide_Element& element, const std::vector<bh::data::RenderLayer>& run);
  zeSlideElement* GetRecord() override { return &record_; }
  bool CreateEngineObject(zeTexObj* slide) override;
  void AttachRenderer(const std::shared_ptr<bh2d::ISlideElementRenderer>& renderer, uint32_t index) override;
  // False (and the engine left alone) when the lengths did not change.
  bool UpdateSegments(zeTexObj* slide, const std::vector<bh::data::RenderLayer>& run);
  void CompleteTicker();
  void ContinueFrom(const SkiaMultiSegmentLayer* previous);
  size_t SegmentCount() const { return segments_.size(); }
  const zeTickerProperties& Ticker() const { return ticker_; }

 private:
  zeSlideElement record_;
  zeTickerProperties ticker_;
  std::vector<int32_t> segments_;
  bool startsOffScreen_ = false;
  bool shouldRepeat_ = false;
};

// A picture of another output screen; nothing when that screen is not found.
class SkiaOutputScreenLayer final : public SkiaLayerBase {
 public:
  SkiaOutputScreenLayer(const bh::data::Slide_Element& element, const bh::data::RenderLayer& renderLayer,
                        RenderEngineController* controller);
  zeSlideElement* GetRecord() override { return &record_; }
  bool CreateEngineObject(zeTexObj* slide) override;
  bool TargetValid() const { return targetValid_; }

 private:
  zeSlideElement record_;
  zeTarget target_{};
  bool targetValid_ = false;
};

// A picture of the current or next slide, drawn by a preview renderer of its own.
class SkiaSlideImageLayer final : public SkiaLayerBase {
 public:
  SkiaSlideImageLayer(const bh::data::Slide_Element& element, const bh::data::RenderLayer& renderLayer);
  zeSlideElement* GetRecord() override { return &record_; }
  bool CreateEngineObject(zeTexObj* slide) override;
  void AttachRenderer(const std::shared_ptr<bh2d::ISlideElementRenderer>& renderer, uint32_t index) override;
  void Refresh() override;
  void RefreshPreview();
  bh::data::SlidePreview Preview();
  bool HasRenderer();

 private:
  zeSlideElement record_;
  std::shared_mutex previewLock_;
  std::shared_ptr<bh2d::IRenderer> renderer_;
  bh::data::SlidePreview preview_;
};

// The common record fields of an element: rotation and its opacity clamped to 0..1.
void ElementHeaderFromProto(zeSlideElement* record, const bh::data::Slide_Element& element);

}  // namespace rendering::layers
