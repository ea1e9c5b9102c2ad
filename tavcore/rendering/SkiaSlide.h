#pragma once
// A slide whose elements the 2D renderer draws: one engine slide object holding one object per
// render layer of each element, and the slide's build steps.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/SkiaElement.h"
#include "tavcore/rendering/SlideCore.h"

namespace bh::data {
class Presentation;
class Slide;
}  // namespace bh::data

namespace rendering {

class SkiaSlide final : public SlideCore, public std::enable_shared_from_this<SkiaSlide> {
 public:
  explicit SkiaSlide(IBHRender* engine) : SlideCore(engine) {}
  ~SkiaSlide() override;

  // Makes the engine slide object skip the elements' preroll (their owner prerolls them).
  void SetSkipElementPreroll(bool skip) { skipElementPreroll_ = skip; }

  size_t GetElementCount() const override { return elements_.size(); }
  void CreateElements(RenderEngineController* controller, const bh::data::Slide& slide,
                      const SlideTextElementInfo& textElements, const bh::data::Presentation* presentation,
                      const tav::DataLinkContext* context) override;
  bool CreateEngineObject(const ElementObjectCallback& callback) override;
  std::shared_ptr<ISlideElement> FindElement(const TavUUID& uuid) const override;
  double GetBuildStepDuration(int32_t) const override { return 0.0; }
  bool UsesVideoInput(int32_t input) const override;

 private:
  bool HasElementAt(size_t index) const override { return ElementAt(index) != nullptr; }
  std::optional<BuildFacts> BuildOf(size_t index, bool out) const override;
  bool ChildHasBuild(size_t index, int32_t) const override;
  size_t ElementCount() const override { return elements_.size(); }
  void ApplyBuildItem(const BuildItem& item, double time) override;
  elements::SkiaElement* ElementAt(size_t index) const;

  std::vector<std::shared_ptr<elements::SkiaElement>> elements_;
  bool skipElementPreroll_ = false;
};

}  // namespace rendering
