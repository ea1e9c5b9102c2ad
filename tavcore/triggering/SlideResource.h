#pragma once
// One slide in a layer slot: owns the render slide and a record per element it knows, prerolls
// the slide (engine objects, monitoring, first drawing), redraws elements in the background while
// the slide is on air and publishes their changes once per period.
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "slide.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/SlideElement.h"
#include "tavcore/triggering/ClientChannel.h"
#include "tavcore/triggering/TriggerableResource.h"

namespace tav::triggering::resources {

class SlideResource final : public TriggerableResource {
 public:
  static constexpr int32_t kHostType = 1;

  // What keeps an element current; only the ones drawn from live data set anything but none.
  enum class RefreshKind : uint8_t { None = 0, EachSecond = 2, TwiceASecond = 3 };

  struct ElementData {
    std::future<void> updateTask;
    std::shared_ptr<rendering::ISlideElement> element;
    int32_t updateState = 0;  // 0 idle, 1 redraw pending or running, 2 the same as a full redraw
    bool forceUpdate = false;
    std::atomic<RefreshKind> refreshKind{RefreshKind::None};
    RefreshKind secondaryRefreshKind = RefreshKind::None;
  };

  SlideResource(const tav::ClientContext& owner, std::shared_ptr<rendering::ISlide> slide, const bh::data::Slide& data,
                const TavUUID& slotKey);
  ~SlideResource() override;

  // Appends a record for every element of the slide that the render slide knows and that has none
  // yet, last element first.
  void CreateElementData(const bh::data::Slide& data, const rendering::ISlide& slide);

  bool Preroll() override { return false; }  // a slide prerolls only after its slot's previous resource
  bool PrerollAfter(IClientChannel* channel, const std::shared_ptr<TriggerableResource>& previous) override;
  bool StartMonitoringAllExternalResources(IClientChannel* channel) override { return MonitorAll(true, channel); }
  bool StopMonitoringAllExternalResources(IClientChannel* channel) override { return MonitorAll(false, channel); }
  void OnActivated() override;
  void OnDeactivated() override;
  bool Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer) override;
  void FinishUpdate(bool shuttingDown) override;
  const std::string* GetName() const override;

  bool TriggerBuildStep(int32_t build, int32_t* reached, const std::weak_ptr<rendering::IRenderer>& renderer);
  void MarkElementForUpdate(const TavUUID& element);
  void CollectVideoInputs(std::set<int32_t>& inputs) const;

  std::shared_ptr<rendering::ISlide> RenderSlide() const { return renderSlide_; }
  const bh::data::Slide& SlideData() const { return slideData_; }
  int32_t BuildIndex() const { return buildIndex_; }
  size_t ElementCount() const { return elements_.size(); }
  bool IsSecondaryCopy() const { return isSecondaryCopy_; }
  void SetSecondaryCopy(bool secondary) { isSecondaryCopy_ = secondary; }
  std::optional<zeTransition>& Transition() { return transition_; }

 private:
  using Record = std::shared_ptr<ElementData>;
  bool ForEachElementConcurrently(IClientChannel* channel,
                                  const std::function<bool(const Record&, IClientChannel*)>& function);
  bool MonitorAll(bool start, IClientChannel* channel);
  bool MonitorElement(bool start, const TavUUID& resource, const Record& record, uint64_t handle,
                      IClientChannel* channel) const;
  bool RenderElement(const Record& record, bool initial, IClientChannel* channel) const;
  bool UpdateElementLayer(const Record& record, int32_t layer, int32_t item, bool initial,
                          IClientChannel* channel) const;
  void HandOverScrolling(const SlideResource& previous);

  int32_t buildIndex_ = 0;
  std::shared_ptr<rendering::ISlide> renderSlide_;
  std::vector<Record> elements_;
  bool prerolled_ = false;
  bool prerollResult_ = false;
  bool publishPending_ = false;
  bh::data::Slide slideData_;
  std::optional<zeTransition> transition_;
  bool isSecondaryCopy_ = false;
  bool nextSlideRedrawPending_ = true;
  // Redraws outlive the preroll call that gave the channel.
  std::unique_ptr<IClientChannel> channel_;
};

// Whether the document store's resolved feature flags draw slides in the core.
bool CoreSlideRendering();

}  // namespace tav::triggering::resources
