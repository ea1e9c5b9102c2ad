// Elements the 2D renderer draws, on a mocked engine and a renderer of ours: the layer kinds the
// renderer's plan gives, tickers spread over consecutive renderer layers, content refreshes that
// renumber layers, media files, other screens' pictures and the text and media queries.
#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "bh2d.pb.h"
#include "input.pb.h"
#include "tavCore.pb.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/rendering/BH2DRendererProxy.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaElement.h"
#include "tavcore/rendering/SkiaSlide.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace rendering::elements;
using rendering::layers::SkiaMultiSegmentLayer;
using testing::_;
using testing::Return;

constexpr const char* kDrawnId = "5d2e7b61-3c8f-4e1a-8b72-00000000d001";

zeTexObj* Handle(uintptr_t n) { return reinterpret_cast<zeTexObj*>(n); }

bh::data::RenderLayer Planned(const std::string& kind, int32_t segment = 0) {
  bh::data::RenderLayer layer;
  if (kind == "composite") layer.mutable_composite();
  if (kind == "scrolling") layer.mutable_scrolling()->set_segment_size(segment);
  if (kind == "cut_out") layer.mutable_cut_out();
  if (kind == "media") layer.mutable_media()->mutable_video();
  if (kind == "screen") layer.mutable_output_screen()->set_screen_name("elsewhere");
  layer.mutable_bounds()->mutable_size()->set_width(1000);
  layer.mutable_bounds()->mutable_size()->set_height(80);
  return layer;
}

// A renderer that plans what the test says and notes which layers it was asked to prepare.
// New content is planned again from what the test plans now.
class PlanningRenderer final : public bh2d::ISlideElementRenderer {
 public:
  PlanningRenderer(std::vector<bh::data::RenderLayer> plan, const std::vector<bh::data::RenderLayer>* source)
      : plan_(std::move(plan)), source_(source) {}
  const std::vector<bh::data::RenderLayer>& GetRenderLayers() override { return plan_; }
  void SetSlideImage(int32_t, int32_t, const uint8_t*, uint64_t, uint64_t) override {}
  bool ExternalInit(int32_t width, int32_t, uint32_t layer) override {
    std::lock_guard lock(mutex_);
    prepared_[layer] = width;
    return true;
  }
  bh2d::Texture* ExternalRender(double, int32_t, uint32_t) override { return nullptr; }
  void ExternalReleaseResources(uint32_t) override {}
  void SetAudioCallback(bh2d::AudioCallback) override {}
  bool Init(uint32_t, void*, void*, int32_t, int32_t, uint32_t) override { return true; }
  void Render(double, int32_t, bool, uint32_t) override {}
  void ReleaseResources(uint32_t) override {}
  void RenderAudio(double, int32_t, const bh2d::AudioCallback&) override {}
  void ApplySettings(const google::protobuf::Message& settings) override {
    std::lock_guard lock(mutex_);
    if (const auto* content = dynamic_cast<const bh::data::SlideElement*>(&settings)) contents_.push_back(*content);
    plan_ = *source_;
  }
  std::shared_ptr<bh2d::raster::Image> GetRasterImage(uint32_t) override { return nullptr; }

  std::map<uint32_t, int32_t> Prepared() {
    std::lock_guard lock(mutex_);
    return prepared_;
  }
  std::vector<bh::data::SlideElement> Contents() {
    std::lock_guard lock(mutex_);
    return contents_;
  }

 private:
  std::vector<bh::data::RenderLayer> plan_;
  const std::vector<bh::data::RenderLayer>* source_;
  std::mutex mutex_;
  std::map<uint32_t, int32_t> prepared_;  // layer: width
  std::vector<bh::data::SlideElement> contents_;
};

// The library elements ask for their renderers: each new renderer plans the current plan.
class PlanningLibrary final : public bh2d::IBH2D {
 public:
  std::unique_ptr<bh2d::IRenderer> CreateTestPattern(const bh::data::TestPatternRenderSettings&) override {
    return nullptr;
  }
  std::vector<bh::data::TestPatternDefinition> GetTestPatternDefinitions() override { return {}; }
  std::vector<uint8_t> RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings&, uint32_t,
                                                  uint32_t) override {
    return {};
  }
  std::unique_ptr<bh2d::IRenderer> CreateIdentificationOverlay(const bh::data::IdentificationOverlay&) override {
    return nullptr;
  }
  std::unique_ptr<bh2d::IRenderer> CreateLayerIdentificationOverlay(
      const bh::data::LayerIdentificationOverlay&) override {
    return nullptr;
  }
  std::unique_ptr<bh2d::ISlideElementRenderer> CreateSlideElementRenderer(
      const bh::data::SlideElement& content) override {
    given.push_back(content);
    auto renderer = std::make_unique<PlanningRenderer>(plan, &plan);
    made.push_back(renderer.get());
    return renderer;
  }
  std::unique_ptr<bh2d::IRenderer> CreateSlidePreviewRenderer(const bh::data::SlidePreview&) override {
    return nullptr;
  }

  std::vector<bh::data::RenderLayer> plan;
  std::vector<PlanningRenderer*> made;  // owned by the elements
  std::vector<bh::data::SlideElement> given;
};

PlanningLibrary* library = nullptr;
bh2d::IBH2D* PlanningLibrarySource() { return library; }

bh::data::Slide_Element DrawnElement() {
  bh::data::Slide_Element element;
  element.mutable_element()->mutable_uuid()->set_string(kDrawnId);
  element.mutable_element()->set_name("Lower third");
  element.mutable_element()->set_opacity(1.0);
  element.mutable_element()->mutable_bounds()->mutable_size()->set_width(1000);
  element.mutable_element()->mutable_bounds()->mutable_size()->set_height(80);
  return element;
}

class DrawnElementKinds : public ControllerOnMock {
 protected:
  void SetUp() override {
    library = &planner;
    SetElementRendererLibrary(&PlanningLibrarySource);
    // The engine owns the proxies it is handed; so does this one.
    ON_CALL(engine, SetExternalRenderer(_, _, _))
        .WillByDefault([this](zeTexObj* object, IExternalRenderer* proxy, int slot) {
          delete proxy;
          std::lock_guard lock(attachedMutex);
          attached.emplace_back(object, slot);
        });
    Start();
  }
  void TearDown() override {
    SetElementRendererLibrary(nullptr);
    library = nullptr;
    ControllerOnMock::TearDown();
  }

  std::unique_ptr<SkiaElement> Made(const std::vector<bh::data::RenderLayer>& plan,
                                    const bh::data::Slide_Element& element = DrawnElement()) {
    planner.plan = plan;
    auto made = std::make_unique<SkiaElement>(element, nullptr, &controller);
    made->SetEngine(&engine, Handle(1));
    return made;
  }
  std::vector<std::pair<zeTexObj*, int>> Attached() {
    std::lock_guard lock(attachedMutex);
    return attached;
  }

  PlanningLibrary planner;
  std::mutex attachedMutex;
  std::vector<std::pair<zeTexObj*, int>> attached;
};

TEST_F(DrawnElementKinds, ARunOfScrollingLayersIsOneTickerAndKeepsTheRenderersNumbers) {
  auto element = Made({Planned("composite"), Planned("scrolling", 300), Planned("scrolling", 100), Planned("media")});
  EXPECT_EQ(element->LayerCount(), 3u);
  EXPECT_NE(dynamic_cast<rendering::layers::SkiaCompositeLayer*>(element->SkiaLayerAt(0)), nullptr);
  auto* ticker = dynamic_cast<SkiaMultiSegmentLayer*>(element->SkiaLayerAt(1));
  ASSERT_NE(ticker, nullptr);
  EXPECT_EQ(ticker->SegmentCount(), 2u);
  EXPECT_NE(dynamic_cast<rendering::layers::SkiaMediaLayer*>(element->SkiaLayerAt(3)), nullptr);
  EXPECT_EQ(element->GetLayer(rendering::kAllElementLayers, 2), nullptr);
  EXPECT_EQ(element->LayerCount(), 4u) << "asking made an empty entry";
  EXPECT_EQ(element->GetLayer(rendering::kAllElementLayers, 4), nullptr);
  EXPECT_EQ(element->LayerCount(), 4u);

  auto cutOut = Made({Planned("cut_out"), Planned("composite")});
  EXPECT_EQ(cutOut->LayerCount(), 2u);
  EXPECT_EQ(cutOut->SkiaLayerAt(0), nullptr);
}

// A plan whose layers are wider than an int (a document's sizes are doubles, not-a-number too): each
// layer is prepared and handed to the engine at the ends of the 32-bit range, and the ordinary layer
// after them at its own width.
TEST_F(DrawnElementKinds, LayersWiderThanAnIntArePreparedAtTheRangesEnds) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  const std::vector<std::pair<double, int32_t>> widths = {
      {2147483646.9, 2147483646}, {2147483647.0, kMax}, {2147483648.0, kMax}, {1e300, kMax}, {-2147483648.0, kMin},
      {-2147483649.0, kMin}, {-1e300, kMin}, {std::nan(""), 0}, {1000, 1000}};
  std::vector<bh::data::RenderLayer> plan;
  std::map<uint32_t, int32_t> prepared;
  for (const auto& [width, expected] : widths) {
    prepared[static_cast<uint32_t>(plan.size())] = expected;
    plan.push_back(Planned("composite"));
    plan.back().mutable_bounds()->mutable_size()->set_width(width);
    plan.back().mutable_bounds()->mutable_size()->set_height(width);
  }
  std::mutex recordsMutex;
  std::vector<std::pair<int32_t, int32_t>> records;
  ON_CALL(engine, CreateSlideElement(_, _)).WillByDefault([&](const zeTexObj*, const zeSlideElement* record) {
    std::lock_guard lock(recordsMutex);
    records.emplace_back(record->pixelWidth, record->pixelHeight);
    return Handle(10);
  });
  testing::internal::CaptureStderr();
  auto element = Made(plan);
  EXPECT_EQ(element->Preroll().size(), widths.size());
  element->WaitForAttach();
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports.find("runtime error"), std::string::npos) << reports;
  ASSERT_EQ(planner.made.size(), 1u);
  EXPECT_EQ(planner.made[0]->Prepared(), prepared);
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (const auto& [width, size] : widths) expected.emplace_back(size, size);
  std::lock_guard lock(recordsMutex);
  std::sort(records.begin(), records.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(records, expected);
}

// The segments of one ticker are consecutive renderer layers feeding one engine object; a refresh
// that adds a segment moves the layers behind the ticker up by one and attaches them there.
TEST_F(DrawnElementKinds, ARefreshThatGrowsATickerRenumbersTheLayersBehindIt) {
  ON_CALL(engine, CreateSlideElement(_, _)).WillByDefault(Return(Handle(10)));
  ON_CALL(engine, CreateMultiSegmentScrollingElement(_, _, _)).WillByDefault(Return(Handle(20)));
  auto element = Made({Planned("composite"), Planned("scrolling", 300), Planned("scrolling", 100),
                       Planned("composite"), Planned("composite")});
  auto* third = element->SkiaLayerAt(3);
  auto* fourth = element->SkiaLayerAt(4);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(element->Preroll().size(), 4u);
  element->WaitForAttach();
  ASSERT_EQ(planner.made.size(), 1u);
  EXPECT_EQ(planner.made[0]->Prepared(),
            (std::map<uint32_t, int32_t>{{0, 1000}, {1, 300}, {2, 100}, {3, 1000}, {4, 1000}}));
  int tickerSlots = 0;
  for (const auto& [object, slot] : Attached())
    if (object == Handle(20)) tickerSlots |= 1 << slot;
  EXPECT_EQ(tickerSlots, 0b11) << "slots 0 and 1 of the ticker's object";
  EXPECT_TRUE(element->Preroll().empty()) << "every layer has its object";

  planner.plan = {Planned("composite"), Planned("scrolling", 300), Planned("scrolling", 100),
                  Planned("scrolling", 50), Planned("composite"), Planned("composite")};
  EXPECT_CALL(engine, UpdateMultiSegmentScrollingElement(Handle(1), _, Handle(20), _))
      .WillOnce([](const zeTexObj*, const zeSlideElement*, const zeTexObj*, zeTickerProperties& ticker) {
        EXPECT_EQ(ticker.segmentLengths, (std::vector<int32_t>{300, 100, 50}));
        return true;
      });
  EXPECT_CALL(engine, UpdateCompleteSlideTickerElement(Handle(20)));
  EXPECT_TRUE(element->UpdateLayerPosition(rendering::kAllElementLayers, 0, {}, {}));
  EXPECT_EQ(element->SkiaLayerAt(3), nullptr);
  EXPECT_EQ(element->SkiaLayerAt(4), third);
  EXPECT_EQ(element->SkiaLayerAt(5), fourth);
  ASSERT_EQ(planner.made.size(), 2u) << "the grown ticker has a renderer of its own";
  EXPECT_EQ(planner.made[1]->Prepared(),
            (std::map<uint32_t, int32_t>{{1, 300}, {2, 100}, {3, 50}, {4, 1000}, {5, 1000}}));

  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_CALL(engine, UpdateMultiSegmentScrollingElement(_, _, _, _)).Times(0);
  EXPECT_TRUE(element->UpdateLayerPosition(rendering::kAllElementLayers, 0, {}, {})) << "same segments";
  EXPECT_EQ(element->SkiaLayerAt(5), fourth);
}

TEST_F(DrawnElementKinds, ARefreshWhosePlanMovedTheTickerLeavesTheLayersAlone) {
  auto element = Made({Planned("composite"), Planned("composite")});
  auto* first = element->SkiaLayerAt(0);
  planner.plan = {Planned("scrolling", 10), Planned("scrolling", 10)};
  EXPECT_CALL(engine, UpdateMultiSegmentScrollingElement(_, _, _, _)).Times(0);
  EXPECT_TRUE(element->UpdateLayerPosition(rendering::kAllElementLayers, 0, {}, {}));
  EXPECT_EQ(element->SkiaLayerAt(0), first);
  EXPECT_EQ(planner.made.size(), 1u) << "no new renderer";
}

TEST_F(DrawnElementKinds, TickersOfTheRendererStartCentredOrFromTheirEdge) {
  struct Case {
    int direction;
    bool offScreen;
    double start;
  };
  const Case cases[] = {{0, false, 0.3}, {1, false, 0.7}, {0, true, 1.0}, {1, true, 0.0}};
  for (const Case& c : cases) {
    bh::data::Slide_Element element = DrawnElement();
    element.mutable_text_scroller()->set_scrolling_direction(
        static_cast<bh::data::Slide_Element_TextScroller_Direction>(c.direction));
    element.mutable_text_scroller()->set_starts_off_screen(c.offScreen);
    SkiaMultiSegmentLayer ticker(element, {Planned("scrolling", 300), Planned("scrolling", 100)});
    ticker.GetRecord()->width = 1000;
    ticker.GetRecord()->pixelHeight = 80;
    ticker.SetEngine(&engine);
    zeTickerProperties sent;
    EXPECT_CALL(engine, CreateMultiSegmentScrollingElement(_, _, _))
        .WillOnce([&](const zeTexObj*, const zeSlideElement*, zeTickerProperties& properties) {
          sent = properties;
          return Handle(30);
        });
    ASSERT_TRUE(ticker.CreateEngineObject(Handle(1)));
    EXPECT_DOUBLE_EQ(sent.startPosition, c.start) << c.direction << c.offScreen;
    EXPECT_EQ(sent.crossSize, 80);
    EXPECT_CALL(engine, UpdateMultiSegmentScrollingElement(_, _, _, _)).Times(0);
    EXPECT_FALSE(ticker.UpdateSegments(Handle(1), {Planned("scrolling", 300), Planned("scrolling", 100)}));
  }
}

// Media layers find their file themselves; one they cannot hand to the engine stays not ready.
TEST_F(DrawnElementKinds, AMediaLayerIsReadyOnlyForAFileTheEngineCanTake) {
  tavtest::ScratchDir scratch;
  setenv("TAV_DRIVE_MAP", ("C:=" + scratch.path().string()).c_str(), 1);
  scratch.Write("clip.mp4", "a clip");
  std::string longName;
  while (scratch.path().string().size() + longName.size() + 12 < 1030) longName += std::string(100, 'd') + "/";
  scratch.Write(longName + "clip.mp4", "a clip far away");
  struct Case {
    const char* what;
    std::string url;
    bool ready;
    const char* report;
  };
  const Case cases[] = {
      {"a file", "file:///C:/clip.mp4", true, nullptr},
      {"no file", "file:///C:/gone.mp4", false, nullptr},
      {"a path too long for the engine", "file:///C:/" + longName + "clip.mp4", false,
       "A media path is too long for the engine."},
  };
  for (const Case& c : cases) {
    tav::test::ReportRecorder seen;
    bh::data::RenderLayer planned = Planned("media");
    planned.mutable_media()->mutable_url()->set_absolute_string(c.url);
    planned.mutable_media()->mutable_url()->set_platform(bh::data::URL::PLATFORM_WIN32);
    rendering::layers::SkiaMediaLayer layer(DrawnElement(), planned, &controller);
    EXPECT_EQ(layer.Ready(), c.ready) << c.what;
    layer.SetEngine(&engine);
    if (c.ready) {
      EXPECT_CALL(engine, CreateSlideVideoElement(_, _, _)).WillOnce(Return(Handle(40)));
    } else {
      EXPECT_CALL(engine, CreateSlideVideoElement(_, _, _)).Times(0);
    }
    EXPECT_EQ(layer.CreateEngineObject(Handle(1)), c.ready) << c.what;
    EXPECT_EQ(seen.Messages().empty(), c.report == nullptr) << c.what;
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
  unsetenv("TAV_DRIVE_MAP");
}

// Live video layers show the host's listed input through its slot; of the layers showing one input,
// only the slide's first drives the input's sound.
TEST_F(DrawnElementKinds, OnlyTheFirstLayerOfAnInputDrivesItsSound) {
  ListOneVideoInput();
  const auto live = [](int32_t index) {
    bh::data::RenderLayer layer = Planned("composite");
    layer.mutable_media()->mutable_live_video()->mutable_live_video()->set_live_video_index(index);
    return layer;
  };
  auto element = Made({live(0), live(0), live(3)});
  std::set<int32_t> claimed{3};
  element->RegisterLiveVideoInputs(claimed);
  EXPECT_EQ(claimed, (std::set<int32_t>{0, 3}));
  std::vector<std::pair<int32_t, bool>> made;
  ON_CALL(engine, CreateSlideLiveVideoElement(_, _, _, _))
      .WillByDefault([&](zeTexObj*, const zeSlideLiveVideoElement* record, const std::vector<zeEffect>&, bool first) {
        EXPECT_EQ(record->drivesAutoOn, first);
        made.emplace_back(record->inputIndex, first);
        return Handle(60 + made.size());
      });
  for (uint32_t i = 0; i < 3; ++i) {
    auto* layer = dynamic_cast<rendering::layers::SkiaLiveVideoLayer*>(element->SkiaLayerAt(i));
    ASSERT_NE(layer, nullptr) << i;
    layer->SetEngine(&engine);
    EXPECT_TRUE(layer->CreateEngineObject(Handle(1))) << i;
  }
  EXPECT_EQ(made, (std::vector<std::pair<int32_t, bool>>{{0, true}, {0, false}, {3, false}}))
      << "an input the list lacks still names its slot; it was claimed before";
  ListOneVideoInput(false);
}

TEST_F(DrawnElementKinds, AnotherScreensPictureNeedsThatScreen) {
  rendering::layers::SkiaOutputScreenLayer layer(DrawnElement(), Planned("screen"), &controller);
  EXPECT_FALSE(layer.TargetValid());
  layer.SetEngine(&engine);
  EXPECT_CALL(engine, CreateSlideTargetPreviewElement(_, _, _)).Times(0);
  EXPECT_FALSE(layer.CreateEngineObject(Handle(1)));
}

TEST_F(DrawnElementKinds, ASlidePictureWithoutItsOwnRendererAttachesNothing) {
  bh::data::RenderLayer planned = Planned("composite");
  planned.mutable_slide_image();
  rendering::layers::SkiaSlideImageLayer layer(DrawnElement(), planned);
  EXPECT_FALSE(layer.HasRenderer());
  layer.SetEngine(&engine);
  EXPECT_CALL(engine, CreateSlideElement(_, _)).WillOnce(Return(Handle(50)));
  ASSERT_TRUE(layer.CreateEngineObject(Handle(1)));
  EXPECT_CALL(engine, SetExternalRenderer(_, _, _)).Times(0);
  layer.AttachRenderer(nullptr, 3);
  layer.Refresh();
}

// A slide picture shows the playing cue or the one after it: along the timeline while the timeline
// plays the presentation (the next being the timeline's next), else along the playlist item's
// arrangement, whose next skips disabled cues. Its slide's links are resolved in the picture.
TEST_F(DrawnElementKinds, ASlidePictureShowsThePlayingOrNextCueInPlayingOrder) {
  // Cues a to e; groups one [a b] and two [c d e]; the playlist's arrangement plays two, then one:
  // c d e a b, e disabled. The timeline (stored out of order) plays d, b, a. Cue c shows a slide
  // whose first element takes the second's fill.
  const std::string kSlideOfC =
      "actions { slide { presentation { base_slide { "
      "elements { element { uuid { string: 'c1' } } data_links { alternate_fill { other_element_uuid { string: 'c2' } } } } "
      "elements { element { uuid { string: 'c2' } fill { color { red: 1 } } } } } } } }";
  const std::string kState =
      "presentation { "
      "cues { uuid { string: 'a' } name: 'a' isEnabled: true } cues { uuid { string: 'b' } name: 'b' isEnabled: true } "
      "cues { uuid { string: 'c' } name: 'c' isEnabled: true " + kSlideOfC + " } "
      "cues { uuid { string: 'd' } name: 'd' isEnabled: true } cues { uuid { string: 'e' } name: 'e' } "
      "cue_groups { group { uuid { string: 'one' } } cue_identifiers { string: 'a' } cue_identifiers { string: 'b' } } "
      "cue_groups { group { uuid { string: 'two' } } cue_identifiers { string: 'c' } cue_identifiers { string: 'd' } "
      "cue_identifiers { string: 'e' } } "
      "arrangements { uuid { string: 'x' } group_identifiers { string: 'two' } group_identifiers { string: 'one' } } "
      "timeline { cues { trigger_time: 3 cue_id { string: 'a' } } cues { trigger_time: 1 cue_id { string: 'd' } } "
      "cues { trigger_time: 2 cue_id { string: 'b' } } } } "
      "playlist { items { items { presentation { arrangement { string: 'x' } } } } } current_playlist_index: 0";
  // Identifiers are compared as UUIDs: each short name stands for one.
  std::string text = kState;
  const std::pair<const char*, const char*> names[] = {
      {"'a'", "'7c0d9e1f-2a3b-4c5d-8e6f-00000000000a'"}, {"'b'", "'7c0d9e1f-2a3b-4c5d-8e6f-00000000000b'"},
      {"'c'", "'7c0d9e1f-2a3b-4c5d-8e6f-00000000000c'"}, {"'d'", "'7c0d9e1f-2a3b-4c5d-8e6f-00000000000d'"},
      {"'e'", "'7c0d9e1f-2a3b-4c5d-8e6f-00000000000e'"}, {"'one'", "'7c0d9e1f-2a3b-4c5d-8e6f-000000000101'"},
      {"'two'", "'7c0d9e1f-2a3b-4c5d-8e6f-000000000102'"}, {"'x'", "'7c0d9e1f-2a3b-4c5d-8e6f-0000000001aa'"},
      {"'c1'", "'7c0d9e1f-2a3b-4c5d-8e6f-0000000001c1'"}, {"'c2'", "'7c0d9e1f-2a3b-4c5d-8e6f-0000000001c2'"}};
  for (const auto& [name, id] : names)
    for (size_t at = text.find(std::string("string: ") + name); at != std::string::npos;
         at = text.find(std::string("string: ") + name, at))
      text.replace(at + 8, std::strlen(name), id);
  using State = bh::data::TriggerTransferRenderState_SlideState;
  constexpr auto kPlaying = bh::data::Slide_Element_DataLink::SLIDE_SOURCE_TYPE_CURRENT_SLIDE;
  constexpr auto kNext = bh::data::Slide_Element_DataLink::SLIDE_SOURCE_TYPE_NEXT_SLIDE;
  struct Case {
    State::TriggerSource trigger;
    bh::data::Slide_Element_DataLink::SlideSourceType source;
    int index;
    const char* shown;  // the cue's name; empty: no cue
  };
  const Case cases[] = {
      {State::Normal, kPlaying, 0, "c"},   {State::Normal, kNext, 0, "d"},     {State::Normal, kNext, 1, "a"},
      {State::Normal, kPlaying, 4, "b"},   {State::Normal, kNext, 4, ""},      {State::Normal, kPlaying, 5, ""},
      {State::Normal, kPlaying, -1, ""},   {State::Timeline, kPlaying, 0, "d"}, {State::Timeline, kNext, 0, "b"},
      {State::Timeline, kNext, 1, "a"},    {State::Timeline, kNext, 2, ""},
  };
  for (const Case& c : cases) {
    State state;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &state));
    state.set_trigger_source(c.trigger);
    state.set_current_cue_index(c.index);
    RuntimeStateStore::Instance().presentation.Set(state);
    bh::data::RenderLayer planned = Planned("composite");
    planned.mutable_slide_image()->set_source_slide(c.source);
    rendering::layers::SkiaSlideImageLayer layer(DrawnElement(), planned);
    layer.RefreshPreview();
    const bh::data::SlidePreview preview = layer.Preview();
    const std::string what = std::to_string(c.trigger) + " " + std::to_string(c.source) + " " + std::to_string(c.index);
    EXPECT_EQ(preview.has_cue(), *c.shown != 0) << what;
    EXPECT_EQ(preview.cue().name(), c.shown) << what;
    if (preview.cue().name() == "c") {
      EXPECT_EQ(preview.cue().actions(0).slide().presentation().base_slide().elements(0).element().fill().color().red(),
                1.0f)
          << "the first element shows the second's fill";
    }
  }
  RuntimeStateStore::Instance().presentation.Set(std::nullopt);
}

// The text query answers for the element named by UUID or name only; white space is not text.
TEST_F(DrawnElementKinds, VisibleTextIsAskedOfTheNamedElementOnly) {
  struct Case {
    const char* rtf;
    const char* uuid;
    const char* name;
    std::optional<bool> answer;
  };
  const Case cases[] = {
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello}", kDrawnId, "", true},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello}", "00000000-0000-0000-0000-000000000001", "Lower third", true},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0    \\par \\par }", kDrawnId, "", false},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello}", "00000000-0000-0000-0000-000000000001", "Title", std::nullopt},
  };
  for (const Case& c : cases) {
    bh::data::Slide_Element message = DrawnElement();
    message.mutable_element()->mutable_text()->set_rtf_data(c.rtf);
    auto element = Made({Planned("composite")}, message);
    TavUUID id{};
    tav::uuid::FromString(c.uuid, &id);
    EXPECT_EQ(element->HasVisibleText(id, c.name), c.answer) << c.rtf << " " << c.name;
  }
}

// An element whose fill is another element's, through the slide: drawn so when it is made and
// after each refresh, with no resolver of live data running.
TEST_F(DrawnElementKinds, AnAlternateFillFollowsTheSlideThroughRefreshes) {
  bh::data::Slide message;
  message.mutable_uuid()->set_string("5d2e7b61-3c8f-4e1a-8b72-00000000d0ff");
  bh::data::Slide_Element linked = DrawnElement();
  auto* link = linked.add_data_links()->mutable_alternate_fill();
  link->mutable_other_element_uuid()->set_string("5d2e7b61-3c8f-4e1a-8b72-00000000d002");
  *message.add_elements() = linked;
  bh::data::Slide_Element source = DrawnElement();
  source.mutable_element()->mutable_uuid()->set_string("5d2e7b61-3c8f-4e1a-8b72-00000000d002");
  source.mutable_element()->mutable_fill()->mutable_color()->set_red(1.0f);
  *message.add_elements() = source;
  planner.plan = {Planned("composite")};
  auto slide = std::make_shared<rendering::SkiaSlide>(&engine);
  ASSERT_TRUE(slide->Initialize(message, TavLayerIndexPresentation));
  slide->CreateElements(&controller, message, {}, nullptr, nullptr);
  ASSERT_EQ(planner.given.size(), 2u);
  EXPECT_EQ(planner.given[0].element().element().fill().color().red(), 1.0f) << "made with the other's fill";
  TavUUID id{};
  tav::uuid::FromString(kDrawnId, &id);
  auto element = slide->FindElement(id);
  ASSERT_NE(element, nullptr);
  EXPECT_TRUE(element->UpdateLayerPosition(rendering::kAllElementLayers, 0, {}, {}));
  const auto contents = planner.made[0]->Contents();
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0].element().element().uuid().string(), kDrawnId);
  EXPECT_EQ(contents[0].element().element().fill().color().red(), 1.0f) << "still after the refresh";
}

TEST_F(DrawnElementKinds, OnlyMediaFillsAnnounceTheirMedia) {
  std::vector<bh::data::SendDataResponse> sent;
  tav::SetSendDataResponseSink([&](const bh::data::SendDataResponse& message) { sent.push_back(message); });
  bh::data::Slide_Element coloured = DrawnElement();
  coloured.mutable_element()->mutable_fill()->mutable_color();
  Made({}, coloured)->NotifyTriggered();
  EXPECT_TRUE(sent.empty());
  bh::data::Slide_Element filled = DrawnElement();
  filled.mutable_element()->mutable_fill()->mutable_media()->mutable_uuid()->set_string(kDrawnId);
  filled.mutable_element()->mutable_fill()->mutable_media()->mutable_image();
  Made({}, filled)->NotifyTriggered();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].media_asset_triggered().media_uuid().string(), kDrawnId);
  tav::SetSendDataResponseSink(nullptr);
}

}  // namespace
