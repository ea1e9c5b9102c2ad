#include "tavcore/rendering/TestPattern.h"

#include <algorithm>

#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/BH2DRendererProxy.h"
#include "testPattern.pb.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace rendering {

void TestPattern::Preroll() {
  bh2d::IBH2D* library = GetBH2D();
  if (!library || !engine_) return;
  renderer_ = library->CreateTestPattern(settings_);
  engineObject_ = MakeExternallyRenderedObject(*engine_, renderer_, screen_.width, screen_.height);
}

void TestPattern::FillTriggerProps(_triggerProps& props, int32_t channelCount) {
  _audioChannelInfo& first = props.channels[0];
  first.level = 1.0f;
  first.outputCount = std::clamp(channelCount, 0, 64);
  for (int32_t i = 0; i < first.outputCount; ++i) first.outputs[i] = i;
  props.level = 1.0f;
  props.volume = 1.0f;
}

void TestPattern::Trigger(int32_t objectIndex, int32_t engineLayer, double renderTime) {
  objectIndex_ = objectIndex;
  if (!engine_) return;
  _triggerProps props;
  props.slot = objectIndex;
  props.triggerTime = renderTime;
  FillTriggerProps(props, channelCount_);
  (void)engine_->TriggerObject(engineObject_, engineLayer, objectIndex, &props, std::nullopt, {});
}

void TestPattern::UpdateSettings(const bh::data::TestPatternRenderSettings& settings) {
  settings_ = settings;
  if (renderer_) renderer_->ApplySettings(settings_);
}

}  // namespace rendering
