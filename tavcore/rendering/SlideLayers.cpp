#include "tavcore/rendering/SlideLayers.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "slide.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/rendering/MediaElementRecords.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeSaturate.h"

namespace rendering {

bool CoreDrawsSlides() {
  return DocumentStateStore::Instance().feature_flags.Read(
      [](const bh::data::ResolvedFeatureFlags& flags) { return flags.core_slide_rendering(); });
}

}  // namespace rendering

namespace rendering::layers {

namespace {
constexpr const char* kNoEngine = "Rendered Can't be null.";
bool Vertical(int32_t direction) { return direction == 2 || direction == 3; }
}  // namespace

bool Layer::HasEngineOrReport() {
  if (engine_) return true;
  tav::ReportHandledException(kNoEngine);
  return engine_ != nullptr;
}

void Layer::SetEngine(IBHRender* engine) {
  std::lock_guard lock(lock_);
  engine_ = engine;
}

bool Layer::IsCreated() {
  std::lock_guard lock(lock_);
  return object_ != nullptr;
}

bool Layer::Create(zeTexObj* slide, zeSlideElement* record, TavIntSize size, bool) {
  std::lock_guard lock(lock_);
  if (!HasEngineOrReport()) return false;
  size_ = size;
  opacity_ = record->opacity;
  object_ = engine_->CreateSlideElement(slide, record);
  return object_ != nullptr;
}

void Layer::LockLayer(const TavRect& rect, TavPoint offset, TavIntSize size, uint32_t, bool,
                      const FillFunction& fill) {
  if (CoreDrawsSlides()) return;
  if (!fill) {
    tav::ReportHandledException("A layer was given no function to fill it.");
    return;
  }
  std::lock_guard lock(lock_);
  if (!HasEngineOrReport() || !object_) return;
  // The host's offset may be any float, infinite or not a number too.
  const int x = zeSaturatedInt32(rect.x + offset.x);
  const int y = zeSaturatedInt32(rect.y + offset.y);
  // The engine calls back before LockBuffer returns, still under this layer's lock.
  engine_->LockBuffer(object_, x, y, size.width, size.height, SizeDiffers(size), false,
                      [this, fill](int width, int height, void* pixels) {
                        fill(width, height, pixels);
                        size_ = {width, height};
                      });
}

void Layer::SetOpacity(float opacity) {
  std::lock_guard lock(lock_);
  if (object_ && engine_) {
    engine_->SetObjectOpacity(object_, std::clamp(opacity, 0.0f, 1.0f) * opacity_);
  } else if (!object_) {
    opacity_ = opacity;
  }
}

bool Layer::SetOffset(TavPoint offset) {
  std::lock_guard lock(lock_);
  if (!object_) return false;
  if (engine_) engine_->SetObjectOffset(object_, offset.x, offset.y);
  return true;
}

void Layer::ClearObject() {
  std::lock_guard lock(lock_);
  object_ = nullptr;
}

void Layer::Trigger(zeTexObj* slide, int32_t out, double time) {
  std::lock_guard lock(lock_);
  if (engine_) (void)engine_->TriggerSlideElement(slide, object_, out, time);
}

void MultiSegmentLayer::SetScroller(const bh::data::Slide_Element& element) {
  TickerPropsFromElement(ticker_, element);
  startsOffScreen_ = element.has_text_scroller() && element.text_scroller().starts_off_screen();
}

double MultiSegmentLayer::StartPosition(int32_t direction, bool startsOffScreen, const TavRect& bounds,
                                        const std::vector<int32_t>& segments) {
  if (startsOffScreen) return direction == 0 || direction == 2 ? 1.0 : 0.0;
  const double total = std::accumulate(segments.begin(), segments.end(), 0.0);
  const double extent = Vertical(direction) ? bounds.height : bounds.width;
  switch (direction) {
    case 0:
    case 2:
      return total <= extent ? (extent - total) * 0.5 / extent : 0.0;
    case 1:
    case 3:
      return extent < total ? 1.0 : 1.0 - (extent - total) * 0.5 / extent;
    default:
      return 0.0;
  }
}

bool MultiSegmentLayer::Create(zeTexObj* slide, zeSlideElement* record, TavIntSize size, TavPoint offset,
                               const std::vector<int32_t>& segments, const TavRect& bounds) {
  std::lock_guard lock(lock_);
  if (!HasEngineOrReport()) return false;
  opacity_ = record->opacity;
  ticker_.startPosition = StartPosition(ticker_.direction, startsOffScreen_, bounds, segments);
  (void)UpdateScrolling(slide, record, offset, size, segments, bounds);
  object_ = engine_->CreateMultiSegmentScrollingElement(slide, record, ticker_);
  return object_ != nullptr;
}

void MultiSegmentLayer::ApplyGeometry(zeSlideElement* record, TavRect bounds, TavPoint offset) {
  constexpr double kPi = 3.14159265358979323846;
  const bool vertical = Vertical(ticker_.direction);
  record->offsetX = record->offsetY = 0;
  double x = bounds.x, y = bounds.y, width = bounds.width, height = bounds.height;
  double ox = offset.x, oy = offset.y;
  if (ticker_.shadowEnabled) {
    const double a = ticker_.shadowAngle * kPi / 180.0;
    const double r = ticker_.shadowRadius;
    const double o = ticker_.shadowOffset;
    if (vertical) {
      const double d = o * -std::cos(a);
      width += 2 * r + std::fabs(d);
      record->offsetX = static_cast<float>(std::min(r * (-2 * std::cos(a)), 0.0) + d);
      const double m = std::max(r + d, 0.0);
      ox += m;
      x -= m;
    } else {
      const double d = o * std::sin(a);
      height += 2 * r + std::fabs(d);
      record->offsetY = static_cast<float>(std::min(r * 2 * std::sin(a), 0.0) + d);
      const double m = std::max(r + d, 0.0);
      oy += m;
      y -= m;
    }
  }
  if (vertical) {
    ticker_.segmentOriginX = static_cast<float>(width * -0.5 + ox);
    ticker_.segmentOriginY = 0;
    ticker_.crossSize = size_.width;
  } else {
    ticker_.segmentOriginX = 0;
    ticker_.segmentOriginY = static_cast<float>(height * 0.5 - oy);
    ticker_.crossSize = size_.height;
  }
  record->x = static_cast<float>(x);
  record->y = static_cast<float>(y);
  record->width = static_cast<float>(width);
  record->height = static_cast<float>(height);
  record->pixelWidth = vertical ? ticker_.crossSize : static_cast<int32_t>(record->width);
  record->pixelHeight = vertical ? static_cast<int32_t>(record->height) : ticker_.crossSize;
}

bool MultiSegmentLayer::UpdateScrolling(zeTexObj* slide, zeSlideElement* record, TavPoint offset, TavIntSize size,
                                        const std::vector<int32_t>& segments, const TavRect& bounds) {
  std::lock_guard lock(lock_);
  if (!HasEngineOrReport()) return false;
  const int32_t cross = Vertical(ticker_.direction) ? size_.width : size_.height;
  if (!stale_ && segments == ticker_.segmentLengths && cross == ticker_.crossSize) return true;
  stale_ = false;
  lastUpdateSucceeded_ = false;
  ticker_.segmentLengths = segments;
  ticker_.crossSize = cross;
  size_ = size;
  ApplyGeometry(record, bounds, offset);
  if (!object_) return lastUpdateSucceeded_;
  lastUpdateSucceeded_ = engine_->UpdateMultiSegmentScrollingElement(slide, record, object_, ticker_);
  if (!lastUpdateSucceeded_) stale_ = true;
  return lastUpdateSucceeded_;
}

void MultiSegmentLayer::CompleteTicker() {
  std::lock_guard lock(lock_);
  if (!HasEngineOrReport()) return;
  if (lastUpdateSucceeded_) engine_->UpdateCompleteSlideTickerElement(object_);
}

void MultiSegmentLayer::ContinueFrom(const MultiSegmentLayer* previous) {
  if (previous && previous->ticker_.direction == ticker_.direction) ticker_.continueFrom = previous->object_;
}

TavIntSize MultiSegmentLayer::GetSegmentSize(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= ticker_.segmentLengths.size()) return {};
  const int32_t length = ticker_.segmentLengths[static_cast<size_t>(index)];
  return Vertical(ticker_.direction) ? TavIntSize{size_.width, length} : TavIntSize{length, size_.height};
}

void MultiSegmentLayer::LockLayer(const TavRect&, TavPoint, TavIntSize size, uint32_t segment, bool,
                                  const FillFunction& fill) {
  if (!fill) {
    tav::ReportHandledException("A layer was given no function to fill it.");
    return;
  }
  std::lock_guard lock(lock_);
  if (!object_ || !engine_) return;
  engine_->LockMSBuffer(object_, static_cast<int>(segment), fill);
  size_ = size;
}

bool OutputScreenLayer::Create(zeTexObj* slide, zeSlideElement* record, TavIntSize size, bool) {
  std::lock_guard lock(lock_);
  size_ = size;
  opacity_ = record->opacity;
  if (!engine_) return false;
  if (hasTarget_) {
    object_ = engine_->CreateSlideTargetPreviewElement(slide, record, &target_);
  } else {
    record->opacity = 0.0f;
    object_ = engine_->CreateSlideElement(slide, record);
  }
  return object_ != nullptr;
}

bool MediaLayer::Create(zeTexObj* slide, zeSlideVideoElement* record, TavIntSize size) {
  std::lock_guard lock(lock_);
  size_ = size;
  opacity_ = record->opacity;
  if (engine_ && !record->filePath.empty()) object_ = engine_->CreateSlideVideoElement(slide, record, effects_);
  return object_ != nullptr;
}

bool LiveVideoLayer::Create(zeTexObj* slide, zeSlideLiveVideoElement* record, TavIntSize size) {
  std::lock_guard lock(lock_);
  size_ = size;
  opacity_ = record->opacity;
  if (engine_ && ready_) object_ = engine_->CreateSlideLiveVideoElement(slide, record, effects_, firstUser_);
  return object_ != nullptr;
}

}  // namespace rendering::layers
