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

#include "messages.pb.h"
#include "slide.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/SlideElement.h"
#include "tavcore/runtime/FileSystemWatcherBase.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace tav::triggering::resources {

class SlideResource final : public TriggerableResource {
 public:
  static constexpr int32_t kHostType = 1;
  // How long a preroll waits for the first fetch of the feeds its elements show (engine clock).
  static constexpr int64_t kFeedWaitMs = 2000;

  // What keeps an element current: the live value or clock its data links follow.
  enum class RefreshKind : uint8_t {
    None = 0,
    CurrentSlide = 1,
    EachSecond = 2,
    TwiceASecond = 3,
    MediaCountdown = 4,
    AutoAdvance = 5,
    ChordChart = 6,
    StageMessage = 7,
    Timer = 8,
    Visibility = 9,
    Capture = 10,
    PlaylistItem = 11,
    Timecode = 13,
    FileChanged = 14,
    FeedArrival = 15,
  };
  // The precision a timer format shows: redraws follow it.
  enum class TimerUpdateRate : int32_t { Hours = 1, Minutes = 2, Seconds = 3, EveryChange = 4 };

  struct MediaCountdownState {
    int64_t resourceHandle = -1;
    bool active = false;
    double changeTime = -1.0;
    TimerUpdateRate rate = TimerUpdateRate::Hours;
    double lastValue = -1.0;
    int32_t layer = 1;  // 1 presentation media, 3 announcement media, 7 audio
  };

  enum class ConditionType : int32_t {
    Timer = 0,
    Element = 1,
    VideoCountdown = 2,
    Capture = 3,
    VideoInput = 4,
    AudioCountdown = 5
  };
  struct VisibilityCondition {
    ConditionType type = ConditionType::Timer;
    TavUUID uuid{};
    std::string name;
    bool hasText = false;
    int64_t slideHandle = -1;
    std::string stageMessage;
    int32_t videoInputIndex = 0;
    int32_t criterion = 0;
  };

  struct ElementData {
    std::future<void> updateTask;
    std::shared_ptr<rendering::ISlideElement> element;
    int32_t updateState = 0;  // 0 idle, 1 redraw pending or running, 2 the same as a full redraw
    bool forceUpdate = false;
    std::atomic<RefreshKind> refreshKind{RefreshKind::None};  // the file watcher's thread writes it too
    RefreshKind secondaryRefreshKind = RefreshKind::None;
    RefreshKind visibilityKind = RefreshKind::None;
    // Timers
    TavUUID timerUUID{};
    std::string timerName;
    double lastTimerValue = 0.0;
    TimerUpdateRate timerRate = TimerUpdateRate::Hours;
    // Clocks and web content
    int64_t lastRedrawSecond = -1;
    int64_t lastRedrawMillisecond = -1;
    // Slides
    int64_t currentSlideHandle = -1;
    int64_t ccliSlideHandle = -1;
    uint64_t feedsArrived = 0;  // first feed fetches ended when the element last redrew for one
    int64_t chordChartSlideHandle = -1;
    bool showsNextSlide = false;
    TavUUID playlistItemUUID{};
    // Stage message
    std::string stageMessageText;
    double flashStartTime = 0.0;
    bool shouldFlash = false;
    // Media
    MediaCountdownState countdown;
    MediaCountdownState markerColorCountdown;
    // Auto-advance and capture
    int32_t autoAdvanceList = 0;
    double autoAdvanceChangeTime = -1.0;
    bool autoAdvanceActive = false;
    bool captureActive = false;
    double captureChangeTime = -1.0;
    // Visibility
    int32_t visibilityCriterion = 0;
    std::vector<VisibilityCondition> visibilityConditions;
    // File feed
    IFileSystemWatcher::WatchHandle fileWatch;
  };

  SlideResource(const tav::ClientContext& owner, std::shared_ptr<rendering::ISlide> slide,
                const bh::data::Slide& data, const TavUUID& slotKey);
  ~SlideResource() override;

  // Appends a record for every element of the slide that the render slide knows and that has none
  // yet, last element first.
  void CreateElementData(const bh::data::Slide& data, const rendering::ISlide& slide);

  bool Preroll() override { return false; }  // a slide prerolls only after its slot's previous resource
  bool PrerollAfter(IClientChannel* channel, const std::shared_ptr<TriggerableResource>& previous) override;
  bool StartMonitoringAllExternalResources(IClientChannel* channel) override {
    return MonitorAll(true, channel);
  }
  bool StopMonitoringAllExternalResources(IClientChannel* channel) override {
    return MonitorAll(false, channel);
  }
  void OnActivated() override;
  void OnDeactivated() override;
  bool Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer) override;
  void FinishUpdate(bool shuttingDown) override;
  const std::string* GetName() const override;

  bool TriggerBuildStep(int32_t build, int32_t* reached, const std::weak_ptr<rendering::IRenderer>& renderer);
  void MarkElementForUpdate(const TavUUID& element);
  void CollectVideoInputs(std::set<int32_t>& inputs) const;

  // The message path links elements to message timers and the clock by record index.
  bool IsElementTimerLinked(int index) const;
  bool LinkElementToClock(int index);
  bool LinkElementToTimerToken(int index, const bh::data::Message_Token& token, TimerUpdateRate rate);
  // Tests and the message path read the records.
  const std::shared_ptr<ElementData>& ElementRecord(size_t index) const { return elements_[index]; }

  std::shared_ptr<rendering::ISlide> RenderSlide() const { return renderSlide_; }
  const bh::data::Slide& SlideData() const { return slideData_; }
  int32_t BuildIndex() const { return buildIndex_; }
  bool BuildPosition(int32_t* index, int32_t* count) const override;
  size_t ElementCount() const { return elements_.size(); }
  bool IsSecondaryCopy() const { return isSecondaryCopy_; }
  void SetSecondaryCopy(bool secondary) { isSecondaryCopy_ = secondary; }
  std::optional<zeTransition>& Transition() { return transition_; }
  // Lets the elements that show the next slide draw once more in the next period while the
  // presentation layer is empty (a stage slide after the presentation was cleared).
  void SetNextSlideRedrawPending(bool pending) { nextSlideRedrawPending_ = pending; }
  bool NextSlideRedrawPending() const { return nextSlideRedrawPending_; }

 private:
  using Record = std::shared_ptr<ElementData>;
  bool ForEachElementConcurrently(IClientChannel* channel,
                                  const std::function<bool(const Record&, IClientChannel*)>& function);
  bool MonitorAll(bool start, IClientChannel* channel);
  // Whether the slide shows feeds (their first fetches ended or the wait for them did).
  bool AwaitFeeds() const;
  bool MonitorElement(bool start, const TavUUID& resource, const Record& record, uint64_t handle,
                      IClientChannel* channel) const;
  // Of a primary slide only; they use nothing of the resource, so a redraw may outlive it.
  static bool RenderElement(const Record& record, bool initial, IClientChannel* channel);
  static bool UpdateElementLayer(const Record& record, int32_t layer, int32_t item, bool initial,
                                 IClientChannel* channel);
  void HandOverScrolling(const SlideResource& previous);
  void UpdateElementForDataLink(const Record& record, const bh::data::Slide_Element_DataLink& link,
                                const bh::data::Slide& slide) const;
  void CheckPrimary(const Record& record, ITriggerEngine& engine);
  void CheckSecondary(const Record& record, ITriggerEngine& engine, int64_t second, int64_t millisecond);
  void CheckCountdown(const Record& record, MediaCountdownState& state, ITriggerEngine& engine) const;
  void CheckStageMessage(const Record& record, ITriggerEngine& engine) const;
  void EvaluateVisibility(const Record& record, ITriggerEngine& engine);
  void SetElementVisible(const Record& record, bool visible) const;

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

// Whether a timer moved enough for its shown precision to change.
bool TimerNeedsRedraw(double value, double previous, SlideResource::TimerUpdateRate rate);
SlideResource::TimerUpdateRate TimerUpdateRateOf(const bh::data::Timer_Format& format);

// A slide another resource put on the air leaves the screen and the engine (a message's or prop's slide
// when it clears itself).
void ClearShownSlide(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer,
                     const std::shared_ptr<TriggerableResource>& shown);

}  // namespace tav::triggering::resources
