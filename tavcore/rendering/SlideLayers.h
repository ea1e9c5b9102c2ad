#pragma once
// The controller's handle on one engine object of a slide element: a fill, flash, foreground, ticker,
// picture or screen preview. The object belongs to the engine slide it was added to; a layer only
// forwards creation, uploads, opacity, offset and builds to the engine, one call at a time.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "tavcore/rendering/SlideElement.h"
#include "zeapi/public/zeFacadeTypes.h"

class IBHRender;
class zeTexObj;

namespace bh::data {
class Slide_Element;
}

namespace rendering {
// Whether the core draws slides itself (the host draws their layers otherwise).
bool CoreDrawsSlides();
}  // namespace rendering

namespace rendering::layers {

// Gets the layer's buffer: width, height, pixels (4 bytes a pixel, rows without gaps).
using FillFunction = std::function<void(int32_t width, int32_t height, void* pixels)>;

class Layer {
 public:
  Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  virtual ~Layer() = default;
  // The last argument is the caller's and means nothing to a layer.
  virtual bool Create(zeTexObj* slide, zeSlideElement* record, TavIntSize size, bool = false);
  virtual void LockLayer(const TavRect& rect, TavPoint offset, TavIntSize size, uint32_t segment, bool flag,
                         const FillFunction& fill);

  void SetEngine(IBHRender* engine);
  bool IsCreated();
  void SetOpacity(float opacity);
  bool SetOffset(TavPoint offset);
  TavIntSize GetSize() const { return size_; }
  int32_t GetRowBytes() const { return size_.width * 4; }
  bool SizeDiffers(TavIntSize size) const { return size.width != size_.width || size.height != size_.height; }
  void ClearObject();
  void Trigger(zeTexObj* slide, int32_t out, double time);

  IBHRender* Engine() const { return engine_; }
  zeTexObj* Object() const { return object_; }
  float Opacity() const { return opacity_; }
  std::recursive_mutex& Lock() { return lock_; }

 protected:
  // Reports a missing engine; true when there is one.
  bool HasEngineOrReport();

  TavIntSize size_{};
  float opacity_ = 1.0f;
  IBHRender* engine_ = nullptr;
  zeTexObj* object_ = nullptr;
  std::recursive_mutex lock_;
};

// Scrolling text: segments the host draws one by one, moved along by the engine.
class MultiSegmentLayer : public Layer {
 public:
  void LockLayer(const TavRect& rect, TavPoint offset, TavIntSize size, uint32_t segment, bool flag,
                 const FillFunction& fill) override;
  void SetScroller(const bh::data::Slide_Element& element);
  bool Create(zeTexObj* slide, zeSlideElement* record, TavIntSize size, TavPoint offset,
              const std::vector<int32_t>& segments, const TavRect& bounds);
  bool UpdateScrolling(zeTexObj* slide, zeSlideElement* record, TavPoint offset, TavIntSize size,
                       const std::vector<int32_t>& segments, const TavRect& bounds);
  void CompleteTicker();
  void ContinueFrom(const MultiSegmentLayer* previous);
  TavIntSize GetSegmentSize(int32_t index) const;
  const zeTickerProperties& Ticker() const { return ticker_; }

  // Where a ticker starts: content that fits is centred, longer content enters from its edge.
  static double StartPosition(int32_t direction, bool startsOffScreen, const TavRect& bounds,
                              const std::vector<int32_t>& segments);

 private:
  void ApplyGeometry(zeSlideElement* record, TavRect bounds, TavPoint offset);

  zeTickerProperties ticker_;
  bool stale_ = false;
  bool lastUpdateSucceeded_ = false;
  bool startsOffScreen_ = false;
};

class OutputScreenLayer : public Layer {
 public:
  // Without a target the object is an invisible element holding the place.
  bool Create(zeTexObj* slide, zeSlideElement* record, TavIntSize size, bool = false) override;
  void SetTarget(const zeTarget& target, bool hasTarget) {
    target_ = target;
    hasTarget_ = hasTarget;
  }
  bool HasTarget() const { return hasTarget_; }

 private:
  zeTarget target_{};
  bool hasTarget_ = false;
};

class MediaLayer : public Layer {
 public:
  void SetEffects(std::vector<zeEffect>&& effects) { effects_ = std::move(effects); }
  const std::vector<zeEffect>& Effects() const { return effects_; }
  // Makes nothing for a record without a path; an object made before stays.
  bool Create(zeTexObj* slide, zeSlideVideoElement* record, TavIntSize size);

 private:
  std::vector<zeEffect> effects_;
};

// A live video input's picture through the live object of its slot.
class LiveVideoLayer : public Layer {
 public:
  void SetEffects(std::vector<zeEffect>&& effects) { effects_ = std::move(effects); }
  void SetReady(bool ready) { ready_ = ready; }
  // The first element of a slide to show an input counts as foreground for the input's sound;
  // applies to an object made afterwards.
  void MarkFirstInputUser() { firstUser_ = true; }
  bool FirstInputUser() const { return firstUser_; }
  // Makes nothing unless the record is ready; an object made before stays.
  bool Create(zeTexObj* slide, zeSlideLiveVideoElement* record, TavIntSize size);

 private:
  std::vector<zeEffect> effects_;
  bool ready_ = false;
  bool firstUser_ = false;
};

}  // namespace rendering::layers
