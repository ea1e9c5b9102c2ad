#pragma once
// A test pattern on one screen: the 2D renderer's composite test pattern drawn into an externally
// rendered engine object on the screen's test-pattern layer.
#include <cstdint>
#include <memory>
#include <string>

#include "tavcore/render2d/IRenderer.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "testPattern.pb.h"

class IBHRender;
class zeTexObj;
struct _triggerProps;

namespace rendering {

class TestPattern final : public ITestPattern {
 public:
  TestPattern(IBHRender* engine, TavScreenInfo screen, const bh::data::TestPatternRenderSettings& settings,
              int32_t channelCount)
      : engine_(engine), settings_(settings), screen_(std::move(screen)), channelCount_(channelCount) {}

  TavLayerIndex GetLayer() const override { return TavLayerIndexTestPattern; }
  void Preroll() override;
  void Trigger(int32_t objectIndex, int32_t engineLayer, double renderTime) override;
  int32_t GetObjectIndex() const override { return objectIndex_; }
  const std::string& GetScreenName() const override { return screen_.name; }
  const TavUUID& GetScreenUUID() const override { return screen_.uuid; }
  void UpdateSettings(const bh::data::TestPatternRenderSettings& settings) override;

  zeTexObj* EngineObject() const { return engineObject_; }
  // The engine record a trigger sends: full level on the first channel, routed to every output
  // channel (at most 64).
  static void FillTriggerProps(_triggerProps& props, int32_t channelCount);

 private:
  IBHRender* engine_;
  bh::data::TestPatternRenderSettings settings_;
  std::shared_ptr<bh2d::IRenderer> renderer_;
  zeTexObj* engineObject_ = nullptr;
  TavScreenInfo screen_;
  int32_t objectIndex_ = -1;
  int32_t channelCount_ = 0;
};

}  // namespace rendering
