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
#include <optional>
#include <vector>

#include "bh2d.pb.h"
#include "slide.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/SkiaLayers.h"
#include "tavcore/rendering/SlideElement.h"

namespace bh::data {
class Presentation;
}

namespace rendering::elements {

// One of an element's builds: its UUID and, when it has one, its transition.
struct ElementBuild {
  TavUUID uuid{};
  std::optional<zeTransition> transition;
  double Duration() const { return transition ? transition->duration : 0.0; }
};

class SkiaElement final : public ISlideElement {
 public:
  // The element's data links are resolved against its slide for the context given (live values);
  // without a slide only its own links resolve, alternate links find nothing.
  SkiaElement(const bh::data::Slide_Element& element, const bh::data::Presentation* presentation,
              RenderEngineController* controller, const bh::data::Slide* slide = nullptr,
              const tav::DataLinkContext* context = nullptr);
  ~SkiaElement() override;

  // Base facts the slide sets after construction.
  void SetOwner(std::weak_ptr<ISlide> owner) { owner_ = std::move(owner); }
  void SetEngine(IBHRender* engine, zeTexObj* slideObject) {
    engine_ = engine;
    slideObject_ = slideObject;
  }
  const std::optional<ElementBuild>& BuildIn() const { return buildIn_; }
  const std::optional<ElementBuild>& BuildOut() const { return buildOut_; }
  double BuildDuration(bool out) const;
  const bh::data::Slide_Element& Element() const { return element_; }

  // Makes the engine objects of the layers that have none and starts attaching them to the
  // renderer; empty when one cannot be made.
  std::vector<std::shared_future<void>> Preroll();
  // Returns once no attach task of this element runs.
  void WaitForAttach();

  size_t LayerCount() const { return layers_.size(); }
  layers::SkiaLayerBase* GetLayer(uint32_t index);
  // Layers with their 2D-renderer index, in index order (empty entries left out).
  std::vector<std::pair<uint32_t, layers::SkiaLayerBase*>> Layers() const;
  bool LayerHasBuild() const { return element_.childbuilds_size() > 0; }

  // ISlideElement
  const TavUUID* GetUUID() const override { return &uuid_; }
  TavUUID GetOwnerUUID() const override;
  bool IsLayered() const override { return false; }
  uint32_t GetLayerItemCount(TavSlideElementLayer) const override { return 0; }
  bool RenderLayerItemInitial(TavSlideElementLayer, int32_t, TavPoint, TavIntSize, std::vector<int32_t>&) override {
    return false;
  }
  void RenderLayerItem(TavSlideElementLayer, int32_t, TavPoint, TavIntSize) override {}
  void CopyLayerItemPixels(TavSlideElementLayer, int32_t, TavPoint, TavIntSize, int32_t, bool,
                           const PixelsFunction&) override {}
  void SetLayerItemOpacity(TavSlideElementLayer, int32_t, float) override {}
  void QueryHasText(std::optional<bool>&, const TavUUID&, const std::string&) const override {}
  void AnnounceTriggeredMedia() override {}
  void ReleaseLayerResources() override {}
  void AddVideoInputs(std::set<int32_t>&) const override {}

 private:
  void BuildLayers();

  TavUUID uuid_{};
  std::weak_ptr<ISlide> owner_;
  std::optional<ElementBuild> buildIn_, buildOut_;
  RenderEngineController* controller_;
  IBHRender* engine_ = nullptr;
  zeTexObj* slideObject_ = nullptr;

  bh::data::Slide_Element element_;
  bh::data::SlideElement content_;
  std::recursive_mutex lock_;

  // Guards the renderer pointer and the layer map against attach tasks still running.
  mutable std::mutex layersMutex_;
  std::shared_ptr<bh2d::ISlideElementRenderer> renderer_;
  std::map<uint32_t, std::unique_ptr<layers::SkiaLayerBase>> layers_;
  std::vector<std::shared_future<void>> attachTasks_;
};

// A build of the slide message as the element keeps it; none when the build names no UUID.
std::optional<ElementBuild> ElementBuildFromProto(const bh::data::Slide_Element_Build& build);

}  // namespace rendering::elements
