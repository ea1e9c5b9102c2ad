// Media event registrations of a running facade: where each goes, when it attaches to its object,
// what removes it, and one that fires (frames stepped by the manual clock).
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "FacadeFixture.h"
#include "zeapi/base/zeEventManager.h"

namespace {

// What the callbacks saw; owned by the fixture, which outlives the facade's frames.
struct Seen {
  std::atomic<int> fired{0};
  std::atomic<const void*> object{nullptr};
  std::atomic<const void*> observer{nullptr};
};

class FacadeMediaEvents : public FacadeTest {
 protected:
  void SetUp() override { StartRunning(); }
  zeTexObjRenderer& Compositor() { return *facade->Renderer(); }
  static void Ended(const void*, const void*, int, int) {}
  static void Status(const void*, const void*, int, int, _transportStatus*) {}
  static void AtTime(const void* object, const void* observer, int, int, double) {
    seen->fired++;
    seen->object = object;
    seen->observer = observer;
  }

  static inline Seen* seen = nullptr;
  Seen record;
  int observer = 0;
};

TEST_F(FacadeMediaEvents, ARegistrationWaitsForItsObjectToReachALayer) {
  zeTexObj* object = Image();
  ASSERT_NE(object, nullptr);
  facade->AddMediaDidEndObserverForLayer(4, 0, object, &observer, Ended);
  ASSERT_TRUE(RunFrames(2));
  EXPECT_EQ(Compositor().Stage().PendingMediaEventCount(), 1u) << "not on a layer yet";
  _triggerProps trigger;
  ASSERT_EQ(facade->TriggerObject(object, 4, 0, &trigger, std::nullopt, {}), 0);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && Compositor().Stage().PendingMediaEventCount() == 0; }, 20000));
  EXPECT_EQ(object->events->GetCount(), 1u);
  // Removal by a layer's slot, by the wrong observer and by the right one.
  int other = 0;
  facade->RemoveMediaDidEndObserverForLayer(4, 0, object, &other);
  EXPECT_EQ(object->events->GetCount(), 1u);
  EXPECT_EQ(log.Count("RemoveMediaEvent failed: -1"), 1);
  facade->RemoveMediaDidEndObserverForLayer(4, 0, object, &observer);
  EXPECT_EQ(object->events->GetCount(), 0u);
  facade->AddMediaDidLoopObserverForLayer(4, 0, object, &observer, nullptr);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && object->events->GetCount() == 1u; }, 20000));
  facade->RemoveAllObserversForLayer(4, -1);
  EXPECT_EQ(object->events->GetCount(), 0u);
}

TEST_F(FacadeMediaEvents, RemovingAnObjectsObserversAlsoDropsTheWaitingOnes) {
  zeTexObj* object = Image();
  ASSERT_NE(object, nullptr);
  facade->AddMediaDidEndObserverForLayer(4, 0, object, &observer, Ended);
  facade->AddTransportStatusObserverForLayer(5, 0, object, &observer, Status);
  EXPECT_EQ(Compositor().Stage().PendingMediaEventCount(), 2u);
  facade->RemoveAllObserversForObject(object);
  EXPECT_EQ(Compositor().Stage().PendingMediaEventCount(), 0u);
  facade->ReleaseObject(object);
}

TEST_F(FacadeMediaEvents, LayersOutsideARegistrationsRangeDoNothing) {
  const size_t own = Compositor().Stage().EventManager().GetCount();
  struct Case {
    const char* name;
    std::function<void()> act;
    size_t pending, own;
    int failures;  // "AddMediaEvent failed: -1" lines
  };
  const Case cases[] = {
      {"will end, every layer", [&] { facade->AddMediaWillEndObserverForLayer(-1, 0, this, &observer, 2.0, Ended); }, 0, own, 0},
      {"did end, below every layer", [&] { facade->AddMediaDidEndObserverForLayer(-2, 0, this, &observer, Ended); }, 0, own, 0},
      {"transport status below the inspector", [&] { facade->AddTransportStatusObserverForLayer(-3, 0, this, &observer, Status); }, 0, own, 0},
      {"transport status, no inspector object", [&] { facade->AddTransportStatusObserverForLayer(-2, 0, this, &observer, Status); }, 0, own, 1},
      {"interesting time, every layer: the compositor's own", [&] { facade->AddInterestingTimeObserverForLayer(-1, 0, this, &observer, 1e9, AtTime); }, 0, own + 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(Compositor().Stage().PendingMediaEventCount(), c.pending);
    EXPECT_EQ(Compositor().Stage().EventManager().GetCount(), c.own);
    EXPECT_EQ(log.Count("AddMediaEvent failed: -1"), c.failures);
  }
  facade->RemoveInterestingTimeObserverForLayer(-1, 0, this, &observer);
  EXPECT_EQ(Compositor().Stage().EventManager().GetCount(), own);
}

TEST_F(FacadeMediaEvents, TheInspectorObjectTakesItsRegistrationsAtOnce) {
  zeTexObj* object = Image();
  ASSERT_NE(object, nullptr);
  _triggerProps trigger;
  trigger.width = 16;
  trigger.height = 8;
  facade->TriggerCIObject(object, &trigger);
  ASSERT_EQ(Compositor().GetSpecialObject(kSpecialCueInspector), object);
  int other = 0;
  facade->AddTransportStatusObserverForLayer(kLayerIndexInspector, 0, object, &observer, Status);
  facade->AddTransportStatusObserverForLayer(kLayerIndexInspector, 0, object, &other, Status);
  EXPECT_EQ(object->events->GetCount(), 2u);
  facade->RemoveTransportStatusObserverForLayer(kLayerIndexInspector, 0, object, nullptr);
  EXPECT_EQ(object->events->GetCount(), 0u) << "a null observer removes every one of the type";
}

TEST_F(FacadeMediaEvents, AnInterestingTimeOfTheCompositorFires) {
  seen = &record;
  const double at = facade->GetCurrentRenderTime() + 0.1;
  facade->AddInterestingTimeObserverForLayer(-1, 0, this, &observer, at, AtTime);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && record.fired.load() > 0; }, 20000));
  EXPECT_EQ(record.fired.load(), 1);
  EXPECT_EQ(record.object.load(), this);
  EXPECT_EQ(record.observer.load(), &observer);
  Destroy();
  seen = nullptr;
}

}  // namespace
