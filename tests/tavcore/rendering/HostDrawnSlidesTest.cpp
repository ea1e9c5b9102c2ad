// Slides through the controller by the document's slide-drawing flag, on a mocked engine: who draws
// them, the build steps of slides the host draws, and secondary slides showing a primary elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaSlide.h"
#include "tavcore/rendering/Slide.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Uuid.h"

namespace {

using testing::_;
using testing::Return;

constexpr const char* kHostSlideId = "7a4c2e90-1b3d-4f5e-8a6b-00000000f001";

std::string HostElementId(int n) { return "7a4c2e90-1b3d-4f5e-8a6b-1000000000" + std::to_string(10 + n); }
std::string HostBuildId(int n) { return "7a4c2e90-1b3d-4f5e-8a6b-2000000000" + std::to_string(10 + n); }
zeTexObj* Obj(uintptr_t n) { return reinterpret_cast<zeTexObj*>(n); }

void CoreDraws(bool on) {
  bh::data::ResolvedFeatureFlags flags;
  flags.set_core_slide_rendering(on);
  DocumentStateStore::Instance().feature_flags.Set(flags);
}

// Plain elements whose build-ins follow the given starts (0 on click, 1 with previous, 2 after).
bh::data::Slide BuiltSlide(const std::vector<std::pair<int, double>>& builds) {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string(kHostSlideId);
  for (size_t i = 0; i < builds.size(); ++i) {
    auto* element = slide.add_elements();
    element->mutable_element()->mutable_uuid()->set_string(HostElementId(static_cast<int>(i)));
    element->mutable_element()->mutable_bounds()->mutable_size()->set_width(100);
    element->mutable_element()->mutable_bounds()->mutable_size()->set_height(50);
    auto* build = element->mutable_build_in();
    build->mutable_uuid()->set_string(HostBuildId(static_cast<int>(i)));
    build->set_start(static_cast<bh::data::Slide_Element_Build_Start>(builds[i].first));
    build->mutable_transition()->set_duration(builds[i].second);
    slide.add_element_build_order()->set_string(HostBuildId(static_cast<int>(i)));
  }
  return slide;
}

class HostDrawnSlides : public ControllerOnMock {
 protected:
  void SetUp() override {
    CoreDraws(false);
    Start();
  }
  void TearDown() override {
    CoreDraws(false);
    ControllerOnMock::TearDown();
  }
  std::vector<int32_t> none;
};

TEST_F(HostDrawnSlides, TheDocumentsFlagChoosesWhoDrawsTheSlide) {
  for (const bool core : {false, true}) {
    CoreDraws(core);
    auto slide = controller.CreateSlide(BuiltSlide({}), TavLayerIndexPresentation, &tav::uuid::Null(), "A");
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(dynamic_cast<rendering::SkiaSlide*>(slide.get()) != nullptr, core);
    EXPECT_EQ(dynamic_cast<rendering::Slide*>(slide.get()) != nullptr, !core);
    EXPECT_EQ(slide->GetScreenName(), "A");
  }
}

// The slide answers for the inputs its live video elements show, and for no other.
TEST_F(HostDrawnSlides, ASlideUsesTheVideoInputsItsLiveElementsShow) {
  bh::data::Slide message = BuiltSlide({{0, 1.0}, {0, 1.0}});
  message.mutable_elements(1)->mutable_element()->mutable_fill()->mutable_media()->mutable_live_video()
      ->mutable_live_video()->set_live_video_index(2);
  auto slide = controller.CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
  controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  for (const int32_t input : {1, 2, 3}) EXPECT_EQ(slide->UsesVideoInput(input), input == 2) << input;
}

// Three click steps of plain elements: each step brings its element's layer in at its time.
TEST_F(HostDrawnSlides, BuildStepsBringTheHostDrawnLayersIn) {
  const bh::data::Slide message = BuiltSlide({{3, 1.0}, {0, 2.0}, {0, 0.5}});
  auto slide = controller.CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
  controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  ASSERT_EQ(slide->GetElementCount(), 3u);
  EXPECT_EQ(slide->GetBuildCount(), 3);
  EXPECT_CALL(engine, CreateSlide(1920, 1080, _)).WillOnce(Return(Obj(1)));
  ASSERT_TRUE(slide->CreateEngineObject({}));
  uintptr_t next = 10;
  ON_CALL(engine, CreateSlideElement(Obj(1), _)).WillByDefault([&](const zeTexObj*, const zeSlideElement*) {
    return Obj(next++);
  });
  for (int i = 0; i < 3; ++i) {
    TavUUID id{};
    tav::uuid::FromString(HostElementId(i), &id);
    auto element = slide->FindElement(id);
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->CreateLayer(rendering::kWholeElement, 0, {0, 0}, {100, 50}, none));
  }
  EXPECT_EQ(slide->GoToBuild(1, 0.0), 0) << "never triggered";
  testing::InSequence order;
  EXPECT_CALL(engine, TriggerSlide(Obj(1), _, _, _, _, 5.0)).WillOnce(Return(0));
  EXPECT_CALL(engine, TriggerSlideElement(Obj(1), Obj(10), 0, 5.0));
  EXPECT_CALL(engine, TriggerSlideElement(Obj(1), Obj(11), 0, 7.0));
  EXPECT_CALL(engine, TriggerSlideElement(Obj(1), Obj(12), 0, 7.0));
  slide->Trigger(std::nullopt, 0, 3, 5.0, nullptr, false);
  EXPECT_EQ(slide->GoToBuild(5, 7.0), 2);
  EXPECT_EQ(slide->GoToBuild(1, 9.0), 2) << "builds only go forward";
  EXPECT_DOUBLE_EQ(slide->GetBuildStepDuration(1), 2.0);
  EXPECT_EQ(slide->GetBuildStepDuration(7), 0.0);
}

TEST_F(HostDrawnSlides, AStepLastsAsLongAsItsLongestChain) {
  struct Case {
    std::vector<std::pair<int, double>> builds;
    double duration;
  };
  const Case cases[] = {
      {{{0, 2.0}, {1, 3.0}}, 3.0},
      {{{0, 2.0}, {1, 1.0}}, 2.0},
      {{{0, 2.0}, {2, 1.0}}, 3.0},
  };
  for (const Case& c : cases) {
    const bh::data::Slide message = BuiltSlide(c.builds);
    auto slide = controller.CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
    controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(slide->GetBuildStepDuration(1), c.duration);
  }
}

TEST_F(HostDrawnSlides, ASecondarySlideShowsItsPrimarysObject) {
  const bh::data::Slide message = BuiltSlide({{0, 1.0}});
  auto primary = controller.CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
  controller.CreateSlideElements(primary.get(), message, {}, nullptr, nullptr);
  EXPECT_CALL(engine, CreateSlide(_, _, _)).WillOnce(Return(Obj(1)));
  ASSERT_TRUE(primary->CreateEngineObject({}));

  TavUUID screen{};
  tav::uuid::FromString(HostElementId(9), &screen);
  auto secondary = controller.CreateSecondarySlide(primary.get(), TavLayerIndexPresentation, &screen, "Side");
  ASSERT_NE(secondary, nullptr);
  controller.CreateSlideElements(secondary.get(), message, {}, nullptr, nullptr);
  EXPECT_EQ(secondary->GetElementCount(), 0u);
  EXPECT_FALSE(secondary->HasBuilds());
  EXPECT_EQ(secondary->GetUUID(), primary->GetUUID());
  EXPECT_EQ(secondary->GetScreenUUID(), screen);
  EXPECT_EQ(secondary->GetSize()[0], 1920.0f);
  EXPECT_CALL(engine, CreateSecondarySlide(Obj(1))).WillOnce(Return(Obj(2)));
  ASSERT_TRUE(secondary->CreateEngineObject({}));
  EXPECT_EQ(secondary->GetEngineObject(), Obj(2));
  EXPECT_CALL(engine, TriggerSlide(Obj(2), _, _, _, _, _)).WillOnce(Return(0));
  secondary->Trigger(std::nullopt, 0, 3, 1.0, nullptr, false);
  EXPECT_EQ(secondary->GoToBuild(1, 2.0), 0);

  auto orphan = controller.CreateSecondarySlide(nullptr, TavLayerIndexPresentation, &screen, nullptr);
  ASSERT_NE(orphan, nullptr) << "still made";
  EXPECT_TRUE(reports.SawHandledException("primary must not be null"));
  EXPECT_FALSE(orphan->CreateEngineObject({}));
}

}  // namespace
