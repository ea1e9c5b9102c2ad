// Objects and slides through the facade of a started engine: triggering onto layers, the pending
// queue, release, and slides with elements that come with the slide or on their own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "FacadeFixture.h"
#include "InstalledTransitions.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/slide/zeTexObjGroup.h"
#include "zeapi/public/zeExternalFrame.h"

namespace {

class SolidRenderer : public IExternalRenderer {
 public:
  explicit SolidRenderer(int* deleted = nullptr) : deleted_(deleted) {}
  ~SolidRenderer() override {
    if (deleted_) ++*deleted_;
  }
  void Init(int, int) override {}
  void* Render(double, long) override { return nullptr; }
  void ReleaseResources() override {}
  void SetAudioCallback(zeExternalAudioCallback) override {}

 private:
  int* deleted_;
};

class FacadeObjects : public FacadeTest {
 protected:
  void SetUp() override { StartRunning(); }
  static zeSlideElement Element(int buildsSeparately) {
    zeSlideElement element;
    element.x = 10, element.y = 20, element.width = 100, element.height = 50;
    element.pixelWidth = 100, element.pixelHeight = 50;
    element.buildsSeparately = buildsSeparately;
    return element;
  }
  _triggerProps props;
};

TEST_F(FacadeObjects, TriggeringQueuesOnceAndTheNextFramesPlaceTheObject) {
  zeTexObj* object = Image();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(facade->TriggerObject(object, 3, 0, nullptr, std::nullopt, {}), -1) << "no record";
  EXPECT_FALSE(facade->IsActive(object, false));
  EXPECT_EQ(facade->TriggerObject(object, 3, 0, &props, std::nullopt, {}), 0);
  EXPECT_EQ(facade->TriggerObject(object, 3, 0, &props, std::nullopt, {}), -1) << "already the compositor's";
  EXPECT_GT(object->triggerProps.triggerTime, 0.0) << "a time of 0 is the render time";
  ASSERT_TRUE(Eventually(
      [&] {
        RunFrames(1);
        return facade->IsActive(object, false);
      },
      20000));
  // Release leaves a triggered object to its layer.
  facade->ReleaseObject(object);
  ASSERT_TRUE(RunFrames(2));
  EXPECT_TRUE(facade->IsActive(object, false));
  EXPECT_FALSE(facade->RemovePendingObject(object)) << "on its layer, no longer pending";

  const int slideKind = 6;
  zeTexObj* slide = facade->CreateSlide(64, 32, kScaleFit);
  ASSERT_EQ(slide->objectKind, slideKind);
  EXPECT_EQ(facade->TriggerObject(slide, 3, 0, &props, std::nullopt, {}), -1) << "kinds above 4 are refused";
  facade->ReleaseObject(slide);
}

TEST_F(FacadeObjects, APendingObjectCanBeTakenBackBeforeItsFrame) {
  zeTexObj* object = Image();
  props.delay = 1000.0;
  ASSERT_EQ(facade->TriggerObject(object, 4, 0, &props, std::nullopt, {}), 0);
  EXPECT_TRUE(facade->RemovePendingObject(object));
  EXPECT_FALSE(facade->RemovePendingObject(object));
  ASSERT_TRUE(RunFrames(3));
  EXPECT_FALSE(facade->IsActive(object, true));
  // Taken back, it is the caller's again: it can be triggered once more, or released.
  props.delay = 0.0;
  EXPECT_EQ(facade->TriggerObject(object, 4, 0, &props, std::nullopt, {}), 0);
  EXPECT_TRUE(facade->RemovePendingObject(object));
  facade->ReleaseObject(object);
  ASSERT_TRUE(RunFrames(2));
}

TEST_F(FacadeObjects, TheCropFollowsTheNativeRotationAndNeedsBothFarEdges) {
  const struct {
    int rotation;
    float crop[4];
    bool set;
    float expected[4];
  } cases[] = {
      {0, {10, 20, 300, 400}, true, {10, 20, 300, 400}},
      {90, {10, 20, 300, 400}, true, {20, 10, 400, 300}},
      {270, {10, 20, 300, 400}, true, {20, 10, 400, 300}},
      {180, {10, 20, 300, 400}, true, {10, 20, 300, 400}},
      {0, {10, 20, 300, 0}, false, {}},
      {0, {10, 20, 0, 400}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    zeTexObj* object = Image();
    object->SetNativeRotation(c.rotation);
    _triggerProps record;
    std::copy(std::begin(c.crop), std::end(c.crop), record.cropRect);
    ASSERT_EQ(facade->TriggerObject(object, 5, 0, &record, std::nullopt, {}), 0);
    ASSERT_EQ(object->srcRect != nullptr, c.set);
    if (c.set) {
      EXPECT_EQ(object->srcRect->left, c.expected[0]);
      EXPECT_EQ(object->srcRect->top, c.expected[1]);
      EXPECT_EQ(object->srcRect->right, c.expected[2]);
      EXPECT_EQ(object->srcRect->bottom, c.expected[3]);
    }
  }
}

TEST_F(FacadeObjects, AZeroLengthTransitionStartsTheSoundAtFullLevel) {
  for (const bool zeroLength : {true, false}) {
    zeTexObj* object = Image();
    object->SetAudioLevel(0.25);
    zeTransition transition;
    transition.duration = zeroLength ? 0.0f : 1.0f;
    ASSERT_EQ(facade->TriggerObject(object, 6, 0, &props, transition, {}), 0);
    EXPECT_EQ(object->GetAudioLevel(), zeroLength ? 1.0 : 0.25) << zeroLength;
  }
}

TEST_F(FacadeObjects, InsideAGroupTheTriggerCarriesTheGroupNumber) {
  zeTexObj* object = Image();
  facade->GroupBegin();
  const int32_t group = facade->GroupNumber();
  ASSERT_EQ(facade->TriggerObject(object, 7, 0, &props, std::nullopt, {}), 0);
  facade->GroupEnd();
  EXPECT_EQ(object->triggerProps.grouped, 1);
  EXPECT_EQ(object->triggerProps.groupNumber, group);
}

TEST_F(FacadeObjects, NullRecordsAndUnknownHandlesAnswerTheirFailureValues) {
  EXPECT_EQ(facade->AllocImagePlayer(nullptr), nullptr);
  EXPECT_EQ(log.Count("ZE_ASSERT virtual zeTexObj *zeBHRender::AllocImagePlayer(const zePrerollImageProps *): "
                      "Can't allocate a player without valid preroll props"),
            1);
  EXPECT_EQ(facade->AllocVideoPlayer(nullptr, nullptr), nullptr);
  _prerollVideoProps missing;
  missing.path = "/nonexistent/clip.mp4";
  bool hasAudio = true;
  EXPECT_EQ(facade->AllocVideoPlayer(&missing, &hasAudio), nullptr) << "tried with and without hardware decoding";
  zeTexObj* slide = facade->CreateSlide(64, 32, kScaleFit);
  const zeSlideElement element = Element(0);
  EXPECT_EQ(facade->CreateSlideElement(slide, nullptr), nullptr);
  int deleted = 0;
  int refusedDeleted = 0;
  auto refused = std::make_unique<SolidRenderer>(&refusedDeleted);
  EXPECT_EQ(facade->CreateExternallyRenderedObject(refused.get(), 0, 8), nullptr);
  EXPECT_EQ(refusedDeleted, 0) << "the caller keeps a renderer the facade did not take";
  zeTexObj* unknown = reinterpret_cast<zeTexObj*>(&deleted);
  EXPECT_EQ(facade->CreateSlideElement(unknown, &element), nullptr);
  EXPECT_EQ(facade->CreateSecondarySlide(unknown), nullptr);
  EXPECT_EQ(facade->GetMultiSegmentPosition(unknown), -100.0);
  EXPECT_EQ(facade->GetDuration(unknown), 0.0);
  EXPECT_FALSE(facade->HasAlpha(unknown));
  EXPECT_TRUE(facade->IsActive(unknown, true));
  facade->SetExternalRenderer(unknown, new SolidRenderer(&deleted), 0);
  EXPECT_EQ(deleted, 1) << "a renderer for an unknown object is deleted";
  EXPECT_EQ(facade->TriggerSlide(unknown, 2, 0, {}, std::nullopt, 0.0), -1);
  EXPECT_EQ(facade->TriggerSlideElement(slide, nullptr, 0, 0.0), -1);
  EXPECT_EQ(log.Count("TriggerSlideElement element=nullptr"), 1);
  EXPECT_EQ(facade->TriggerSlideElement(unknown, slide, 0, 0.0), -1);
  EXPECT_EQ(log.Count("TriggerSlideELement slide=nullptr"), 1);
  facade->ReleaseObject(slide);
}

TEST_F(FacadeObjects, SlidesComeOnceAndSeparateElementsOnlyWhenTriggered) {
  const zeSlideElement withSlide = Element(0), onItsOwn = Element(1);
  zeTexObj* slide = facade->CreateSlide(1920, 1080, kScaleFit);
  zeTexObj* together = facade->CreateSlideElement(slide, &withSlide);
  zeTexObj* separate = facade->CreateSlideElement(slide, &onItsOwn);
  zeTexObj* external = facade->CreateExternallyRenderedObject(new SolidRenderer, 1, 1);
  ASSERT_NE(together, nullptr);
  ASSERT_NE(separate, nullptr);
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(together->posX, 10);
  EXPECT_EQ(together->baseWidth, 1920) << "placed on the slide's canvas";
  EXPECT_EQ(together->sourceFlip, 1);
  auto* group = static_cast<zeTexObjGroup*>(slide);
  ASSERT_EQ(group->Children().size(), 2u);
  EXPECT_TRUE(group->Children()[0].triggerWithSlide);
  EXPECT_FALSE(group->Children()[1].triggerWithSlide);

  zeTexObj* secondary = facade->CreateSecondarySlide(slide);
  ASSERT_NE(secondary, nullptr);
  zeTexObj* notAdded = facade->CreateSlideElement(secondary, &onItsOwn);
  EXPECT_NE(notAdded, nullptr);
  EXPECT_TRUE(static_cast<zeTexObjGroup*>(secondary)->Children().empty()) << "a secondary slide has no children";
  facade->ReleaseObject(notAdded);

  EXPECT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);
  EXPECT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0), -1) << "a slide comes once";
  EXPECT_EQ(group->triggerProps.triggerTime, facade->Renderer()->GetRenderTime());
  EXPECT_EQ(facade->TriggerSlideElementIn(slide, together, 0.0), -1) << "it comes with the slide";
  EXPECT_EQ(facade->TriggerSlideElementIn(secondary, separate, 0.0), -1) << "not the secondary's";
  EXPECT_EQ(group->Children()[1].inTime, zeTexObjGroup::kNever);
  EXPECT_EQ(facade->TriggerSlideElementIn(slide, separate, 5.0), 0);
  EXPECT_EQ(group->Children()[1].inTime, 5.0);
  EXPECT_EQ(facade->TriggerSlideElementOut(slide, together, 7.0), 0);
  EXPECT_GE(group->Children()[0].outTime, 7.0);
  EXPECT_EQ(facade->TriggerSlide(secondary, 3, 0, {}, std::nullopt, 0.0), 0);
  ASSERT_TRUE(RunFrames(2));
  facade->ReleaseObject(external);
}

// A build may come before its slide: the slide must still come (once) afterwards.
TEST_F(FacadeObjects, AnElementTriggeredBeforeItsSlideLeavesTheSlideToItsOwnTrigger) {
  const zeSlideElement onItsOwn = Element(1);
  zeTexObj* slide = facade->CreateSlide(1920, 1080, kScaleFit);
  zeTexObj* separate = facade->CreateSlideElement(slide, &onItsOwn);
  ASSERT_NE(separate, nullptr);
  EXPECT_EQ(facade->TriggerSlideElementIn(slide, separate, 3.0), 0);
  EXPECT_EQ(static_cast<zeTexObjGroup*>(slide)->Children()[0].inTime, 3.0);
  EXPECT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);
  EXPECT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0), -1);
  EXPECT_EQ(facade->TriggerSlideElementOut(slide, separate, 4.0), 0) << "after the slide's own trigger";
  EXPECT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0), -1) << "and still once";
  ASSERT_TRUE(RunFrames(2));
}

// A slide's trigger hands the blur amount of its Background Blur element to the background views,
// over the slide's transition: without it the view behind the element stays sharp.
TEST_F(FacadeObjects, TriggeringASlideFadesTheBackgroundBlurToItsElementsAmount) {
  std::optional<zeEffect> blur;
  for (const zeEffect& effect : facade->GetBackgroundEffects())
    if (effect.name == "Background Blur") blur = effect;
  ASSERT_TRUE(blur.has_value());
  ASSERT_GE(blur->variables.size(), 2u);
  zeTransition dissolve;
  dissolve.renderId = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
  dissolve.duration = 2.0f;
  zeGfxDevice* device = facade->Renderer()->GfxDevice();
  ASSERT_NE(device, nullptr);
  const struct {
    const char* what;
    float amount;
    bool transition;
    double after;  // seconds after the trigger
    float expected;
  } cases[] = {
      {"a cut reaches it at once", 0.75f, false, 0.001, 0.75f},
      {"a 2 s dissolve from 0.75 to 0.25 is halfway at 1 s", 0.25f, true, 1.0, 0.5f},
      {"the next dissolve, to 1, is there past its end", 1.0f, true, 2.5, 1.0f},
  };
  double at = 1000.0;
  for (const auto& c : cases) {
    blur->variables[1].value[0] = c.amount;
    zeSlideElement element = Element(0);
    element.effects = {*blur};
    zeTexObj* slide = facade->CreateSlide(1920, 1080, kScaleFit);
    ASSERT_NE(facade->CreateSlideElement(slide, &element), nullptr) << c.what;
    std::optional<zeTransition> transition;
    if (c.transition) transition = dissolve;
    at += 10.0;
    ASSERT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, transition, at), 0) << c.what;
    EXPECT_FLOAT_EQ(device->GetBlurAmount(at + c.after), c.expected) << c.what;
  }
}

class InstalledTransitionPlays : public FacadeObjects, public testing::WithParamInterface<InstalledTransition> {};

// A trigger naming the transition (as a cue's media action or a document's build hands it over)
// replaces the picture on its layer with that transition, over the whole of its duration: the
// engine lists it, the incoming object runs it with the record's duration, the outgoing one stays
// on the layer while it runs, and only after its end is the new picture shown alone. A missing
// definition would fall back to a dissolve of no length: a cut.
TEST_P(InstalledTransitionPlays, ATriggerNamingItPlaysItForItsDuration) {
  const InstalledTransition& row = GetParam();
  bool listed = false;
  for (const zeTransition& transition : facade->GetAvailableTransitions()) listed |= transition.renderId == row.uuid;
  EXPECT_TRUE(listed);

  zeTexObj* old = Image();
  ASSERT_EQ(facade->TriggerObject(old, 3, 0, &props, std::nullopt, {}), 0);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && facade->IsActive(old, false); }, 20000));
  facade->ReleaseObject(old);
  const _prerollImageProps green = ImageProps(0xFF00FF00u);
  zeTexObj* next = facade->AllocImagePlayer(&green);
  ASSERT_NE(next, nullptr);
  // Long enough that frames fall inside it when steps of a busy run jump further than a frame.
  constexpr float kDuration = 1.0f;
  zeTransition transition;
  transition.renderId = row.uuid;
  transition.duration = kDuration;
  ASSERT_EQ(facade->TriggerObject(next, 3, 0, &props, transition, {}), 0);
  facade->ReleaseObject(next);

  struct Seen {
    double time;
    int32_t state;
    bool partnered;
  };
  std::vector<Seen> seen;
  double start = 0.0, end = 0.0;
  std::string running;
  float duration = 0.0f;
  ASSERT_TRUE(Eventually(
      [&] {
        if (!RunFrames(1)) return false;
        std::lock_guard<zeCriticalSection> guard(*next->transitionLock);
        if (next->transitionState < zeTexObj::kTransitionIn) return false;
        if (seen.empty()) {
          start = next->inStart, end = next->inEnd;
          if (next->m_TransIn && next->m_TransIn->definition) running = next->m_TransIn->definition->uuid;
          if (next->m_TransIn) duration = next->m_TransIn->TransitionDuration();
        }
        seen.push_back({facade->GetCurrentRenderTime(), next->transitionState, next->partner == old});
        return next->transitionState == zeTexObj::kTransitionShown;
      },
      60000));
  EXPECT_EQ(running, row.uuid);
  EXPECT_FLOAT_EQ(duration, kDuration);
  EXPECT_NEAR(end - start, kDuration, 1e-6);
  int inside = 0;
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.time - start);
    if (s.time < end) {
      EXPECT_EQ(s.state, zeTexObj::kTransitionIn);
      EXPECT_TRUE(s.partnered) << "the old picture stays while the transition runs";
      if (s.time > start) ++inside;
    }
  }
  EXPECT_GE(inside, 2) << "frames inside the transition";
  EXPECT_GE(seen.back().time, end);
}

INSTANTIATE_TEST_SUITE_P(Installed, InstalledTransitionPlays, testing::ValuesIn(kInstalled));

}  // namespace
