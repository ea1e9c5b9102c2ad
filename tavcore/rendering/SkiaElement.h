#pragma once
// A slide element drawn by the 2D renderer: the renderer plans the element's render layers, the
// element keeps one engine object per layer and lets the engine pull their pictures from the
// renderer. Attaching blocks in the renderer until a layer's texture exists, so it runs on
// workers; the element waits for them before it goes.
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <vector>

#include "bh2d.pb.h"
#include "slide.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/SkiaLayers.h"
#include "tavcore/rendering/SlideElement.h"
#include "tavcore/rendering/SlideElements.h"

namespace bh::data {
class Presentation;
}
namespace bh2d {
class IBH2D;
}

namespace rendering::elements {

// One of an element's builds: its UUID and, when it has one, its transition.
struct ElementBuild {
  TavUUID uuid{};
  std::optional<zeTransition> transition;
  double Duration() const { return transition ? transition->duration : 0.0; }
};

class SkiaElement final : public ElementBase, public IScrollableSlideElement {
 public:
  // The element's data links are resolved against its slide for the context given (live values);
  // without a slide only its own links resolve, alternate links find nothing.
  SkiaElement(const bh::data::Slide_Element& element, const bh::data::Presentation* presentation,
              RenderEngineController* controller, const bh::data::Slide* slide = nullptr,
              const tav::DataLinkContext* context = nullptr);
  ~SkiaElement() override;

  const std::optional<ElementBuild>& BuildIn() const { return buildIn_; }
  const std::optional<ElementBuild>& BuildOut() const { return buildOut_; }
  double BuildDuration(bool out) const;
  const bh::data::Slide_Element& Element() const { return element_; }
  bh::data::SlideElement Content();

  // Makes the engine objects of the layers that have none and starts attaching them to the
  // renderer; empty when one cannot be made.
  std::vector<std::shared_future<void>> Preroll();
  // Returns once no attach task of this element runs.
  void WaitForAttach();

  size_t LayerCount() const;
  // The layer at a 2D-renderer index; null for an empty entry or past the end.
  layers::SkiaLayerBase* SkiaLayerAt(uint32_t index);
  // Layers with their 2D-renderer index, in index order (empty entries left out).
  std::vector<std::pair<uint32_t, layers::SkiaLayerBase*>> Layers() const;
  bool LayerHasBuild() const { return element_.childbuilds_size() > 0; }

  // ISlideElement
  uint32_t LayerCount(TavSlideElementLayer) const override { return static_cast<uint32_t>(LayerCount()); }
  layers::Layer* GetLayer(TavSlideElementLayer kind, int32_t index) override;
  // Refreshes the element's content; the position is the 2D renderer's business.
  bool UpdateLayerPosition(TavSlideElementLayer, int32_t, TavPoint, TavIntSize) override { return Refresh(); }
  bool CreateLayer(TavSlideElementLayer, int32_t, TavPoint, TavIntSize, std::vector<int32_t>&) override {
    return false;
  }
  std::optional<bool> HasVisibleText(const TavUUID& uuid, const std::string& name) override;
  // Marks the layers that are the first of the slide to show their input.
  void RegisterLiveVideoInputs(std::set<int32_t>& claimed) override;
  void NotifyTriggered() override;
  bool LayerHasBuild(int32_t) const override { return LayerHasBuild(); }

  // IScrollableSlideElement
  bool UpdateScrolling(TavPoint, TavIntSize, const std::vector<int32_t>&) override { return true; }
  void CompleteTicker() override {}
  bool ContinueFrom(std::shared_ptr<IScrollableSlideElement> previous) override;
  bool HasBounds(const TavRect& rect) const override;
  TavIntSize SegmentSize(int32_t) override { return {}; }

  // New content from the element's data links; false without a renderer.
  bool Refresh();

 private:
  void BuildLayers();
  void ShiftLayerIndices(uint32_t from, int64_t delta);
  layers::SkiaMultiSegmentLayer* FindScrollingLayer();
  static std::vector<bh::data::RenderLayer> CollectScrollingRun(const std::vector<bh::data::RenderLayer>& list,
                                                               size_t first);
  std::shared_ptr<bh2d::ISlideElementRenderer> Renderer() const;

  std::optional<ElementBuild> buildIn_, buildOut_;
  RenderEngineController* controller_;

  bh::data::Slide_Element element_;
  bh::data::SlideElement content_;
  std::recursive_mutex lock_;

  // Guards the renderer pointer and the layer map against attach tasks still running.
  mutable std::recursive_mutex layersMutex_;
  std::shared_ptr<bh2d::ISlideElementRenderer> renderer_;
  std::map<uint32_t, std::unique_ptr<layers::SkiaLayerBase>> layers_;
  std::vector<std::shared_future<void>> attachTasks_;
};

// Where elements find the 2D renderer library; tests hand in their own. Null gives the running one.
void SetElementRendererLibrary(bh2d::IBH2D* (*source)());
bh2d::IBH2D* ElementRendererLibrary();
// How long an element waits for the host's web cookies.
inline constexpr int64_t kCookieWaitMs = 10'000;

// A build of the slide message as the element keeps it; none when the build names no UUID.
std::optional<ElementBuild> ElementBuildFromProto(const bh::data::Slide_Element_Build& build);

}  // namespace rendering::elements
