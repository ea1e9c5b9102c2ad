#include "tavcore/rendering/ClientImage.h"

#include "tavcore/runtime/Log.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeRenderRecords.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace rendering {

ClientImage::~ClientImage() {
  if (!object_ || !engine_) return;
  // Once triggered, the layer owns the object; only what observes it is ours to drop.
  if (slot_ < 0) {
    engine_->ReleaseObject(object_);
  } else {
    engine_->RemoveAllObserversForObject(object_);
  }
}

bool ClientImage::Preroll() {
  if (object_ || !engine_) return false;
  _prerollImageProps props;
  props.pixels = nullptr;
  props.width = width_;
  props.height = height_;
  object_ = engine_->AllocImagePlayer(&props);
  return object_ != nullptr;
}

void ClientImage::LockImageBuffer(const PixelWriter& write) {
  if (!object_) {
    tav::ReportHandledException("Can't lock before prerolling.");
    return;
  }
  engine_->LockBuffer(object_, 0, 0, width_, height_, false, false, write);
}

void ClientImage::Trigger(int32_t engineLayer, int32_t objectIndex, double renderTime) {
  _triggerProps props;
  props.scaleMode = 3;  // stretch
  props.flipMode = 1;   // vertical
  props.triggerTime = renderTime;
  if (engine_) (void)engine_->TriggerObject(object_, engineLayer, objectIndex, &props, std::nullopt, {});
  slot_ = objectIndex;
}

}  // namespace rendering
