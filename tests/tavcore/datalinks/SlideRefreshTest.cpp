// When the slide resource draws linked elements again: on a fake engine whose clock only moves when
// the test says so, with live values set in the state stores.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/ScratchDir.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/FileSystemWatcher.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {
namespace {

using triggering::resources::SlideResource;
using Rate = SlideResource::TimerUpdateRate;
using Link = bh::data::Slide_Element_DataLink;

constexpr const char* kSlide = "11111111-0000-0000-0000-000000000000";
constexpr const char* kTimerId = "22222222-0000-0000-0000-000000000000";
constexpr int64_t kPeriod = 16'000'000;                // ns
constexpr int64_t kWallBase = 17'735'705'980'000'000;  // 10:29:58.000 in 100 ns ticks

// A resource standing for whatever a layer holds; only its handle is read.
struct Placeholder final : TriggerableResource {
  explicit Placeholder(uint32_t id)
      : TriggerableResource(triggering::resources::ResourceKind::Media, ResourceHostRecord{}) {
    SetHandle({id, 0, 0});
  }
};

// The engine's face, on a manual clock.
struct FakeEngine final : triggering::ITriggerEngine {
  explicit FakeEngine(test::ManualLoopClock& clock) : clock_(clock) {}
  void ActivateResource(std::shared_ptr<TriggerableResource>) override {}
  void DeactivateResource(std::shared_ptr<TriggerableResource>) override {}
  void ClearSlot(int32_t, const TavUUID&, bool) override {}
  double GetCurrentTime() const override { return static_cast<double>(clock_.Now()) / 1e9; }
  int64_t GetSystemTime() const override { return kWallBase + (clock_.Now() - start) / 100; }
  bool GetLayerAutoAdvanceFlag(int32_t layer) const override { return autoAdvance[layer]; }
  std::shared_ptr<TriggerableResource> FindResource(int32_t layer, const TavUUID&,
                                                    const std::string*) override {
    auto found = layers.find(layer);
    return found == layers.end() ? nullptr : found->second;
  }
  bool HasNewStageMessage() const override { return false; }
  const ResourceHostRecord* GetForegroundLibraryRecord() const override {
    return library.owner.cueId == TavUUID{} ? nullptr : &library;
  }
  bool IsVideoInputInUse(int32_t index) override { return inputsInUse.contains(index); }
  int64_t GetChordChartSlideHandle() const override { return chordChartSlide; }

  test::ManualLoopClock& clock_;
  const int64_t start = clock_.Now();
  std::map<int32_t, std::shared_ptr<TriggerableResource>> layers;
  bool autoAdvance[17] = {};
  ResourceHostRecord library{};
  std::set<int32_t> inputsInUse;
  int64_t chordChartSlide = -1;
};

// An element that notes its opacity and the timer values it drew. Like the slide's own elements it reads its
// live value first and then draws, which a test may hold at a gate.
struct SeenElement final : test::FakeElement {
  using FakeElement::FakeElement;
  void SetLayerOpacity(rendering::TavSlideElementLayer, int32_t, float value) override { opacity = value; }
  bool UpdateLayerPosition(rendering::TavSlideElementLayer layer, int32_t item, rendering::TavPoint position,
                           rendering::TavIntSize size) override {
    const auto states = RuntimeStateStore::Instance().timer_runtime_states.Get();
    const double value = states.empty() ? -1.0 : states[0].current_time();
    if (drawing) drawing->Pass();
    {
      std::lock_guard lock(mutex);
      drawn.push_back(value);
    }
    return FakeElement::UpdateLayerPosition(layer, item, position, size);
  }
  std::vector<double> Drawn() {
    std::lock_guard lock(mutex);
    return drawn;
  }
  float opacity = -1;
  test::Gate* drawing = nullptr;
  std::mutex mutex;
  std::vector<double> drawn;
};

void SetCoreSlideRendering(bool on) {
  bh::data::ResolvedFeatureFlags flags;
  flags.set_core_slide_rendering(on);
  DocumentStateStore::Instance().feature_flags.Set(flags);
}

std::string ElementId(int n) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08d-0000-0000-0000-000000000001", n);
  return buffer;
}

class SlideRefresh : public ::testing::Test {
 protected:
  SlideRefresh() { SetCoreSlideRendering(true); }
  ~SlideRefresh() override {
    resource.reset();
    SetCoreSlideRendering(false);
    auto& store = RuntimeStateStore::Instance();
    store.timer_runtime_states.Set(std::vector<bh::data::TimerRuntimeState>());
    store.presentation_media.Set(std::nullopt);
    store.stage_message.Set(std::string());
  }

  // One element per link list; the elements are numbered from 1 in slide order.
  void Make(const std::vector<std::vector<Link>>& elements) {
    bh::data::Slide slide;
    slide.mutable_uuid()->set_string(kSlide);
    for (size_t i = 0; i < elements.size(); ++i) {
      auto* element = slide.add_elements();
      element->mutable_element()->mutable_uuid()->set_string(ElementId(static_cast<int>(i + 1)));
      for (const auto& link : elements[i]) *element->add_data_links() = link;
    }
    renderSlide = std::static_pointer_cast<test::FakeSlide>(
        factory.CreateSlide(slide, TavLayerIndexPresentation, nullptr, nullptr));
    TavUUID owner{};
    (void)uuid::FromMessage(slide.uuid(), &owner);
    for (auto& [key, element] : renderSlide->elements) {
      TavUUID id{};
      (void)uuid::FromString(key, &id);
      element = std::make_shared<SeenElement>(id, owner, journal);
    }
    resource = std::make_shared<SlideResource>(ClientContext{}, renderSlide, slide, uuid::Null());
    ASSERT_TRUE(resource->PrerollAfter(&channel, nullptr));
    journal.Clear();
  }
  SeenElement& ElementNumber(int n) {
    TavUUID id{};
    (void)uuid::FromString(ElementId(n), &id);
    return static_cast<SeenElement&>(*renderSlide->elements.at(uuid::ToString(id)));
  }
  // Runs periods; before each, `before` may change the live values. Returns the redraws per element.
  std::vector<size_t> Run(int periods, const std::function<void(int)>& before = {}) {
    journal.Clear();
    for (int i = 0; i < periods; ++i) {
      if (before) before(i);
      EXPECT_TRUE(resource->Update(engine, {}));
      resource->FinishUpdate(true);
      clock.Advance(kPeriod);
    }
    std::vector<size_t> counts;
    for (int n = 1; n <= static_cast<int>(renderSlide->elements.size()); ++n)
      counts.push_back(journal.Count("render " + ElementNumber(n).Name()));
    return counts;
  }

  test::Journal journal;
  test::FakeRenderFactory factory{journal};
  std::shared_ptr<test::FakeSlide> renderSlide;
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  triggering::ClientChannel channel{ClientContext{}, host};
  test::ManualLoopClock clock;
  FakeEngine engine{clock};
  std::shared_ptr<SlideResource> resource;
};

Link TimerLink(bh::data::Timer_Format::Style hour, bh::data::Timer_Format::Style second) {
  Link link;
  link.mutable_timer_text()->mutable_timer_uuid()->set_string(kTimerId);
  link.mutable_timer_text()->mutable_timer_format()->set_hour(hour);
  link.mutable_timer_text()->mutable_timer_format()->set_second(second);
  return link;
}

void SetTimer(double value, bool running) {
  std::vector<bh::data::TimerRuntimeState> states(1);
  states[0].mutable_timer_uuid()->set_string(kTimerId);
  states[0].set_current_time(value);
  states[0].set_is_running(running);
  states[0].set_has_started(true);
  RuntimeStateStore::Instance().timer_runtime_states.Set(states);
}

TEST(TimerRedraw, FollowsThePrecisionTheFormatShows) {
  struct Case {
    double value, previous;
    Rate rate;
    bool redraw;
  };
  const Case cases[] = {
      {3599, 3601, Rate::Hours, true},  {3500, 3599, Rate::Hours, false},  {59, 61, Rate::Minutes, true},
      {61, 119, Rate::Minutes, false},  {9.9, 10.0, Rate::Seconds, true},  {9.8, 9.9, Rate::Seconds, false},
      {9.55, 9.8, Rate::Seconds, true}, {9.56, 9.8, Rate::Seconds, false}, {1, 1, Rate::EveryChange, true},
      {5, -1, Rate::Hours, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(triggering::resources::TimerNeedsRedraw(c.value, c.previous, c.rate), c.redraw)
        << c.value << " " << c.previous;
  bh::data::Timer_Format format;
  EXPECT_EQ(triggering::resources::TimerUpdateRateOf(format), Rate::Hours);
  format.set_minute(bh::data::Timer_Format::STYLE_SHORT);
  EXPECT_EQ(triggering::resources::TimerUpdateRateOf(format), Rate::Minutes);
  format.set_second(bh::data::Timer_Format::STYLE_SHORT);
  EXPECT_EQ(triggering::resources::TimerUpdateRateOf(format), Rate::Seconds);
  format.set_millisecond(bh::data::Timer_Format::STYLE_SHORT);
  EXPECT_EQ(triggering::resources::TimerUpdateRateOf(format), Rate::EveryChange);
}

TEST_F(SlideRefresh, TimersRedrawAtTheirRateAndClocksOncePerSecond) {
  Link clock;
  clock.mutable_clock_text();
  Make({{TimerLink(bh::data::Timer_Format::STYE_NONE, bh::data::Timer_Format::STYLE_LONG)},
        {TimerLink(bh::data::Timer_Format::STYLE_LONG, bh::data::Timer_Format::STYE_NONE)},
        {clock}});
  // A countdown from 300.5 s over 125 periods (2 s): a seconds format redraws four times a second
  // (each quarter second it has gone down), an hours format only when the hour changes.
  const auto counts = Run(125, [](int i) { SetTimer(300.5 - i * 0.016, true); });
  EXPECT_EQ(counts[0], 8u);  // the first value, then every 16 periods (0.256 s) while it counts down
  EXPECT_EQ(counts[1], 1u);  // the first value only
  EXPECT_EQ(counts[2], 2u);  // 10:29:58 and 10:29:59
  // A stopped timer is not drawn again, whatever its value.
  const auto stopped = Run(60, [](int i) { SetTimer(100 - i, false); });
  EXPECT_EQ(stopped[0], 0u);
}

// A redraw that takes long (the renderer busy) while its countdown goes on: no new redraw starts beside it,
// and the period after it ends draws the value then, without waiting for the countdown's next change.
TEST_F(SlideRefresh, AValueThatChangesDuringARedrawIsDrawnRightAfterIt) {
  Make({{TimerLink(bh::data::Timer_Format::STYE_NONE, bh::data::Timer_Format::STYLE_LONG)}});
  test::Gate gate;
  SeenElement& element = ElementNumber(1);
  element.drawing = &gate;
  element.drawn.clear();  // the first drawing's
  gate.Close();
  auto period = [&](double value) {
    SetTimer(value, true);
    EXPECT_TRUE(resource->Update(engine, {}));
    resource->FinishUpdate(false);
    clock.Advance(kPeriod);
  };
  period(10.9);
  for (double value : {10.4, 9.9, 9.4, 8.9}) period(value);
  EXPECT_EQ(journal.Count("render"), 0u);
  gate.Open();
  ASSERT_TRUE(journal.WaitFor("render", 1));
  resource->FinishUpdate(true);
  period(8.9);  // the countdown has not moved since
  resource->FinishUpdate(true);
  // The held redraw read its value when it began, whichever that was; the next one reads the latest.
  const auto drawn = element.Drawn();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1], 8.9);
}

// A slide leaves (the next cue on its layer) while a redraw of its element is still drawing, a long layout
// say: its resource goes at once, on the trigger loop, and the redraw ends on its own; what it held is freed
// then. (The resource waited for the redraw and held the loop, and every cue, as long.)
TEST_F(SlideRefresh, ASlideThatLeavesDuringARedrawDoesNotWaitForIt) {
  Make({{TimerLink(bh::data::Timer_Format::STYE_NONE, bh::data::Timer_Format::STYLE_LONG)}});
  test::Gate gate;
  ElementNumber(1).drawing = &gate;
  gate.Close();
  SetTimer(10.9, true);
  EXPECT_TRUE(resource->Update(engine, {}));
  const std::weak_ptr<SlideResource::ElementData> record = resource->ElementRecord(0);
  resource.reset();
  EXPECT_EQ(journal.Count("render"), 0u) << "the resource went before the held redraw drew";
  gate.Open();
  ASSERT_TRUE(journal.WaitFor("render", 1));
  // The redraw's task lets go of the record once it has been waited for, on the task pool (bounded).
  for (int i = 0; i < 5000 && !record.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(record.expired());
}

TEST_F(SlideRefresh, ACountdownRedrawsHalfASecondAfterItsMediaStops) {
  Link countdown;
  countdown.mutable_video_countdown()->mutable_timer_format()->set_second(bh::data::Timer_Format::STYLE_LONG);
  Make({{countdown}});
  engine.layers[1] = std::make_shared<Placeholder>(5);
  bh::data::TriggerTransferRenderState_MediaState media;
  media.mutable_current_media()->mutable_video()->mutable_transport()->set_out_point(60);
  media.set_is_playing(true);
  auto& store = RuntimeStateStore::Instance().presentation_media;
  // Playing for one second: redrawn as its whole seconds change and each quarter second.
  const auto playing = Run(63, [&](int i) {
    media.set_time_remaining(static_cast<float>(30 - i * 0.016));
    store.Set(media);
  });
  EXPECT_GE(playing[0], 4u);
  media.set_is_playing(false);
  store.Set(media);
  // Stopped: redrawn every period for half a second (32 periods of 16 ms), then left alone.
  const auto tail = Run(32);
  const auto after = Run(40);
  EXPECT_EQ(tail[0], 32u);
  EXPECT_EQ(after[0], 0u);
  // A new media resource on the layer: one redraw.
  engine.layers[1] = std::make_shared<Placeholder>(6);
  EXPECT_EQ(Run(3)[0], 1u);
}

TEST_F(SlideRefresh, SlideLinksFollowTheSlideOnAirAndNextSlidesWaitForOne) {
  Link current;
  current.mutable_slide_text();
  Link next;
  next.mutable_slide_text()->set_source_slide(Link::SLIDE_SOURCE_TYPE_NEXT_SLIDE);
  Make({{current}, {next}});
  // No slide on air: nothing changed for the current-slide element; the next-slide one is drawn in
  // the first period only.
  EXPECT_EQ(Run(5), (std::vector<size_t>{0, 1}));
  engine.layers[2] = std::make_shared<Placeholder>(7);
  EXPECT_EQ(Run(5), (std::vector<size_t>{1, 1}));
  engine.layers[2] = std::make_shared<Placeholder>(8);
  EXPECT_EQ(Run(5), (std::vector<size_t>{1, 1}));
  EXPECT_EQ(Run(5), (std::vector<size_t>{0, 0}));
}

TEST_F(SlideRefresh, VisibilityWithoutUsableConditions) {
  auto visibility = [](int criterion) {
    Link link;
    link.mutable_visibility_link()->set_visibility_criterion(
        static_cast<bh::data::Slide_Element_DataLink_VisibilityLink_VisibilityCriterion>(criterion));
    // Unusable: a UUID that does not parse, and a criterion out of range.
    auto* timer = link.mutable_visibility_link()->add_conditions()->mutable_timer_visibility();
    timer->mutable_timer_uuid()->set_string("not a uuid");
    link.mutable_visibility_link()->add_conditions()->mutable_element_visibility()->set_visibility_criterion(
        static_cast<
            bh::data::
                Slide_Element_DataLink_VisibilityLink_Condition_ElementVisibility_ElementVisibilityCriterion>(
            7));
    return link;
  };
  Make({{visibility(0)}, {visibility(1)}, {visibility(2)}});
  Run(1);
  EXPECT_EQ(ElementNumber(1).opacity, 1.0f);  // all of none
  EXPECT_EQ(ElementNumber(2).opacity, 0.0f);  // any of none
  EXPECT_EQ(ElementNumber(3).opacity, 1.0f);  // none of none
  EXPECT_TRUE(resource->ElementRecord(0)->visibilityConditions.empty());
}

TEST_F(SlideRefresh, AVideoInputConditionFollowsTheInputOnAir) {
  using Input = bh::data::Slide_Element_DataLink_VisibilityLink_Condition_VideoInputVisibility;
  auto input = [](Input::VideoInputVisibilityCriterion criterion) {
    Link link;
    link.mutable_visibility_link()->set_visibility_criterion(
        bh::data::Slide_Element_DataLink_VisibilityLink::VISIBILITY_CRITERION_ALL);
    auto* condition = link.mutable_visibility_link()->add_conditions()->mutable_video_input_visibility();
    condition->set_video_input_index(2);
    condition->set_visibility_criterion(criterion);
    return link;
  };
  Make({{input(Input::VIDEO_INPUT_VISIBILITY_CRITERION_ACTIVE)},
        {input(Input::VIDEO_INPUT_VISIBILITY_CRITERION_INACTIVE)}});
  const auto opacities = [&] { return std::make_pair(ElementNumber(1).opacity, ElementNumber(2).opacity); };
  Run(1);
  EXPECT_EQ(opacities(), std::make_pair(0.0f, 1.0f));
  engine.inputsInUse = {1, 3};  // the inputs beside it
  Run(1);
  EXPECT_EQ(opacities(), std::make_pair(0.0f, 1.0f));
  engine.inputsInUse = {2};
  Run(1);
  EXPECT_EQ(opacities(), std::make_pair(1.0f, 0.0f));
  engine.inputsInUse.clear();
  Run(1);
  EXPECT_EQ(opacities(), std::make_pair(0.0f, 1.0f));
}

TEST_F(SlideRefresh, APlaylistItemLinkFollowsTheLibraryItemOnAirNotTheSlide) {
  Link item;
  item.mutable_playlist_item();
  Make({{item}});
  const auto cue = [](const char* text) {
    ClientContext owner;
    (void)uuid::FromCString(text, &owner.cueId);
    ResourceHostRecord record;
    record.owner = owner;
    return record;
  };
  EXPECT_EQ(Run(3), (std::vector<size_t>{0}));
  // A slide of a cue from elsewhere is no playlist item.
  engine.layers[2] = std::make_shared<Placeholder>(7);
  EXPECT_EQ(Run(3), (std::vector<size_t>{0}));
  engine.library = cue("33333333-0000-0000-0000-000000000001");
  EXPECT_EQ(Run(3), (std::vector<size_t>{1}));
  engine.library = cue("33333333-0000-0000-0000-000000000002");
  EXPECT_EQ(Run(3), (std::vector<size_t>{1}));
  engine.library = ResourceHostRecord{};
  EXPECT_EQ(Run(3), (std::vector<size_t>{1}));
  EXPECT_EQ(Run(3), (std::vector<size_t>{0}));
}

TEST_F(SlideRefresh, AChordChartLinkFollowsTheSlideWhoseChartIsShown) {
  Link chart;
  chart.mutable_chord_chart();
  Make({{chart}});
  EXPECT_EQ(Run(3), (std::vector<size_t>{0}));
  // Another presentation slide whose chart is not the one shown.
  engine.layers[2] = std::make_shared<Placeholder>(7);
  EXPECT_EQ(Run(3), (std::vector<size_t>{0}));
  engine.chordChartSlide = 0x0000000500000007;
  EXPECT_EQ(Run(3), (std::vector<size_t>{1}));
  EXPECT_EQ(Run(3), (std::vector<size_t>{0}));
}

TEST_F(SlideRefresh, AStageSlideShowsTheClearedPresentationOnceWhenTheEngineSaysSo) {
  Link next;
  next.mutable_slide_text()->set_source_slide(Link::SLIDE_SOURCE_TYPE_NEXT_SLIDE);
  Make({{next}});
  EXPECT_EQ(Run(3), (std::vector<size_t>{1}));
  EXPECT_EQ(Run(3), (std::vector<size_t>{0}));
  resource->SetNextSlideRedrawPending(true);
  EXPECT_EQ(Run(3), (std::vector<size_t>{1}));
  EXPECT_FALSE(resource->NextSlideRedrawPending());
}

TEST_F(SlideRefresh, AFileChangeRedrawsOnceAndASecondFeedReplacesTheWatch) {
  tavtest::ScratchDir dir;
  std::ofstream(dir.path() / "first.txt") << "one";
  std::ofstream(dir.path() / "second.txt") << "one";
  setenv("TAV_DRIVE_MAP", ("Z:=" + dir.path().string()).c_str(), 1);
  auto watcher = FileSystemWatcher::Create();
  ASSERT_EQ(watcher->Start(nullptr, nullptr), 0);
  InterfaceRegistry::Current().Set<IFileSystemWatcher>(watcher);
  auto feed = [](const char* name) {
    Link link;
    auto* url = link.mutable_file_feed()->mutable_url();
    url->set_platform(bh::data::URL::PLATFORM_WIN32);
    url->set_absolute_string(std::string("file:///Z:/") + name);
    return link;
  };
  Make({{feed("first.txt"), feed("second.txt")}});
  ASSERT_TRUE(resource->ElementRecord(0)->fileWatch);
  EXPECT_EQ(Run(3)[0], 0u);

  auto waitForChange = [&] {
    for (int i = 0;
         i < 500 && resource->ElementRecord(0)->refreshKind.load() == SlideResource::RefreshKind::None; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  std::ofstream(dir.path() / "second.txt", std::ios::app) << " two";
  waitForChange();
  EXPECT_EQ(Run(3)[0], 1u);  // once, then the kind is reset
  // The first file's watch was replaced by the second's.
  std::ofstream(dir.path() / "first.txt", std::ios::app) << " two";
  std::ofstream(dir.path() / "second.txt", std::ios::app) << " three";  // after it: the events come in order
  waitForChange();
  EXPECT_EQ(Run(3)[0], 1u);
  resource.reset();
  InterfaceRegistry::Current().Set<IFileSystemWatcher>(std::weak_ptr<IFileSystemWatcher>());
  watcher->OnShutdown();
  unsetenv("TAV_DRIVE_MAP");
}

TEST_F(SlideRefresh, TheMessagePathLinksRecordsByIndex) {
  Make({{}, {}});
  bh::data::Message_Token token;
  token.mutable_timer()->set_name("Walk in");
  token.mutable_timer()->mutable_timer_uuid()->set_string(kTimerId);
  EXPECT_FALSE(resource->IsElementTimerLinked(0));
  EXPECT_FALSE(resource->LinkElementToTimerToken(2, token, Rate::Seconds));
  EXPECT_FALSE(resource->LinkElementToTimerToken(-1, token, Rate::Seconds));
  EXPECT_FALSE(resource->LinkElementToTimerToken(0, bh::data::Message_Token(), Rate::Seconds));
  EXPECT_TRUE(resource->LinkElementToTimerToken(0, token, Rate::Seconds));
  EXPECT_TRUE(resource->IsElementTimerLinked(0));
  EXPECT_EQ(resource->ElementRecord(0)->timerName, "Walk in");
  EXPECT_EQ(resource->ElementRecord(0)->lastTimerValue, 0.0);
  EXPECT_TRUE(resource->LinkElementToClock(1));
  EXPECT_EQ(resource->ElementRecord(1)->secondaryRefreshKind, SlideResource::RefreshKind::EachSecond);
  resource->SetSecondaryCopy(true);
  EXPECT_FALSE(resource->LinkElementToClock(1));
  resource->SetSecondaryCopy(false);
}

}  // namespace
}  // namespace tav
