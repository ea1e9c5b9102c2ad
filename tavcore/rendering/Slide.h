#pragma once
// A slide whose elements the host draws layer by layer, or a secondary slide that shows a primary
// slide's engine object on another screen.
#include <memory>
#include <vector>

#include "tavcore/rendering/SlideCore.h"
#include "tavcore/rendering/SlideElements.h"

namespace rendering {

class Slide final : public SlideCore, public std::enable_shared_from_this<Slide> {
 public:
  explicit Slide(IBHRender* engine) : SlideCore(engine) {}

  // Takes the primary's UUID and size; a secondary slide makes no elements and no builds.
  void InitializeSecondary(ISlide* primary, TavLayerIndex kind);
  ISlide* Primary() const { return primary_; }

  size_t GetElementCount() const override { return elements_.size(); }
  void CreateElements(RenderEngineController* controller, const bh::data::Slide& slide,
                      const SlideTextElementInfo& textElements, const bh::data::Presentation* presentation,
                      const tav::DataLinkContext* context) override;
  bool CreateEngineObject(const ElementObjectCallback& callback) override;
  std::shared_ptr<ISlideElement> FindElement(const TavUUID& uuid) const override;
  double GetBuildStepDuration(int32_t step) const override;
  // Whether one of its elements is a live video element of that input.
  bool UsesVideoInput(int32_t input) const override;

 private:
  bool HasElementAt(size_t index) const override { return ElementAt(index) != nullptr; }
  std::optional<BuildFacts> BuildOf(size_t index, bool out) const override;
  bool ChildHasBuild(size_t index, int32_t child) const override;
  size_t ElementCount() const override { return elements_.size(); }
  void ApplyBuildItem(const BuildItem& item, double time) override;
  bool IsSecondary() const override { return secondary_; }
  elements::ElementBase* ElementAt(size_t index) const;

  std::vector<std::shared_ptr<elements::ElementBase>> elements_;
  ISlide* primary_ = nullptr;
  bool secondary_ = false;
};

}  // namespace rendering
