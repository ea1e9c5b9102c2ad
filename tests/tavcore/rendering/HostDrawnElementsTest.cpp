// The elements the host draws layer by layer, on a mocked engine: which class a slide element gets,
// which layers it has, the geometry and builds each layer's engine record carries, and what the
// layers forward to the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SlideElements.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/IURLResolver.h"
#include "tavcore/runtime/Uuid.h"

namespace {

using rendering::TavIntSize;
using rendering::TavPoint;
using namespace rendering::elements;
using testing::_;
using testing::NiceMock;
using testing::Return;

constexpr const char* kElementId = "3c1f6a52-2b7e-4d0e-9a61-00000000e001";
constexpr const char* kOtherId = "3c1f6a52-2b7e-4d0e-9a61-00000000e002";

zeTexObj* Object(uintptr_t n) { return reinterpret_cast<zeTexObj*>(n); }

TavUUID Id(const char* text) {
  TavUUID id{};
  tav::uuid::FromString(text, &id);
  return id;
}

void DrawSlidesInCore(bool on) {
  bh::data::ResolvedFeatureFlags flags;
  flags.set_core_slide_rendering(on);
  DocumentStateStore::Instance().feature_flags.Set(flags);
}

bh::data::Slide_Element Element(float x = 100, float y = 50, float width = 400, float height = 200) {
  bh::data::Slide_Element element;
  auto* graphics = element.mutable_element();
  graphics->mutable_uuid()->set_string(kElementId);
  graphics->set_opacity(1.0);
  auto* bounds = graphics->mutable_bounds();
  bounds->mutable_origin()->set_x(x);
  bounds->mutable_origin()->set_y(y);
  bounds->mutable_size()->set_width(width);
  bounds->mutable_size()->set_height(height);
  return element;
}

// Resolves every URL to the path it was made with.
class PathResolver final : public rendering::IURLResolver {
 public:
  explicit PathResolver(std::string path) : path_(std::move(path)) {}
  bool Resolve(const bh::data::URL&, std::string* path) const override {
    *path = path_;
    return !path_.empty();
  }

 private:
  std::string path_;
};

class HostDrawnElements : public ControllerOnMock {
 protected:
  void SetUp() override {
    DrawSlidesInCore(false);
    Start();
  }
  void TearDown() override {
    DrawSlidesInCore(false);
    ControllerOnMock::TearDown();
  }

  std::shared_ptr<ElementBase> Make(const bh::data::Slide_Element& element,
                                    const rendering::SlideTextElementInfo& text = {},
                                    const bh::data::Slide* slide = nullptr) {
    auto made = MakeSlideElement(element, slide, &controller, text);
    if (made) {
      made->SetUUID(Id(kElementId));
      made->ReadBuilds(element);
      made->SetBounds(element.element().bounds());
      made->SetEngine(&engine, Object(1));
    }
    return made;
  }

  std::vector<int32_t> noSegments;
};

// What each kind of slide element becomes.
TEST_F(HostDrawnElements, EachElementGetsTheClassItsContentNeeds) {
  struct Case {
    const char* what;
    std::function<void(bh::data::Slide_Element&, bh::data::Slide&)> make;
    const char* expected;
  };
  auto media = [](bh::data::Slide_Element& e) { return e.mutable_element()->mutable_fill()->mutable_media(); };
  const Case cases[] = {
      {"nothing special", [](auto&, auto&) {}, "composite"},
      {"an output screen link", [](auto& e, auto&) { e.add_data_links()->mutable_output_screen(); }, "screen"},
      {"a background effect fill",
       [](auto& e, auto&) { e.mutable_element()->mutable_fill()->mutable_backgroundeffect()->mutable_backgroundblur(); },
       "effect"},
      {"an alternate fill naming an effect-filled element",
       [](auto& e, auto& slide) {
         auto* other = slide.add_elements();
         other->mutable_element()->mutable_uuid()->set_string(kOtherId);
         other->mutable_element()->mutable_fill()->mutable_backgroundeffect()->mutable_backgroundinvert();
         e.add_data_links()->mutable_alternate_fill()->mutable_other_element_uuid()->set_string(kOtherId);
       },
       "effect"},
      {"an audio fill", [&](auto& e, auto&) { media(e)->mutable_audio(); }, "none"},
      {"a media fill of no type", [&](auto& e, auto&) { media(e); }, "none"},
      {"an image fill", [&](auto& e, auto&) { media(e)->mutable_image(); }, "media"},
      {"a video fill", [&](auto& e, auto&) { media(e)->mutable_video(); }, "media"},
      {"a live video fill", [&](auto& e, auto&) { media(e)->mutable_live_video(); }, "live"},
      {"a web page", [&](auto& e, auto&) { media(e)->mutable_web_content(); }, "composite"},
      {"a scrolling web page",
       [&](auto& e, auto&) {
         media(e)->mutable_web_content();
         e.mutable_text_scroller()->set_should_scroll(true);
       },
       "layered"},
      {"child builds", [](auto& e, auto&) { e.add_childbuilds(); }, "layered"},
      {"a flashing stage message",
       [](auto& e, auto&) { e.add_data_links()->mutable_stage_message()->set_should_flash(true); }, "layered"},
      {"a steady stage message", [](auto& e, auto&) { e.add_data_links()->mutable_stage_message(); }, "composite"},
      {"scrolling text", [](auto& e, auto&) { e.mutable_text_scroller()->set_should_scroll(true); }, "layered"},
      {"revealed text", [](auto& e, auto&) { e.set_reveal_type(static_cast<bh::data::Slide_Element_TextRevealType>(1)); },
       "layered"},
  };
  for (const Case& c : cases) {
    bh::data::Slide_Element element = Element();
    bh::data::Slide slide;
    c.make(element, slide);
    *slide.add_elements() = element;
    auto made = Make(element, {}, &slide);
    std::string kind = "none";
    if (dynamic_cast<OutputScreenElement*>(made.get())) kind = "screen";
    else if (dynamic_cast<BackgroundEffectElement*>(made.get())) kind = "effect";
    else if (dynamic_cast<MediaElement*>(made.get())) kind = "media";
    else if (dynamic_cast<LiveVideoElement*>(made.get())) kind = "live";
    else if (dynamic_cast<LayeredElement*>(made.get())) kind = "layered";
    else if (dynamic_cast<CompositeElement*>(made.get())) kind = "composite";
    EXPECT_EQ(kind, c.expected) << c.what;
    if (made) {
      EXPECT_EQ(made->IsLayered(), kind != "composite") << c.what;
    }
  }
}

// The layers a layered element has, as LayerCount reports them (fill, flash, ticker, foreground, text).
TEST_F(HostDrawnElements, ALayeredElementsLayersFollowItsFillTextAndScroller) {
  using Info = bh::data::SlideElementTextRenderInfo;
  struct Case {
    const char* what;
    std::function<void(bh::data::Slide_Element&, std::vector<Info::Layer>&)> make;
    bool flash, forceFill;
    std::vector<uint32_t> counts;  // fill, flash, ticker, foreground, text
  };
  const Case cases[] = {
      {"a shadow without fill still fills",
       [](auto& e, auto&) { e.mutable_element()->mutable_shadow()->set_enable(true); }, false, false, {1, 0, 0, 0, 0}},
      {"forced fill", [](auto&, auto&) {}, false, true, {1, 0, 0, 0, 0}},
      {"no fill", [](auto&, auto&) {}, false, false, {0, 0, 0, 0, 0}},
      {"flash and stroke",
       [](auto& e, auto&) { e.mutable_element()->mutable_stroke()->set_enable(true); }, true, false, {0, 1, 0, 1, 0}},
      {"host text wins over scrolling",
       [](auto& e, auto& infos) {
         e.mutable_element()->mutable_text();
         e.mutable_text_scroller()->set_should_scroll(true);
         infos.emplace_back();
       },
       false, false, {0, 0, 0, 0, 1}},
      {"host text without scrolling has a foreground",
       [](auto& e, auto& infos) {
         e.mutable_element()->mutable_text();
         infos.emplace_back();
       },
       false, false, {0, 0, 0, 1, 1}},
      {"scrolling text of its own", [](auto& e, auto&) { e.mutable_text_scroller()->set_should_scroll(true); }, false,
       false, {0, 0, 1, 0, 0}},
      {"a mask without advanced fill adds nothing",
       [](auto& e, auto& infos) {
         e.mutable_element()->mutable_text();
         infos.emplace_back().set_layer_type(Info::LAYER_TYPE_MASK);
         infos.emplace_back().set_layer_type(Info::LAYER_TYPE_OVER);
         infos.emplace_back().set_layer_type(Info::LAYER_TYPE_MASK);
         infos.back().mutable_cut_out_fill();
       },
       false, false, {0, 0, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    bh::data::Slide_Element element = Element();
    std::vector<Info::Layer> infos;
    c.make(element, infos);
    rendering::SlideTextElementInfo text;
    if (!infos.empty()) {
      auto layers = std::make_shared<rendering::SlideTextLayers>();
      layers->byElement[Id(kElementId)] = infos;
      text.layers = layers;
    }
    LayeredElement layered(c.flash, element, &controller, text, c.forceFill);
    const std::vector<uint32_t> counts = {layered.LayerCount(rendering::kFillLayer),
                                          layered.LayerCount(rendering::kFlashLayer),
                                          layered.LayerCount(rendering::kTickerLayer),
                                          layered.LayerCount(rendering::kForegroundLayer),
                                          layered.LayerCount(rendering::kTextLayer)};
    EXPECT_EQ(counts, c.counts) << c.what;
    EXPECT_EQ(layered.GetLayer(rendering::kFillLayer, 1), nullptr) << "only text layers have indexes above 0";
    EXPECT_EQ(layered.GetLayer(rendering::kMediaLayer, 0), nullptr) << c.what;
  }
}

TEST_F(HostDrawnElements, ChildBuildsBecomeTextLayersUnderTheirBuildIndexes) {
  bh::data::Slide_Element element = Element();
  for (int i = 0; i < 3; ++i) element.add_childbuilds();
  LayeredElement layered(false, element, &controller, {}, false);
  ASSERT_EQ(layered.LayerCount(rendering::kTextLayer), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(layered.LayerHasBuild(i));
    const auto layers = layered.LayersForBuildIndex(i);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0], layered.GetLayer(rendering::kTextLayer, i));
  }
  EXPECT_FALSE(layered.LayerHasBuild(3));
  EXPECT_FALSE(layered.LayerHasBuild(-1));
  layered.SetBuildForIndex(1, false);
  EXPECT_FALSE(layered.LayerHasBuild(1));
  EXPECT_TRUE(layered.LayersForBuildIndex(7).empty());
}

// Builds count only with a transition; "which" beyond 0 and 1 has none.
TEST_F(HostDrawnElements, BuildsNeedATransitionAndOnlyTwoExist) {
  bh::data::Slide_Element element = Element();
  element.mutable_build_in()->mutable_uuid()->set_string(kOtherId);
  element.mutable_build_out()->mutable_uuid()->set_string(kOtherId);
  element.mutable_build_out()->mutable_transition()->set_duration(1.5);
  CompositeElement composite(element);
  composite.ReadBuilds(element);
  EXPECT_FALSE(composite.HasBuild(0)) << "a build in without transition";
  EXPECT_FALSE(composite.IsBuild(0, Id(kOtherId)));
  EXPECT_EQ(composite.GetBuildDuration(0), 0.0);
  EXPECT_TRUE(composite.HasBuild(1));
  EXPECT_TRUE(composite.IsBuild(1, Id(kOtherId)));
  EXPECT_DOUBLE_EQ(composite.GetBuildDuration(1), 1.5);
  EXPECT_FALSE(composite.HasBuild(2));
  EXPECT_FALSE(composite.IsBuild(2, TavUUID{}));
  EXPECT_FALSE(composite.HasBuildTransition(2));
  EXPECT_EQ(composite.GetBuildDuration(2), 0.0);
  composite.SetHasBuild(2, true);
  EXPECT_FALSE(composite.HasBuild(2));

  zeSlideElement record;
  record.inTransition = zeTransition{};
  composite.SetBounds(element.element().bounds());
  composite.FillRecord(record, {0, 0}, {400, 200});
  EXPECT_EQ(record.buildsSeparately, 0);
  EXPECT_FALSE(record.inTransition.has_value()) << "emptied when the element has no build in";
  EXPECT_TRUE(record.outTransition.has_value());
}

// Where a layer lands: the host's texture may overhang the element.
TEST_F(HostDrawnElements, ARecordTakesTheLayersPlaceAndOverhang) {
  struct Case {
    TavPoint offset;
    TavIntSize size;
    float x, y, offsetX, offsetY;
  };
  const Case cases[] = {
      {{-10, -10}, {420, 220}, 90, 40, 0, 0},   // even overhang on every side
      {{0, 0}, {400, 200}, 100, 50, 0, 0},      // the element's own size
      {{-10, 0}, {410, 200}, 90, 50, 10, 0},    // a shadow to the left only
      {{0, -4}, {400, 210}, 100, 46, 0, -2},
  };
  CompositeElement composite(Element());
  composite.SetBounds(Element().element().bounds());
  for (const Case& c : cases) {
    zeSlideElement record;
    composite.FillRecord(record, c.offset, c.size);
    EXPECT_FLOAT_EQ(record.x, c.x);
    EXPECT_FLOAT_EQ(record.y, c.y);
    EXPECT_FLOAT_EQ(record.offsetX, c.offsetX);
    EXPECT_FLOAT_EQ(record.offsetY, c.offsetY);
    EXPECT_EQ(record.pixelWidth, c.size.width);
    EXPECT_EQ(record.pixelHeight, c.size.height);
  }
}

TEST_F(HostDrawnElements, WhileTheCoreDrawsOnlyOpacityReachesTheLayers) {
  auto element = Make(Element());
  EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce(Return(Object(10)));
  ASSERT_TRUE(element->CreateLayer(rendering::kWholeElement, 0, {0, 0}, {400, 200}, noSegments));
  DrawSlidesInCore(true);
  EXPECT_CALL(engine, LockBuffer(_, _, _, _, _, _, _, _)).Times(0);
  EXPECT_CALL(engine, SetObjectOffset(_, _, _)).Times(0);
  EXPECT_CALL(engine, SetObjectOpacity(Object(10), 0.5f));
  EXPECT_TRUE(element->UpdateLayerPosition(rendering::kWholeElement, 0, {3, 3}, {10, 10}));
  EXPECT_EQ(element->GetLayerSize(rendering::kWholeElement, 0).width, 0);
  EXPECT_EQ(element->GetLayerRowBytes(rendering::kWholeElement, 0), 0);
  element->CopyLayerPixels(rendering::kWholeElement, 0, {0, 0}, {400, 200}, 0, false,
                           [](int32_t, int32_t, const void*) { ADD_FAILURE() << "no upload"; });
  element->SetLayerOpacity(rendering::kWholeElement, 0, 0.5f);
}

// The host's pixels go into the engine's buffer at the layer's place; a buffer of another size is
// remembered so that the next upload of the asked size resizes.
TEST_F(HostDrawnElements, PixelsGoStraightIntoTheEnginesBuffer) {
  auto element = Make(Element());
  EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce(Return(Object(10)));
  ASSERT_TRUE(element->CreateLayer(rendering::kWholeElement, 0, {-10, -10}, {420, 220}, noSegments));
  uint8_t buffer[16] = {};
  EXPECT_CALL(engine, LockBuffer(Object(10), 90, 40, 420, 220, false, false, _))
      .WillOnce([&](zeTexObj*, int, int, int, int, bool, bool, const std::function<void(int, int, void*)>& fill) {
        fill(2, 2, buffer);
      });
  int calls = 0;
  element->CopyLayerPixels(rendering::kWholeElement, 0, {-10, -10}, {420, 220}, 0, false,
                           [&](int32_t width, int32_t height, const void* pixels) {
                             ++calls;
                             EXPECT_EQ(width, 2);
                             EXPECT_EQ(height, 2);
                             EXPECT_EQ(pixels, buffer);
                           });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(element->GetLayerRowBytes(rendering::kWholeElement, 0), 8) << "the size the engine gave";
  EXPECT_CALL(engine, LockBuffer(Object(10), 90, 40, 420, 220, true, false, _));
  element->CopyLayerPixels(rendering::kWholeElement, 0, {-10, -10}, {420, 220}, 0, false,
                           [](int32_t, int32_t, const void*) {});
}

// A host's offset past an int's range (any float, infinite or not a number too) places the layer's
// buffer at the ends of the 32-bit range; the next upload at an ordinary offset is placed as ever.
TEST_F(HostDrawnElements, OffsetsPastAnIntPlaceTheBufferAtTheRangesEnds) {
  constexpr int kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y;
    int placedX, placedY;
  };
  auto element = Make(Element());
  EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce(Return(Object(10)));
  ASSERT_TRUE(element->CreateLayer(rendering::kWholeElement, 0, {-10, -10}, {420, 220}, noSegments));
  testing::internal::CaptureStderr();
  for (const Case& c : {Case{3e38f, -3e38f, kMax, kMin}, Case{inf, -inf, kMax, kMin}, Case{nan, nan, 0, 0},
                        Case{2147483520.0f, -2147483520.0f, kMax, -2147483520}, Case{-10, -10, 90, 40}}) {
    EXPECT_CALL(engine, LockBuffer(Object(10), c.placedX, c.placedY, 420, 220, _, false, _));
    element->CopyLayerPixels(rendering::kWholeElement, 0, {c.x, c.y}, {420, 220}, 0, false,
                             [](int32_t, int32_t, const void*) {});
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports.find("runtime error"), std::string::npos) << reports;
}

TEST_F(HostDrawnElements, MediaLayersAreNotResizedButStillTakeThePixels) {
  bh::data::Slide_Element element = Element();
  element.mutable_element()->mutable_fill()->mutable_backgroundeffect()->mutable_backgroundinvert();
  auto made = Make(element);
  EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce(Return(Object(11)));
  ASSERT_TRUE(made->CreateLayer(rendering::kMediaLayer, 0, {0, 0}, {400, 200}, noSegments));
  EXPECT_CALL(engine, LockBuffer(Object(11), 100, 50, 300, 100, true, false, _)).Times(2);
  for (int i = 0; i < 2; ++i)
    made->CopyLayerPixels(rendering::kMediaLayer, 0, {0, 0}, {300, 100}, 0, false, [](int32_t, int32_t, const void*) {});
  int resizes = 0;
  for (const auto& m : Handled()) resizes += m == "Can't resize media layers.";
  EXPECT_EQ(resizes, 2) << "once per call";
}

TEST_F(HostDrawnElements, ForgottenObjectsAreMadeAgain) {
  auto element = Make(Element());
  EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce(Return(Object(10))).WillOnce(Return(Object(12)));
  ASSERT_TRUE(element->CreateLayer(rendering::kWholeElement, 0, {0, 0}, {400, 200}, noSegments));
  EXPECT_TRUE(element->CreateLayer(rendering::kWholeElement, 0, {0, 0}, {400, 200}, noSegments)) << "made once";
  element->ForgetLayerObjects();
  ASSERT_TRUE(element->CreateLayer(rendering::kWholeElement, 0, {0, 0}, {400, 200}, noSegments));
  EXPECT_EQ(element->GetLayer(rendering::kWholeElement, 0)->Object(), Object(12));
}

// Opacity is the element's own times the asked one, clamped; a flash layer starts invisible.
TEST_F(HostDrawnElements, OpacityIsClampedAndScaledAndFlashStartsHidden) {
  bh::data::Slide_Element element = Element();
  element.mutable_element()->set_opacity(0.8);
  LayeredElement layered(true, element, &controller, {}, true);
  layered.SetBounds(element.element().bounds());
  layered.SetEngine(&engine, Object(1));
  EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce(Return(Object(20))).WillOnce(Return(Object(21)));
  EXPECT_CALL(engine, SetObjectOpacity(Object(21), 0.0f));
  ASSERT_TRUE(layered.CreateLayer(rendering::kFillLayer, 0, {0, 0}, {400, 200}, noSegments));
  ASSERT_TRUE(layered.CreateLayer(rendering::kFlashLayer, 0, {0, 0}, {400, 200}, noSegments));
  struct Case {
    float asked, sent;
  };
  for (const Case c : {Case{1.5f, 0.8f}, Case{-1.0f, 0.0f}, Case{0.5f, 0.4f}}) {
    EXPECT_CALL(engine, SetObjectOpacity(Object(20), testing::FloatEq(c.sent)));
    layered.SetLayerOpacity(rendering::kFillLayer, 0, c.asked);
  }
}

TEST_F(HostDrawnElements, LayersWithoutEngineOrFillFunctionReportAndDoNothing) {
  rendering::layers::Layer layer;
  zeSlideElement record;
  EXPECT_FALSE(layer.Create(Object(1), &record, {4, 4}));
  layer.LockLayer({}, {}, {4, 4}, 0, false, [](int, int, void*) {});
  layer.SetEngine(&engine);
  EXPECT_CALL(engine, LockBuffer(_, _, _, _, _, _, _, _)).Times(0);
  layer.LockLayer({}, {}, {4, 4}, 0, false, [](int, int, void*) {}) /* no object yet */;
  layer.LockLayer({}, {}, {4, 4}, 0, false, nullptr);
  EXPECT_EQ(Handled(), (std::vector<std::string>{"Rendered Can't be null.", "Rendered Can't be null.",
                                                 "A layer was given no function to fill it."}));
}

TEST_F(HostDrawnElements, TickersStartCentredOrAtTheirEntryEdge) {
  struct Case {
    int32_t direction;
    bool offScreen;
    std::vector<int32_t> segments;
    double start;
  };
  const Case cases[] = {
      {0, false, {200, 200}, 0.3}, {1, false, {200, 200}, 0.7}, {0, false, {600, 600}, 0.0},
      {1, false, {600, 600}, 1.0}, {0, true, {200}, 1.0},       {1, true, {200}, 0.0},
      {2, true, {200}, 1.0},       {3, true, {200}, 0.0},       {2, false, {100}, 0.25},
      {7, false, {100}, 0.0},
  };
  const rendering::TavRect bounds{0, 0, 1000, 200};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(rendering::layers::MultiSegmentLayer::StartPosition(c.direction, c.offScreen, bounds, c.segments),
                     c.start)
        << c.direction << (c.offScreen ? " off screen" : "");
}

// A ticker tells the engine only about changed segments; one the engine refused is sent again.
TEST_F(HostDrawnElements, TickerUpdatesGoOutOnlyWhenSomethingChanged) {
  bh::data::Slide_Element element = Element(0, 0, 1000, 100);
  element.mutable_text_scroller()->set_should_scroll(true);
  LayeredElement layered(false, element, &controller, {}, false);
  layered.SetBounds(element.element().bounds());
  layered.SetEngine(&engine, Object(1));
  std::vector<int32_t> segments = {300, 100};
  zeTickerProperties made;
  EXPECT_CALL(engine, CreateMultiSegmentScrollingElement(Object(1), _, _))
      .WillOnce([&](const zeTexObj*, const zeSlideElement*, zeTickerProperties& ticker) {
        made = ticker;
        return Object(30);
      });
  ASSERT_TRUE(layered.CreateLayer(rendering::kTickerLayer, 0, {0, 0}, {1000, 100}, segments));
  EXPECT_DOUBLE_EQ(made.startPosition, 0.3);
  EXPECT_EQ(made.segmentLengths, segments);
  EXPECT_EQ(layered.SegmentSize(1).width, 100);
  EXPECT_EQ(layered.SegmentSize(1).height, 100);
  EXPECT_EQ(layered.SegmentSize(2).width, 0);
  EXPECT_EQ(layered.SegmentSize(-1).width, 0);

  EXPECT_CALL(engine, UpdateMultiSegmentScrollingElement(_, _, _, _)).Times(0);
  EXPECT_TRUE(layered.UpdateScrolling({0, 0}, {1000, 100}, segments)) << "nothing changed";
  testing::Mock::VerifyAndClearExpectations(&engine);
  segments = {300, 200};
  EXPECT_CALL(engine, UpdateMultiSegmentScrollingElement(Object(1), _, Object(30), _))
      .WillOnce(Return(false))
      .WillOnce(Return(true));
  EXPECT_FALSE(layered.UpdateScrolling({0, 0}, {1000, 100}, segments));
  EXPECT_TRUE(layered.UpdateScrolling({0, 0}, {1000, 100}, segments)) << "a refused update goes out again";
  EXPECT_CALL(engine, UpdateCompleteSlideTickerElement(Object(30)));
  layered.CompleteTicker();
}

TEST_F(HostDrawnElements, TickersContinueOnlyTheSameRepeatingTickerInTheSamePlace) {
  auto ticker = [&](int32_t direction, bool repeats, bool offScreen, float x) {
    bh::data::Slide_Element element = Element(x, 0, 1000, 100);
    auto* scroller = element.mutable_text_scroller();
    scroller->set_should_scroll(true);
    scroller->set_should_repeat(repeats);
    scroller->set_starts_off_screen(offScreen);
    scroller->set_scrolling_direction(static_cast<bh::data::Slide_Element_TextScroller_Direction>(direction));
    auto layered = std::make_shared<LayeredElement>(false, element, &controller, rendering::SlideTextElementInfo{}, false);
    layered->SetBounds(element.element().bounds());
    return layered;
  };
  struct Case {
    const char* what;
    int32_t direction;
    bool repeats, offScreen;
    float x;
    bool continues, takesObject;
  };
  const Case cases[] = {
      {"the same ticker", 0, true, false, 0, true, true},
      {"another direction", 1, true, false, 0, true, false},
      {"starting off screen", 0, true, true, 0, false, false},
      {"not repeating", 0, false, false, 0, false, false},
      {"elsewhere", 0, true, false, 5, false, false},
  };
  auto previous = ticker(0, true, false, 0);
  previous->SetEngine(&engine, Object(1));
  ON_CALL(engine, CreateMultiSegmentScrollingElement(_, _, _)).WillByDefault(Return(Object(40)));
  std::vector<int32_t> segments = {100};
  ASSERT_TRUE(previous->CreateLayer(rendering::kTickerLayer, 0, {0, 0}, {1000, 100}, segments));
  for (const Case& c : cases) {
    auto next = ticker(c.direction, c.repeats, c.offScreen, c.x);
    EXPECT_EQ(next->ContinueFrom(previous), c.continues) << c.what;
    EXPECT_EQ(next->GetTickerLayer()->Ticker().continueFrom, c.takesObject ? Object(40) : nullptr) << c.what;
  }
}

// An image or video element's own layer, and the invisible stand-in when the file cannot be shown.
TEST_F(HostDrawnElements, MediaLayersFallBackToAnInvisibleElement) {
  struct Case {
    const char* what;
    std::string path;
    zeTexObj* video;
    bool fallback;
    const char* report;
  };
  const Case cases[] = {
      {"a resolved file", "/media/a.mp4", Object(50), false, nullptr},
      {"no path", "", nullptr, true, nullptr},
      {"the engine refuses the file", "/media/a.mp4", nullptr, true, nullptr},
      {"a path the engine cannot hold", "/" + std::string(1023, 'a'), nullptr, true,
       "A media path is too long for the engine."},
      {"the longest path it holds", "/" + std::string(1022, 'a'), Object(50), false, nullptr},
  };
  for (const Case& c : cases) {
    tav::test::ReportRecorder seen;
    bh::data::Slide_Element element = Element();
    element.mutable_element()->mutable_fill()->mutable_media()->mutable_video();
    auto made = Make(element);
    PathResolver resolver(c.path);
    EXPECT_EQ(made->ResolveMedia(&resolver), !c.path.empty()) << c.what;
    const bool tries = !c.path.empty() && c.path.size() < 1024;
    if (tries) {
      EXPECT_CALL(engine, CreateSlideVideoElement(Object(1), _, _))
          .WillOnce([&](zeTexObj*, const zeSlideVideoElement* record, const std::vector<zeEffect>&) {
            EXPECT_EQ(record->filePath, c.path);
            return c.video;
          });
    } else {
      EXPECT_CALL(engine, CreateSlideVideoElement(_, _, _)).Times(0);
    }
    float fallbackOpacity = -1;
    if (c.fallback) {
      EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce([&](const zeTexObj*, const zeSlideElement* record) {
        fallbackOpacity = record->opacity;
        return Object(51);
      });
    } else {
      EXPECT_CALL(engine, CreateSlideElement(_, _)).Times(0);
    }
    EXPECT_TRUE(made->CreateLayer(rendering::kMediaLayer, 0, {0, 0}, {400, 200}, noSegments)) << c.what;
    if (c.fallback) {
      EXPECT_EQ(fallbackOpacity, 0.0f) << c.what;
    }
    EXPECT_EQ(seen.Messages().empty(), c.report == nullptr) << c.what;
    if (c.report) {
      EXPECT_TRUE(seen.SawHandledException(c.report)) << c.what;
    }
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
}

// A live video fill gets a layer of its own showing the listed input through its slot; of the
// elements showing one input, only the slide's first counts as foreground for its sound. An input the
// list lacks holds the element's place invisibly.
TEST_F(HostDrawnElements, ALiveVideoFillShowsItsInputAndItsFirstUserCountsForItsSound) {
  ListOneVideoInput();
  const auto live = [&](int32_t index) {
    bh::data::Slide_Element element = Element();
    element.mutable_element()->mutable_fill()->mutable_media()->mutable_live_video()->mutable_live_video()
        ->set_live_video_index(index);
    auto made = std::dynamic_pointer_cast<LiveVideoElement>(Make(element));
    EXPECT_NE(made, nullptr);
    return made;
  };
  const std::shared_ptr<LiveVideoElement> elements[] = {live(0), live(0), live(3)};
  std::set<int32_t> claimed;
  for (const auto& element : elements) {
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->LayerCount(rendering::kMediaLayer), 1u);
    EXPECT_EQ(element->LayerCount(rendering::kFillLayer), 1u) << "a live video element always has a fill";
    element->RegisterLiveVideoInputs(claimed);
  }
  EXPECT_EQ(claimed, (std::set<int32_t>{0, 3}));
  std::vector<bool> firsts;
  EXPECT_CALL(engine, CreateSlideLiveVideoElement(Object(1), _, _, _))
      .Times(2)
      .WillRepeatedly([&](zeTexObj*, const zeSlideLiveVideoElement* record, const std::vector<zeEffect>&,
                          bool first) {
        EXPECT_EQ(record->inputIndex, 0);
        EXPECT_EQ(record->x, 100 + 10);
        firsts.push_back(first);
        return Object(70 + firsts.size());
      });
  EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce([](const zeTexObj*, const zeSlideElement* record) {
    EXPECT_EQ(record->opacity, 0.0f);
    return Object(79);
  });
  for (const auto& element : elements) {
    EXPECT_TRUE(element->CreateLayer(rendering::kMediaLayer, 0, {10, 0}, {400, 200}, noSegments));
    EXPECT_TRUE(element->GetLayer(rendering::kMediaLayer, 0)->IsCreated());
  }
  EXPECT_EQ(firsts, (std::vector<bool>{true, false}));
  EXPECT_EQ(elements[2]->GetLiveInputIndex(), 3);
  ListOneVideoInput(false);
}

TEST_F(HostDrawnElements, AnOutputScreenElementWithoutItsScreenIsInvisible) {
  bh::data::Slide_Element element = Element();
  element.mutable_element()->set_flipmode(static_cast<bh::data::Graphics_Element_FlipMode>(3));
  element.add_data_links()->mutable_output_screen()->set_screen_name("nowhere");
  auto made = Make(element);
  ASSERT_NE(dynamic_cast<OutputScreenElement*>(made.get()), nullptr);
  EXPECT_CALL(engine, CreateSlideTargetPreviewElement(_, _, _)).Times(0);
  EXPECT_CALL(engine, CreateSlideElement(Object(1), _)).WillOnce([](const zeTexObj*, const zeSlideElement* record) {
    EXPECT_EQ(record->opacity, 0.0f);
    EXPECT_EQ(record->flipMode, 3);
    EXPECT_EQ(record->scaleMode, 0);
    return Object(60);
  });
  EXPECT_TRUE(made->CreateLayer(rendering::kMediaLayer, 0, {0, 0}, {400, 200}, noSegments));
  EXPECT_TRUE(made->GetLayer(rendering::kMediaLayer, 0)->IsCreated());
}

// Background Blur's settings are the engine definition's first two, whatever it appends after them.
TEST_F(HostDrawnElements, BackgroundBlurSetsTheDefinitionsFirstTwoValues) {
  struct Case {
    size_t defined;
    size_t expected;
  };
  for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}}) {
    zeEffect blur;
    blur.name = "Background Blur";
    for (size_t i = 0; i < c.defined; ++i) {
      zeFXVarType variable;
      variable.name = "own" + std::to_string(i);
      variable.value = {9.0f, 0, 0, 0};
      blur.variables.push_back(variable);
    }
    EXPECT_CALL(engine, GetBackgroundEffects()).WillOnce(Return(std::vector<zeEffect>{blur}));
    bh::data::Graphics_BackgroundEffect effect;
    effect.mutable_backgroundblur()->set_saturation(0.25);
    effect.mutable_backgroundblur()->set_blur_amount(0.75);
    zeSlideElement record;
    rendering::AddBackgroundEffect(&controller, effect, record);
    ASSERT_EQ(record.effects.size(), 1u);
    const auto& variables = record.effects[0].variables;
    ASSERT_EQ(variables.size(), c.expected) << c.defined;
    EXPECT_EQ(variables[0].value[0], 0.25f);
    EXPECT_EQ(variables[1].value[0], 0.75f);
    if (c.defined < 2) {
      EXPECT_EQ(variables[0].name, "saturation");
      EXPECT_EQ(variables[1].label, "Intensity");
      EXPECT_EQ(variables[1].defValue[0], 0.5f);
    }
    if (c.expected == 3) {
      EXPECT_EQ(variables[2].value[0], 9.0f) << "the third stays";
    }
  }
}

}  // namespace
