#pragma once
// What both kinds of slide share: the engine slide object on its layer and slot, the screen it is
// meant for, its background, and the build steps that bring its elements in and out on clicks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "slide.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"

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

class SlideCore : public ISlide {
 public:
  explicit SlideCore(IBHRender* engine) : engine_(engine) {}
  ~SlideCore() override;

  // False (and nothing set) when the message's UUID does not parse.
  bool Initialize(const bh::data::Slide& slide, TavLayerIndex kind);

  TavLayerIndex GetLayer() const override { return kind_; }
  const TavUUID& GetUUID() const override { return uuid_; }
  const TavUUID& GetScreenUUID() const override { return screenUUID_; }
  const std::string& GetScreenName() const override { return screenName_; }
  void SetScreen(const TavUUID* uuid, const char* name) override;
  const float* GetSize() const override { return size_; }
  void Trigger(const std::optional<zeTransition>& transition, int32_t objectIndex, int32_t engineLayer,
               double renderTime, const zeCOLOR* background, bool clearBackground) override;
  int32_t GoToBuild(int32_t step, double renderTime) override;
  void PublishUpdate() override;
  bool HasBuilds() const override { return hasBuilds_; }
  int32_t GetCurrentBuild() const override { return currentBuild_; }
  int32_t GetBuildCount() const override;
  void SetBuildCount(int32_t count) override { buildCountOverride_ = count; }
  void ShiftBuildTimes(double seconds) override;
  void SetBackgroundColor(const zeCOLOR* color, bool clear) override;
  bool DrawsBackground() const override { return drawsBackground_; }
  zeCOLOR GetBackgroundColor() const override { return backgroundColor_; }
  zeTexObj* GetEngineObject() const override { return engineObject_; }
  int32_t GetObjectIndex() const override { return objectIndex_; }
  const bh::data::Slide& GetSlideData() const override { return slideData_; }

  const std::vector<std::vector<BuildItem>>& BuildSteps() const { return buildSteps_; }

 protected:
  // An element's build as the steps need it; none without the element or that build.
  struct BuildFacts {
    TavUUID uuid{};
    double duration = 0;
    bool transition = false;
  };
  virtual bool HasElementAt(size_t index) const = 0;
  virtual std::optional<BuildFacts> BuildOf(size_t index, bool out) const = 0;
  virtual bool ChildHasBuild(size_t index, int32_t child) const = 0;
  virtual size_t ElementCount() const = 0;
  virtual void ApplyBuildItem(const BuildItem& item, double time) = 0;
  // A secondary slide shows another slide's object: no builds of its own.
  virtual bool IsSecondary() const { return false; }

  // Called once the elements exist.
  void MakeBuildStepsAfterElements(const bh::data::Slide& slide);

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
  double previousStart_ = 0;

 private:
  void MakeBuildSteps(const bh::data::Slide& slide);
  void AddBuildItem(int32_t kind, double delay, int32_t child, size_t element, bool out, bool noChain);
  void Advance(int32_t target, double time);
};

}  // namespace rendering
