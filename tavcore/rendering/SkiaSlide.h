#pragma once
// A slide whose elements the 2D renderer draws: one engine slide object holding one object per
// render layer of each element, and the slide's build steps.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slide.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/SkiaElement.h"

namespace rendering {

// One entry of a build step (the engine's 32-byte layout).
struct BuildItem {
  static constexpr uint32_t kOut = 0x80000000u;
  uint32_t elementAndDirection = 0;  // element index, bit 31 set for a build-out
  int32_t child = -1;                // -1: the whole element
  double end = 0;                    // delay plus the element's build duration
  double start = 0;                  // seconds after the step begins
  int32_t startKind = 0;             // bh::data::Slide_Element_Build_Start
  uint32_t Element() const { return elementAndDirection & ~kOut; }
  bool Out() const { return (elementAndDirection & kOut) != 0; }
};
static_assert(sizeof(BuildItem) == 32);

class SkiaSlide final : public ISlide, public std::enable_shared_from_this<SkiaSlide> {
 public:
  explicit SkiaSlide(IBHRender* engine) : engine_(engine) {}
  ~SkiaSlide() override;

  // False (and nothing set) when the message's UUID does not parse.
  bool Initialize(const bh::data::Slide& slide, TavLayerIndex kind);
  // Makes the engine slide object skip the elements' preroll (their owner prerolls them).
  void SetSkipElementPreroll(bool skip) { skipElementPreroll_ = skip; }

  TavLayerIndex GetLayer() const override { return kind_; }
  const TavUUID& GetUUID() const override { return uuid_; }
  const TavUUID& GetScreenUUID() const override { return screenUUID_; }
  const std::string& GetScreenName() const override { return screenName_; }
  void SetScreen(const TavUUID* uuid, const char* name) override;
  size_t GetElementCount() const override { return elements_.size(); }
  void CreateElements(RenderEngineController* controller, const bh::data::Slide& slide,
                      const SlideTextElementInfo& textElements, const bh::data::Presentation* presentation,
                      const tav::DataLinkContext* context) override;
  const float* GetSize() const override { return size_; }
  bool CreateEngineObject(const ElementObjectCallback& callback) override;
  void Trigger(const std::optional<zeTransition>& transition, int32_t objectIndex, int32_t engineLayer,
               double renderTime, const zeCOLOR* background, bool clearBackground) override;
  int32_t GoToBuild(int32_t step, double renderTime) override;
  std::shared_ptr<ISlideElement> FindElement(const TavUUID& uuid) const override;
  void PublishUpdate() override;
  bool HasBuilds() const override { return hasBuilds_; }
  int32_t GetCurrentBuild() const override { return currentBuild_; }
  int32_t GetBuildCount() const override;
  void SetBuildCount(int32_t count) override { buildCountOverride_ = count; }
  void ShiftBuildTimes(double seconds) override;
  double GetBuildStepDuration(int32_t) const override { return 0.0; }
  bool UsesVideoInput(int32_t input) const override;
  void SetBackgroundColor(const zeCOLOR* color, bool clear) override;
  bool DrawsBackground() const override { return drawsBackground_; }
  zeCOLOR GetBackgroundColor() const override { return backgroundColor_; }
  zeTexObj* GetEngineObject() const override { return engineObject_; }
  int32_t GetObjectIndex() const override { return objectIndex_; }
  const bh::data::Slide& GetSlideData() const override { return slideData_; }

  const std::vector<std::vector<BuildItem>>& BuildSteps() const { return buildSteps_; }

 private:
  void MakeBuildSteps(const bh::data::Slide& slide);
  void AddBuildItem(int32_t kind, double delay, int32_t child, size_t element, bool out, bool noChain);
  void Advance(int32_t target, double time);
  elements::SkiaElement* ElementAt(size_t index) const;

  std::vector<std::shared_ptr<elements::SkiaElement>> elements_;
  std::vector<std::vector<BuildItem>> buildSteps_;
  TavUUID uuid_{};
  TavUUID screenUUID_{};
  std::string screenName_;
  IBHRender* engine_;
  zeTexObj* engineObject_ = nullptr;
  float size_[2] = {0, 0};
  zeCOLOR backgroundColor_{};
  bool drawsBackground_ = false;
  TavLayerIndex kind_ = TavLayerIndexLiveVideo;
  int32_t engineLayer_ = -1;
  int32_t objectIndex_ = -1;
  bh::data::Slide slideData_;
  bool hasBuilds_ = false;
  int32_t currentBuild_ = -1;
  int32_t buildCountOverride_ = 0;
  int32_t firstStepCount_ = -1;
  bool skipElementPreroll_ = false;
  double previousStart_ = 0;
};

}  // namespace rendering
