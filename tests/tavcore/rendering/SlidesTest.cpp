// Slides through the controller on a mocked engine: creation from the slide message, the engine
// slide object, object slots on the layer across triggers and clears, and build steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AdoptedMock.h"
#include "WorkspaceFixtures.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaSlide.h"
#include "tavcore/rendering/SlideCore.h"
#include "tavcore/runtime/Uuid.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace {

using rendering::RenderEngineController;
using rendering::SkiaSlide;
using testing::_;
using testing::NiceMock;
using testing::Return;

constexpr const char* kSlideUuid = "0b6c3e1a-4d1f-4c8e-9b3a-000000000001";

std::string ElementUuid(int n) { return "0b6c3e1a-4d1f-4c8e-9b3a-1000000000" + std::to_string(10 + n); }
std::string BuildUuid(int n) { return "0b6c3e1a-4d1f-4c8e-9b3a-2000000000" + std::to_string(10 + n); }

bh::data::Slide SlideMessage(int elements = 0) {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string(kSlideUuid);
  for (int i = 0; i < elements; ++i) slide.add_elements()->mutable_element()->mutable_uuid()->set_string(ElementUuid(i));
  return slide;
}

// A build-in of element i with the given start and a transition of `duration` seconds.
void AddBuildIn(bh::data::Slide& slide, int i, bh::data::Slide_Element_Build_Start start, double duration,
                double delay = 0) {
  auto* build = slide.mutable_elements(i)->mutable_build_in();
  build->mutable_uuid()->set_string(BuildUuid(i));
  build->set_start(start);
  build->set_delaytime(delay);
  build->mutable_transition()->set_duration(duration);
  slide.add_element_build_order()->set_string(BuildUuid(i));
}

zeTexObj* Fake(uintptr_t n) { return reinterpret_cast<zeTexObj*>(n); }

class ControllerSlides : public testing::Test {
 protected:
  void SetUp() override {
    StartOnMock(controller, engine);
    const rendering::LayerMap map = LayersWithoutScreens();
    presentationLayer = *map.EngineLayerFor(TavLayerIndexPresentation);
    for (const auto& [index, entry] : map.Entries()) presentationLayers += entry.kind == TavLayerIndexPresentation;
  }
  void TearDown() override { controller.OnShutdown(); }

  std::shared_ptr<rendering::ISlide> Made(uintptr_t object, const bh::data::Slide& message = SlideMessage(),
                                          const TavUUID* screen = &tav::uuid::Null(), const char* name = nullptr,
                                          TavLayerIndex kind = TavLayerIndexPresentation) {
    auto slide = controller.CreateSlide(message, kind, screen, name);
    EXPECT_NE(slide, nullptr);
    if (!slide) return nullptr;
    controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
    EXPECT_CALL(engine, CreateSlide(1920, 1080, static_cast<zeScaleMode>(0))).WillOnce(Return(Fake(object)));
    EXPECT_TRUE(slide->CreateEngineObject({}));
    EXPECT_FALSE(slide->CreateEngineObject({})) << "made once";
    return slide;
  }

  NiceMock<MockBHRender> engine;
  RenderEngineController controller;
  int32_t presentationLayer = -1;
  int presentationLayers = 0;  // the shared one and the per-screen ones
};

TEST_F(ControllerSlides, TheMessageMakesTheSlideOrNothing) {
  bh::data::Slide broken = SlideMessage();
  broken.mutable_uuid()->set_string("not a uuid");
  EXPECT_EQ(controller.CreateSlide(broken, TavLayerIndexPresentation, &tav::uuid::Null(), "A"), nullptr);

  bh::data::Slide message = SlideMessage(2);
  message.mutable_elements(1)->mutable_element()->mutable_uuid()->set_string("nope");
  message.mutable_size()->set_width(1280.5);
  message.mutable_size()->set_height(720);
  message.set_draws_background_color(true);
  message.mutable_background_color()->set_red(0.5f);
  message.mutable_background_color()->set_alpha(1.0f);
  TavUUID screen{};
  tav::uuid::FromString("0b6c3e1a-4d1f-4c8e-9b3a-300000000000", &screen);
  auto slide = controller.CreateSlide(message, TavLayerIndexAnnouncements, &screen, "Stage left");
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(tav::uuid::ToString(slide->GetUUID()), kSlideUuid);
  EXPECT_EQ(slide->GetLayer(), TavLayerIndexAnnouncements);
  EXPECT_EQ(slide->GetScreenUUID(), screen);
  EXPECT_EQ(slide->GetScreenName(), "Stage left");
  EXPECT_FLOAT_EQ(slide->GetSize()[0], 1280.5f);
  EXPECT_TRUE(slide->DrawsBackground());
  EXPECT_FLOAT_EQ(slide->GetBackgroundColor().r, 0.5f);
  controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  EXPECT_EQ(slide->GetElementCount(), 1u) << "the element whose UUID does not parse is left out";
  // The same content again (a slide updated with the data it was made from) adds nothing; a new element does.
  controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  EXPECT_EQ(slide->GetElementCount(), 1u) << "one element per UUID";
  message.mutable_elements(1)->mutable_element()->mutable_uuid()->set_string(ElementUuid(1));
  controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  EXPECT_EQ(slide->GetElementCount(), 2u);
  EXPECT_CALL(engine, CreateSlide(1281, 720, static_cast<zeScaleMode>(0))).WillOnce(Return(nullptr));
  EXPECT_FALSE(slide->CreateEngineObject({})) << "the engine refused";
}

TEST_F(ControllerSlides, NewSlidesTakeTheNextSlotAndOnlyALayerClearStartsOver) {
  const zeCOLOR black{0, 0, 0, 1};
  auto first = Made(0x10), second = Made(0x20), third = Made(0x30), fourth = Made(0x40), fifth = Made(0x50);
  struct Step {
    rendering::ISlide* slide;
    rendering::ISlide* previous;
    zeTexObj* object;
    int32_t slot;
  };
  EXPECT_CALL(engine, RemoveAllObserversForLayer(_, _)).Times(testing::AnyNumber());
  const Step steps[] = {{first.get(), nullptr, Fake(0x10), 0},
                        {second.get(), nullptr, Fake(0x20), 1},
                        {third.get(), second.get(), Fake(0x30), 1}};
  for (const Step& step : steps) {
    testing::InSequence order;
    EXPECT_CALL(engine, RemoveAllObserversForLayer(presentationLayer, step.slot));
    EXPECT_CALL(engine, TriggerSlide(step.object, presentationLayer, step.slot, _, _, 7.5)).WillOnce(Return(0));
    rendering::RenderGroup group(controller, 7.5);
    controller.TriggerSlide(step.slide, std::nullopt, step.previous, &black, false);
    EXPECT_EQ(step.slide->GetObjectIndex(), step.slot);
  }
  EXPECT_CALL(engine, ClearLayer(presentationLayer, 1, _, _));
  controller.ClearSlide(third.get(), std::nullopt);
  EXPECT_CALL(engine, TriggerSlide(Fake(0x40), presentationLayer, 2, _, _, _)).WillOnce(Return(0));
  controller.TriggerSlide(fourth.get(), std::nullopt, nullptr, &black, false);

  EXPECT_CALL(engine, ClearLayer(presentationLayer, -1, _, _));
  EXPECT_CALL(engine, ClearLayer(testing::Ne(presentationLayer), -1, _, _)).Times(presentationLayers - 1);
  controller.ClearLayer(TavLayerIndexPresentation);
  EXPECT_CALL(engine, TriggerSlide(Fake(0x50), presentationLayer, 0, _, _, _)).WillOnce(Return(0));
  controller.TriggerSlide(fifth.get(), std::nullopt, nullptr, &black, false);
}

// The clears of whole layers, in the engine's calls and their order: one kind's adjacent layers, or
// every layer up to the sound effects but the kept kind; the media kind's foreground video goes off.
TEST_F(ControllerSlides, LayerClearsWalkTheirKindsLayersInOrder) {
  std::vector<std::string> calls;
  ON_CALL(engine, RemoveAllObserversForLayer(_, _)).WillByDefault([&](int layer, int object) {
    calls.push_back("observers " + std::to_string(layer) + " " + std::to_string(object));
  });
  ON_CALL(engine, ClearLayer(_, _, _, _))
      .WillByDefault([&](int layer, int object, double, const std::optional<zeTransition>& transition) {
        calls.push_back("clear " + std::to_string(layer) + " " + std::to_string(object) +
                        (transition ? " with transition" : ""));
      });
  ON_CALL(engine, SetForegroundVideoActive(_)).WillByDefault([&](bool on) {
    calls.push_back(on ? "foreground on" : "foreground off");
  });
  // Every object of each engine layer from..to, in order.
  auto cleared = [](std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<std::string> lines;
    for (const auto& [from, to] : ranges)
      for (int layer = from; layer <= to; ++layer) {
        lines.push_back("observers " + std::to_string(layer) + " -1");
        lines.push_back("clear " + std::to_string(layer) + " -1");
      }
    return lines;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> foregroundOff = {"foreground off"};
  const struct {
    const char* name;
    std::function<void()> clear;
    std::vector<std::string> calls;
  } cases[] = {
      {"media: the foreground video first", [&] { controller.ClearLayer(TavLayerIndexMedia); },
       join(foregroundOff, cleared({{1, 1}}))},
      {"presentation: the shared layer and the sixteen screens'",
       [&] { controller.ClearLayer(TavLayerIndexPresentation); }, cleared({{2, 18}})},
      {"masks: one per screen", [&] { controller.ClearLayer(TavLayerIndexMask); }, cleared({{41, 56}})},
      {"inspector: its own engine layer", [&] { controller.ClearLayer(TavLayerIndexInspector); },
       cleared({{rendering::kInspectorEngineLayer, rendering::kInspectorEngineLayer}})},
      {"all but the presentation",
       [&] { controller.ClearAllLayersExcept(TavLayerIndexPresentation); },
       join(join(cleared({{0, 1}}), foregroundOff), cleared({{19, 40}}))},
      {"all but the media", [&] { controller.ClearAllLayersExcept(TavLayerIndexMedia); },
       cleared({{0, 0}, {2, 40}})},
      {"all but the masks: nothing from the masks on",
       [&] { controller.ClearAllLayersExcept(TavLayerIndexMask); },
       join(join(cleared({{0, 1}}), foregroundOff), cleared({{2, 40}}))},
  };
  for (const auto& c : cases) {
    calls.clear();
    c.clear();
    EXPECT_EQ(calls, c.calls) << c.name;
  }

  // Only a clear that takes the layer sets its slots back.
  const zeCOLOR black{0, 0, 0, 1};
  auto first = Made(0x10), second = Made(0x20), third = Made(0x30);
  ON_CALL(engine, TriggerSlide(_, _, _, _, _, _)).WillByDefault(Return(0));
  controller.TriggerSlide(first.get(), std::nullopt, nullptr, &black, false);
  controller.ClearAllLayersExcept(TavLayerIndexPresentation);
  controller.TriggerSlide(second.get(), std::nullopt, nullptr, &black, false);
  EXPECT_EQ(second->GetObjectIndex(), 1);
  controller.ClearAllLayersExcept(TavLayerIndexMedia);
  controller.TriggerSlide(third.get(), std::nullopt, nullptr, &black, false);
  EXPECT_EQ(third->GetObjectIndex(), 0);
}

// A slide finds its screen's layer by UUID, else by the screen's name; the slot it takes follows
// what it replaces, and only a new slide moves the layer's counter on.
TEST_F(ControllerSlides, AStaleScreenIsFoundByNameAndTheSlotFollowsWhatIsReplaced) {
  controller.SetStartWait([](const std::function<bool()>&) { return true; });
  controller.ApplyWorkspace(rendering::fixtures::Workspace({rendering::fixtures::Kind::Single,
                                                             rendering::fixtures::Kind::Single}));
  TavUUID first{}, second{}, stale{};
  ASSERT_TRUE(tav::uuid::FromString(rendering::fixtures::ScreenId(0), &first));
  ASSERT_TRUE(tav::uuid::FromString(rendering::fixtures::ScreenId(1), &second));
  ASSERT_TRUE(tav::uuid::FromString(rendering::fixtures::ScreenId(7), &stale));
  rendering::LayerMap layers;
  layers.Build({first, second});
  int32_t own = -1;
  ASSERT_NE(layers.Find(TavLayerIndexPresentation, second, &own), nullptr);

  auto a = Made(0x10, SlideMessage(), &stale, "Screen 1");
  auto b = Made(0x20, SlideMessage(), &stale, "Screen 1");
  auto c = Made(0x30, SlideMessage(), &stale, "Screen 1");
  auto d = Made(0x40, SlideMessage(), &second, "");
  auto neverShown = Made(0x50, SlideMessage(), &second, "Screen 1");
  auto otherKind = Made(0x60, SlideMessage(), &second, "Screen 1", TavLayerIndexAnnouncements);
  auto nowhere = Made(0x70, SlideMessage(), &stale, "Nowhere");
  const struct {
    const char* name;
    rendering::ISlide* slide;
    rendering::ISlide* previous;
    int32_t slot;  // -1: not triggered
  } steps[] = {
      {"new, by name", a.get(), nullptr, 0},
      {"replacing one never shown: the counter less one", b.get(), neverShown.get(), 0},
      {"replacing another kind: slot 0", c.get(), otherKind.get(), 0},
      {"new, by UUID: the counter moved on once", d.get(), nullptr, 1},
      {"a name no screen has", nowhere.get(), nullptr, -1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    tav::test::LogRecorder log;
    if (step.slot >= 0) {
      EXPECT_CALL(engine, TriggerSlide(_, own, step.slot, _, _, _)).WillOnce(Return(0));
    } else {
      EXPECT_CALL(engine, TriggerSlide(_, _, _, _, _, _)).Times(0);
    }
    controller.TriggerSlide(step.slide, std::nullopt, step.previous, nullptr, false);
    testing::Mock::VerifyAndClearExpectations(&engine);
    EXPECT_EQ(log.Contains("Tried to trigger a slide to a screen that no longer exists."), step.slot < 0);
  }
}

TEST_F(ControllerSlides, TheTriggerBackgroundFollowsTheSlidesOwnColour) {
  bh::data::Slide own = SlideMessage();
  own.set_draws_background_color(true);
  own.mutable_background_color()->set_green(1.0f);
  const zeCOLOR given{0.25f, 0, 0, 1};
  struct Case {
    bool drawsOwn;
    bool clear;
    float red, green;
  };
  for (const Case& c : {Case{false, false, 0.25f, 0}, Case{true, false, 0, 1.0f}, Case{true, true, 0, 0}}) {
    auto slide = Made(0x10, c.drawsOwn ? own : SlideMessage());
    zeCOLOR sent{};
    EXPECT_CALL(engine, TriggerSlide(Fake(0x10), _, _, _, _, _))
        .WillOnce(testing::DoAll(testing::SaveArg<3>(&sent), Return(0)));
    controller.TriggerSlide(slide.get(), std::nullopt, nullptr, &given, c.clear);
    EXPECT_FLOAT_EQ(sent.r, c.red) << c.drawsOwn << c.clear;
    EXPECT_FLOAT_EQ(sent.g, c.green) << c.drawsOwn << c.clear;
  }
}

TEST_F(ControllerSlides, ARefusedTriggerIsReportedAndTheSlotKept) {
  tav::test::ReportRecorder handled;
  auto slide = Made(0x10);
  EXPECT_CALL(engine, TriggerSlide(_, _, _, _, _, _)).WillOnce(Return(-1));
  controller.TriggerSlide(slide.get(), std::nullopt, nullptr, nullptr, false);
  EXPECT_EQ(handled.Messages(), std::vector<std::string>{"Assuming we've done everything right a trigger will never fail here."});
  EXPECT_EQ(slide->GetObjectIndex(), 0);
}

TEST_F(ControllerSlides, BuildStepsOpenOnClicksAndChainTheirStarts) {
  using Build = bh::data::Slide_Element_Build;
  bh::data::Slide message = SlideMessage(5);
  AddBuildIn(message, 0, Build::START_WITH_SLIDE, 1.0);
  AddBuildIn(message, 1, Build::START_ON_CLICK, 2.0);
  AddBuildIn(message, 2, Build::START_WITH_PREVIOUS, 3.0);
  AddBuildIn(message, 3, Build::START_AFTER_PREVIOUS, 0.5, 0.25);
  AddBuildIn(message, 4, Build::START_ON_CLICK, 1.0);
  auto made = Made(0x10, message);
  auto* slide = dynamic_cast<rendering::SlideCore*>(made.get());
  ASSERT_NE(slide, nullptr);
  ASSERT_TRUE(slide->HasBuilds());
  const auto& steps = slide->BuildSteps();
  ASSERT_EQ(steps.size(), 3u);
  struct Expected {
    size_t step;
    uint32_t element;
    double start, end;
  };
  const Expected expected[] = {{0, 0, 0, 1.0}, {1, 1, 0, 2.0}, {1, 2, 0, 3.0}, {1, 3, 3.25, 0.75}, {2, 4, 0, 1.0}};
  size_t at[3] = {0, 0, 0};
  for (const Expected& e : expected) {
    const auto& item = steps[e.step][at[e.step]++];
    EXPECT_EQ(item.Element(), e.element);
    EXPECT_FALSE(item.Out());
    EXPECT_DOUBLE_EQ(item.start, e.start) << e.element;
    EXPECT_DOUBLE_EQ(item.end, e.end) << e.element;
  }
  EXPECT_EQ(slide->GoToBuild(5, 1.0), 0) << "never triggered";
  EXPECT_CALL(engine, TriggerSlide(_, _, _, _, _, _)).WillOnce(Return(0));
  controller.TriggerSlide(slide, std::nullopt, nullptr, nullptr, false);
  EXPECT_EQ(slide->GetCurrentBuild(), 0) << "step 0 comes with the trigger";
  EXPECT_EQ(slide->GoToBuild(5, 1.0), 2);
  EXPECT_EQ(slide->GoToBuild(1, 1.0), 2) << "builds only go forward";
  slide->SetBuildCount(9);
  EXPECT_EQ(slide->GetBuildCount(), 9);
}

TEST_F(ControllerSlides, AnUntriggeredSlideGivesItsObjectBackATriggeredOneLeavesItToTheLayer) {
  {
    auto slide = Made(0x10);
    EXPECT_CALL(engine, ReleaseObject(Fake(0x10)));
  }
  testing::Mock::VerifyAndClearExpectations(&engine);
  {
    auto slide = Made(0x20);
    EXPECT_CALL(engine, TriggerSlide(_, _, _, _, _, _)).WillOnce(Return(0));
    controller.TriggerSlide(slide.get(), std::nullopt, nullptr, nullptr, false);
    EXPECT_CALL(engine, ReleaseObject(_)).Times(0);
  }
}

TEST_F(ControllerSlides, ATriggerToAScreenWithoutLayerIsLoggedAndGoesNowhere) {
  tav::test::LogRecorder log;
  bh::data::Slide message = SlideMessage();
  TavUUID unknown{};
  tav::uuid::FromString("0b6c3e1a-4d1f-4c8e-9b3a-400000000000", &unknown);
  auto slide = controller.CreateSlide(message, TavLayerIndexPresentation, &unknown, "Nowhere");
  ASSERT_NE(slide, nullptr);
  EXPECT_CALL(engine, TriggerSlide(_, _, _, _, _, _)).Times(0);
  controller.TriggerSlide(slide.get(), std::nullopt, nullptr, nullptr, false);
  EXPECT_TRUE(log.Contains("Tried to trigger a slide to a screen that no longer exists."));
}

}  // namespace
