// What other threads hand to the frame cycle and when it takes effect: objects due by time, delay or
// group; clear requests waiting for their group; the readback backlog that makes SDI outputs skip.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "support/ClockStepper.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

class FrameQueueTest : public CompositorTest {
 protected:
  // Three layers, no outputs, running.
  void Start() {
    Make();
    renderer->Restart();
    renderer->SetNumLayers(3);
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
  }
  void TearDown() override {
    if (renderer && renderer->HasBackgroundThread()) StopWithFrames(true);
    driver.reset();
    CompositorTest::TearDown();
  }
  zeTexObj* Object(int mode, double time, double delay = 0.0, int group = 0) {
    auto* object = new zeTexObj(renderer->GfxDevice());
    const std::vector<uint32_t> pixels(16 * 16, 0xFF204080u);
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, 16, 16, 0.0f, 16, 16, 0);
    object->triggerProps.grouped = mode;
    object->triggerProps.triggerTime = time;
    object->triggerProps.delay = delay;
    object->triggerProps.groupNumber = group;
    return object;
  }
  // Queues the object and waits (bounded) until the background thread has made it ready.
  void Queue(int layer, int slot, zeTexObj* object) {
    const size_t before = renderer->Stage().ReadyObjectCount();
    ASSERT_EQ(renderer->AddToLayer(layer, slot, object), 0);
    ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == before + 1; }));
  }
  // Runs frames until the object is on the slot; the number of frames run, or -1 after `limit`.
  int FramesUntilPlaced(int layer, int slot, zeTexObj* object, int limit) {
    for (int n = 1; n <= limit; ++n) {
      driver->Frame();
      if (renderer->Stage().GetLayerObject(layer, slot) == object) return n;
    }
    return -1;
  }
  double Now() { return renderer->GetRenderTime(); }
  static bool Leaving(zeTexObj* object) { return object->IsTransitioningOut(); }

  std::unique_ptr<zeSteppedFrameDriver> driver;
};

// An object is placed in the first frame whose look-ahead (the last render time plus 1/59 s, about
// 0.28 ms past the coming frame's time) passes its time; mode 1 waits for its group; other modes
// never come without a delay.
TEST_F(FrameQueueTest, ObjectsFallDueByTimeDelayOrGroup) {
  constexpr double kFrame = 1.0 / 60.0;
  struct Case {
    const char* name;
    int mode;
    double offset;  // trigger time after the last frame's render time
    double delay;
    int group;
    int publishAfter;  // frames after which `published` is published; 0 never
    int published;
    int frames;  // frames until placed; -1 never
  };
  const Case cases[] = {
      {"at the coming frame, less 1 ms", 0, kFrame - 0.001, 0, 0, 0, 0, 1},
      {"at the coming frame", 0, kFrame, 0, 0, 0, 0, 1},
      {"0.2 ms after it", 0, kFrame + 0.0002, 0, 0, 0, 0, 1},
      {"0.4 ms after it", 0, kFrame + 0.0004, 0, 0, 0, 0, 2},
      {"ten frames on", 0, 10 * kFrame, 0, 0, 0, 0, 10},
      {"a delay of ten frames", 0, kFrame, 10 * kFrame, 0, 0, 0, 11},
      {"a delay also for mode 2", 2, kFrame, 10 * kFrame, 0, 0, 0, 11},
      {"group 7 published after 5 frames", 1, 0, 0, 7, 5, 7, 6},
      {"group 7, group 8 published after 3", 1, 0, 0, 7, 3, 8, 4},
      {"group 7, group 6 published", 1, 0, 0, 7, 1, 6, -1},
      {"mode 2 without a delay", 2, 0, 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    zeTexObj* object = Object(c.mode, Now() + c.offset, c.delay, c.group);
    Queue(1, 0, object);
    int placed = -1;
    for (int n = 1; n <= 30 && placed < 0; ++n) {
      if (c.publishAfter > 0 && n == c.publishAfter + 1) renderer->SetCurrentGroup(c.published);
      driver->Frame();
      if (renderer->Stage().GetLayerObject(1, 0) == object) placed = n;
    }
    EXPECT_EQ(placed, c.frames);
    EXPECT_EQ(renderer->Stage().ReadyObjectCount(), c.frames < 0 ? 1u : 0u);
    StopWithFrames(true);
    driver.reset();
    renderer.reset();
  }
}

// A group published with a render time (a linked activation's agreed moment) comes on in the frame
// that time falls in, as an object of that start time would, not at the next frame start; a group
// published after it waits for it; a time more than a second beyond the frame is taken as none, so
// a wrong one cannot hold the screens.
TEST_F(FrameQueueTest, AGroupWithARenderTimeComesOnInTheFrameOfItsTime) {
  constexpr double kFrame = 1.0 / 60.0;
  // From the last render time: the furthest time still held at the next frame start.
  constexpr double kHeld = zeStage::kMaxGroupHold + zeStage::kDueAhead;
  struct Case {
    const char* name;
    double offset;  // the group's time after the last frame's render time
    int objectGroup;
    bool untimedAfter;  // group 8 published, without a time, right after group 7
    int frames;         // frames until placed
  };
  const Case cases[] = {
      {"a time already past", -kFrame / 2, 7, false, 1},
      {"at the coming frame", kFrame, 7, false, 1},
      {"0.2 ms after it", kFrame + 0.0002, 7, false, 1},
      {"0.4 ms after it", kFrame + 0.0004, 7, false, 2},
      {"ten frames on", 10 * kFrame, 7, false, 10},
      {"a later untimed group waits for it", 10 * kFrame, 8, true, 10},
      {"just within the hold", kHeld - 0.001, 7, false, 61},
      {"just beyond the hold", kHeld + 0.001, 7, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    renderer->SetCurrentGroup(6);
    driver->Frame();
    zeTexObj* object = Object(1, 0, 0, c.objectGroup);
    Queue(1, 0, object);
    renderer->SetCurrentGroup(7, Now() + c.offset);
    if (c.untimedAfter) renderer->SetCurrentGroup(8);
    EXPECT_EQ(FramesUntilPlaced(1, 0, object, 70), c.frames);
    StopWithFrames(true);
    driver.reset();
    renderer.reset();
  }
}

// Functions queued for the frame start run there in the order queued; one that a queued function
// queues runs in the same frame start, not the next; one another thread queues meanwhile waits for
// the next (callers that never pause would otherwise hold the frame start for ever).
TEST_F(FrameQueueTest, AFunctionQueuedByAQueuedFunctionRunsInTheSameFrameStart) {
  Start();
  std::vector<std::pair<char, int>> ran;  // which function, in which frame
  auto note = [&](char name) { ran.emplace_back(name, renderer->GetFrameNumber()); };
  renderer->RunAtFrameStart([&] {
    note('a');
    std::thread([&] { renderer->RunAtFrameStart([&] { note('x'); }); }).join();
    renderer->RunAtFrameStart([&] {
      note('c');
      renderer->RunAtFrameStart([&] { note('d'); });
    });
  });
  renderer->RunAtFrameStart([&] { note('b'); });
  EXPECT_TRUE(ran.empty());
  const int frame = renderer->GetFrameNumber();
  driver->Frame();
  std::vector<std::pair<char, int>> expected{{'a', frame}, {'b', frame}, {'c', frame}, {'d', frame}};
  EXPECT_EQ(ran, expected);
  driver->Frame();
  expected.emplace_back('x', frame + 1);
  EXPECT_EQ(ran, expected);
  driver->Frame();
  EXPECT_EQ(ran, expected);
}

// Clear requests wait for their group and then run together in one frame: the objects they reach
// start leaving, objects of the same group come on in that frame, and pending objects for the
// cleared slot that would already be due are dropped while later ones stay.
TEST_F(FrameQueueTest, ClearRequestsWaitForTheirGroupAndRunTogether) {
  Start();
  renderer->SetCurrentGroup(4);
  zeTexObj* a = Object(0, 0);
  zeTexObj* b = Object(0, 0);
  Queue(0, 0, a);
  Queue(2, 3, b);
  ASSERT_EQ(FramesUntilPlaced(2, 3, b, 3), 1);
  ASSERT_EQ(renderer->Stage().GetLayerObject(0, 0), a);
  // Group 5: clear layer 0 slot 0 and all of layer 2, and bring a new object to layer 0 slot 0.
  renderer->AddClearObjects({{0, 0, 0.0, std::nullopt, 5}, {2, -1, 0.0, std::nullopt, 5}});
  zeTexObj* c = Object(1, 0, 0, 5);
  Queue(0, 0, c);
  // Pending on the cleared slots: one later than the clear, one of slot 1 that the slot -1 clear
  // of layer 2 does not reach; one due before it on slot -1 comes just before the group.
  zeTexObj* later = Object(0, Now() + 100.0);
  zeTexObj* other = Object(0, Now() + 100.0);
  Queue(0, 0, later);
  Queue(2, 1, other);
  for (int n = 0; n < 3; ++n) driver->Frame();
  EXPECT_EQ(renderer->ClearRequestCount(), 2u);
  EXPECT_FALSE(Leaving(a));
  EXPECT_FALSE(Leaving(b));
  EXPECT_EQ(renderer->Stage().GetLayerObject(0, 0), a);
  zeTexObj* dueBefore = Object(0, 0);
  Queue(2, -1, dueBefore);
  renderer->SetCurrentGroup(5);
  driver->Frame();
  EXPECT_EQ(renderer->ClearRequestCount(), 0u);
  EXPECT_EQ(renderer->Stage().GetLayerObject(0, 0), c);
  EXPECT_FALSE(Leaving(c));
  EXPECT_TRUE(Leaving(b));
  EXPECT_EQ(renderer->Stage().GetLayerObject(2, -1), nullptr);
  // `later` and `other` are still waiting; `dueBefore` went to the collector.
  EXPECT_EQ(renderer->Stage().ReadyObjectCount(), 2u);
  EXPECT_FALSE(renderer->RemovePendingObject(dueBefore));
  EXPECT_TRUE(renderer->RemovePendingObject(other));
  EXPECT_EQ(renderer->Stage().ReadyObjectCount(), 1u);
}

// Every object on a cleared layer leaves, and once its way out is over the end of a frame hands it
// to the collector; a clear for a layer outside the range or a slot without an object does nothing.
TEST_F(FrameQueueTest, ClearedObjectsLeaveAndAreCollected) {
  Start();
  zeTexObj* objects[3] = {Object(0, 0), Object(0, 0), Object(0, 0)};
  Queue(1, 0, objects[0]);
  Queue(1, 1, objects[1]);
  Queue(2, 0, objects[2]);
  driver->Frame();
  for (auto [layer, slot] : {std::pair{1, 0}, {1, 1}, {2, 0}})
    ASSERT_NE(renderer->Stage().GetLayerObject(layer, slot), nullptr);
  renderer->AddClearObjects({{3, -1, 0.0, std::nullopt, -1}, {1, 7, 0.0, std::nullopt, -1}});
  driver->Frame();
  for (zeTexObj* object : objects) EXPECT_FALSE(Leaving(object));
  renderer->AddClearObjects({{-1, -1, 0.0, std::nullopt, -1}});
  driver->Frames(120);
  for (auto [layer, slot] : {std::pair{1, 0}, {1, 1}, {2, 0}})
    EXPECT_EQ(renderer->Stage().GetLayerObject(layer, slot), nullptr);
  EXPECT_EQ(renderer->GarbageCount(), 0u);
}

// An SDI output whose readbacks never come back: after the fourth buffer is in flight each frame
// logs the missing buffer, and once the backlog has been seen at 121 tenth frames the output skips
// exactly two frames.
class StalledReadback : public zeTexObjRenderer {
 public:
  using zeTexObjRenderer::zeTexObjRenderer;
  bool DoReadback() override { return false; }
};

class SDIOutput : public TestOutput {
 public:
  SDIOutput() : TestOutput(kOutputTypeSDI, "sdi", 1) {}
  bool ShouldRender(long, double) override {
    asked.insert(owner->GetFrameNumber() - 1);
    return ++rendered <= 5;
  }
  bool NeedsReadback(long) override { return true; }
  zeTexObjRenderer* owner = nullptr;
  std::set<int> asked;
  int rendered = 0;
};

TEST_F(FrameQueueTest, AReadbackBacklogMakesSDIOutputsSkipTwoFrames) {
  LogCapture log;
  renderer = std::make_unique<StalledReadback>(kRenderAPIOpenGL, true, nullptr);
  ASSERT_EQ(renderer->Create(1, BaseContext(), ZE_GLSL_DIR, 1920, 1080, 0, true), kErrorNone);
  MakeContextCurrent(context->get());
  SDIOutput output;
  output.owner = renderer.get();
  renderer->SetOutputsBegin(1);
  renderer->SetOutput(0, 0, &output, 0, nullptr, 0, 0, 0, 0, kAlphaKeyPremultiplied, {});
  renderer->SetOutputsEnd();
  renderer->Restart();
  driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
  driver->Frames(6);
  EXPECT_EQ(renderer->ReadbacksInFlight(0), 4);
  EXPECT_EQ(log.Count("didn't have an input buffer 0"), 1);
  driver->Frames(1230 - 6);
  std::vector<int> skipped;
  for (int n = 0; n < 1230; ++n)
    if (!output.asked.count(n)) skipped.push_back(n);
  EXPECT_EQ(skipped, (std::vector<int>{1210, 1211}));
  EXPECT_EQ(log.Count("Bypassing render for SDI 0"), 2);
  StopWithFrames(true);
  renderer.reset();
}

}  // namespace

namespace {

_targetProps Target(float x, float y, float w = 100, float h = 100) {
  _targetProps props;
  props.rect = {x, y, w, h};
  props.pivot[0] = x + w / 2, props.pivot[1] = y + h / 2;
  props.srcRect = {0, 0, 100, 100};
  props.srcSize[0] = props.srcSize[1] = 100;
  return props;
}

// A layer's new target lists take effect at the next frame start: the last of a frame wins, equal
// targets keep their state, a target that comes back turns round where its fade had got to, and
// faded-out targets leave at the end of the frame.
TEST_F(FrameQueueTest, LayerTargetListsReplaceOrCrossFade) {
  const _targetProps a = Target(0, 0), b = Target(200, 0), c = Target(400, 0);
  auto states = [&](int layer) {
    std::vector<std::pair<float, int>> out;  // x, state
    for (const zeLayerTarget& t : renderer->Workspace().Layer(layer).targets)
      out.emplace_back(t.props.rect.left, t.props.targetState);
    return out;
  };
  auto mix = [&](int layer, size_t i) {
    return renderer->Workspace().Layer(layer).targets.at(i).props.transitionOpacity;
  };
  using States = std::vector<std::pair<float, int>>;
  Start();
  // The last list before a frame wins; nothing changes before the frame.
  renderer->SetLayerTargets(1, {a, b});
  renderer->SetLayerTargets(1, {c});
  EXPECT_EQ(states(1), States{});
  driver->Frame();
  EXPECT_EQ(states(1), (States{{400, 1}}));
  // The same list with a fade changes nothing.
  renderer->SetLayerTargets(1, {c}, 1.0);
  driver->Frame();
  EXPECT_EQ(states(1), (States{{400, 1}}));
  EXPECT_FALSE(renderer->Mixer().TargetsChanged(1));
  // A new list: the old target leaves, the new one enters; a quarter of the way b comes back.
  renderer->SetLayerTargets(1, {a}, 1.0);
  driver->Frame();
  EXPECT_EQ(states(1), (States{{400, 2}, {0, 0}}));
  driver->Frames(14);
  EXPECT_NEAR(mix(1, 0), 0.75, 1e-6);
  EXPECT_NEAR(mix(1, 1), 0.25, 1e-6);
  renderer->SetLayerTargets(1, {c}, 1.0);
  driver->Frame();
  EXPECT_EQ(states(1), (States{{400, 0}, {0, 2}}));
  EXPECT_NEAR(mix(1, 0), 0.75 + 1.0 / 60, 1e-6);
  EXPECT_NEAR(mix(1, 1), 0.25 - 1.0 / 60, 1e-6);
  driver->Frames(60);
  EXPECT_EQ(states(1), (States{{400, 1}}));
  // Empty lists: with a fade the targets leave and are gone after it; at once they go at once.
  renderer->SetLayerTargets(1, {}, 0.5);
  renderer->SetLayerTargets(2, {a, b});
  driver->Frame();
  EXPECT_EQ(states(1), (States{{400, 2}}));
  driver->Frames(30);
  EXPECT_EQ(states(1), States{});
  EXPECT_EQ(states(2).size(), 2u);
  renderer->SetLayerTargets(2, {});
  driver->Frame();
  EXPECT_EQ(states(2), States{});
  EXPECT_EQ(renderer->Workspace().Layer(2).opacity.load(), 1.0f);
}

// A fade of no length ends at once; the first draw into a target in each frame clears it, a target
// the layer does not have is always cleared.
TEST_F(FrameQueueTest, ZeroFadesEndAtOnceAndTargetsClearOncePerFrame) {
  const _targetProps a = Target(0, 0), b = Target(200, 0);
  Start();
  renderer->SetLayerTargets(0, {a});
  driver->Frame();
  renderer->SetLayerTargets(0, {b}, -1.0);
  driver->Frame();
  ASSERT_EQ(renderer->Workspace().Layer(0).targets.size(), 1u);
  EXPECT_EQ(renderer->Workspace().Layer(0).targets[0].props.targetState, 1);
  for (int frame = 0; frame < 2; ++frame) {
    zeTexObjDrawer& drawer = renderer->Mixer().Drawer();
    EXPECT_TRUE(drawer.ShouldClearTarget(0, b));
    EXPECT_FALSE(drawer.ShouldClearTarget(0, b));
    EXPECT_TRUE(drawer.ShouldClearTarget(0, a));
    EXPECT_TRUE(drawer.ShouldClearTarget(1, b));
    driver->Frame();
  }
}

}  // namespace

namespace {

// Six producer threads hand objects, clears, target lists, screens and commands to a compositor
// while 600 frames run: everything is taken over between frames (the sanitizer builds check the
// locking) and nothing is left behind after a shutdown.
TEST_F(FrameQueueTest, ProducersOnOtherThreadsDuringSixHundredFrames) {
  Start();
  const _displayProps display = geomtest::Display("D0", 64, 36);
  renderer->SetDisplays(1, &display);
  std::atomic<bool> done{false}, clearsDone{false};
  std::atomic<int> visited{0};
  // Objects are made here, where the device's context is current.
  std::vector<zeTexObj*> pool;
  for (int i = 0; i < 150; ++i) pool.push_back(Object(0, 0));
  std::atomic<size_t> taken{0};
  std::vector<std::thread> producers;
  std::atomic<int> rounds[6] = {};
  // At most 64 turns a frame: a producer that ran free while the frames crawled (the thread sanitizer)
  // queued clears without end and took the process past 15 GB.
  std::atomic<int> framesRun{0};
  auto loop = [&](auto body) {
    std::atomic<int>& round = rounds[producers.size()];
    producers.emplace_back([&, body] {
      for (int i = 0; !done.load(); ++i) {
        while (!done.load() && round.load() >= 64 * (framesRun.load() + 1))
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        body(i);
        ++round;
        std::this_thread::yield();
      }
    });
  };
  loop([&](int i) {
    // The last few objects wait until the clears have stopped.
    const size_t available = clearsDone.load() ? pool.size() : pool.size() - 4;
    if (i % 4 != 0 || renderer->Stage().ReadyObjectCount() >= 16 || taken.load() >= available) return;
    renderer->AddToLayer(i % 4, i % 3 - 1, pool[taken++]);
  });
  loop([&](int i) {
    if (i % 8 == 0 && !clearsDone.load())
      renderer->AddClearObjects({{i % 5 - 1, i % 3 - 1, 0.0, std::nullopt, -1}});
  });
  loop([&](int i) {
    if (i % 8 == 0)
      renderer->SetLayerTargets(i % 3, {Target(float(i % 7) * 10, 0, 32, 18)}, i % 2 ? 0.1 : 0.0);
  });
  loop([&](int i) {
    if (i % 16 != 0) return;
    const _screenProps screen = geomtest::Screen("D0", {0, 0, 64, 36}, {float(i % 5), 0, 64, 36});
    renderer->SetScreens(1, &screen, 1);
  });
  loop([&](int i) {
    if (i % 8 != 0 || renderer->Stage().QueuedCommandCount() > 16) return;
    renderer->QueueCommand(0.0, [&, i] {
      renderer->VisitLayerObjects(i % 3, -1, [&](zeTexObj* object) {
        object->SetOpacity(0.5f);
        object->SetOffset(float(i % 4), 0.0f);
        ++visited;
      });
      renderer->SetLayerOpacity(i % 3, 0.75f);
    });
  });
  loop([&](int i) {
    if (i % 32 == 0) renderer->SetCurrentGroup(i / 32);
  });
  // Each producer takes at least eight turns per frame, however the threads are scheduled.
  bool turns = true;
  for (int n = 1; n <= 600 && turns; ++n) {
    for (std::atomic<int>& round : rounds) turns = turns && Eventually([&] { return round.load() >= 8 * n; });
    driver->Frame();
    framesRun = n;
  }
  // Whether a command found an object on its layer depends on the clears racing it: without them,
  // the objects held back and the commands still running must meet within a few frames.
  clearsDone = true;
  Eventually([&] {
    driver->Frame();
    ++framesRun;
    return visited.load() > 0;
  });
  done = true;
  for (std::thread& t : producers) t.join();
  ASSERT_TRUE(turns) << "a producer stopped taking turns";
  driver->Frames(2);
  EXPECT_GT(visited.load(), 0);
  EXPECT_GT(taken.load(), 0u);
  for (size_t i = taken.load(); i < pool.size(); ++i) delete pool[i];
  StopWithFrames(true);
  EXPECT_EQ(renderer->GarbageCount(), 0u);
}

}  // namespace

namespace {

// A media event waits for its object: it reaches the object's manager at the first frame start
// after the object was placed; removing the object while pending drops its events; layer -1 is the
// compositor's own manager and layer -2 (no inspector) is refused.
TEST_F(FrameQueueTest, MediaEventsReachTheirObjectOnceItIsPlaced) {
  LogCapture log;
  Start();
  zeTexObj* later = Object(0, Now() + 5.0 / 60);
  zeTexObj* dropped = Object(0, Now() + 100.0);
  Queue(2, 0, later);
  Queue(2, 1, dropped);
  zeBaseEvent ends;
  ends.type = zeBaseEvent::kMediaDidEnd;
  ends.observer = later;
  zeBaseEvent other = ends;
  other.observer = dropped;
  EXPECT_EQ(renderer->AddMediaEvent(2, 0, ends), 0);
  EXPECT_EQ(renderer->AddMediaEvent(-3, 0, other), 0);
  EXPECT_EQ(log.Count("AddMediaEvent(int, int, const zeBaseEvent &): layer: -3"), 1);
  EXPECT_EQ(renderer->AddMediaEvent(-2, 0, ends), -1);
  EXPECT_EQ(renderer->AddMediaEvent(-1, 0, ends), 0);
  EXPECT_EQ(renderer->Stage().PendingMediaEventCount(), 2u);
  // Not yet on its layer: removal by layer and slot finds nothing.
  EXPECT_EQ(renderer->RemoveMediaEvent(2, 0, zeBaseEvent::kMediaDidEnd, nullptr), -1);
  int placed = FramesUntilPlaced(2, 0, later, 10);
  ASSERT_GT(placed, 0);
  EXPECT_EQ(later->events->GetCount(), 0u) << "placed in this frame, the event comes at the next start";
  driver->Frame();
  EXPECT_EQ(later->events->GetCount(), 1u);
  EXPECT_EQ(renderer->Stage().PendingMediaEventCount(), 1u);
  EXPECT_TRUE(renderer->RemovePendingObject(dropped));
  EXPECT_EQ(renderer->Stage().PendingMediaEventCount(), 0u);
  // Removal by layer: an empty layer gives 0 with a negative slot, -1 for a slot.
  EXPECT_EQ(renderer->RemoveAllMediaEvents(1, -1), 0);
  EXPECT_EQ(renderer->RemoveAllMediaEvents(1, 0), -1);
  EXPECT_EQ(renderer->RemoveAllMediaEvents(-1, 5), 1);
  EXPECT_EQ(renderer->RemoveAllMediaEvents(2, -1), 1);
  EXPECT_EQ(later->events->GetCount(), 0u);
}

}  // namespace

namespace {

// A layer count takes effect at the next frame start with a spare top layer above the layers asked
// for, whose one target covers the whole workspace. From four layers: down by more than one, down by
// one (the limit below which layers lose their targets), the same count, and up.
TEST_F(FrameQueueTest, LayerCountChangesKeepASpareTopLayer) {
  const float kTop = -1e12f;
  auto lefts = [&](int layer) {
    std::vector<float> out;
    for (const zeLayerTarget& t : renderer->Workspace().Layer(layer).targets)
      out.push_back(t.props.rect.left);
    return out;
  };
  using Lefts = std::vector<float>;
  struct Case {
    int requested;
    std::vector<Lefts> layers;  // the targets of layers 0 to 6 afterwards (their left edges)
  };
  const Case cases[] = {
      {1, {{0}, {kTop}, {}, {}, {kTop}, {}, {}}},      {3, {{0}, {100}, {200}, {kTop}, {kTop}, {}, {}}},
      {4, {{0}, {100}, {200}, {300}, {kTop}, {}, {}}}, {5, {{0}, {100}, {200}, {300}, {}, {kTop}, {}}},
      {6, {{0}, {100}, {200}, {300}, {}, {}, {kTop}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Start();
    renderer->SetNumLayers(4);
    for (int layer = 0; layer < 4; ++layer) renderer->SetLayerTargets(layer, {Target(100.0f * layer, 0)});
    driver->Frame();
    ASSERT_EQ(renderer->GetNumLayers(), 4);
    ASSERT_EQ(lefts(4), Lefts{kTop});
    EXPECT_EQ(renderer->Workspace().Layer(4).targets[0].props.rect.right, 2e12f);
    renderer->SetNumLayers(c.requested);
    EXPECT_EQ(renderer->GetNumLayers(), 4);
    driver->Frame();
    EXPECT_EQ(renderer->GetNumLayers(), c.requested);
    for (int layer = 0; layer < 7; ++layer) EXPECT_EQ(lefts(layer), c.layers[layer]) << "layer " << layer;
    // An object for the top layer is placed; one above it goes to the collector.
    zeTexObj* top = Object(0, 0);
    Queue(c.requested, 0, top);
    Queue(c.requested + 1, 0, Object(0, 0));
    driver->Frame();
    EXPECT_EQ(renderer->Stage().GetLayerObject(c.requested, 0), top);
    EXPECT_EQ(renderer->Stage().GetLayerObject(c.requested + 1, 0), nullptr)
        << "nothing sits above the top layer";
    EXPECT_EQ(renderer->Stage().ReadyObjectCount(), 0u);
    StopWithFrames(true);
    driver.reset();
    renderer.reset();
  }
}

}  // namespace

namespace {

using Entry = zeTexObjRenderer::ControlCommand::Entry;
using Payload = zeTexObjRenderer::ControlCommand::Payload;

// Table commands on three layers; a player stand-in records what reaches the players.
class CommandTableTest : public FrameQueueTest {
 protected:
  void SetUp() override {
    FrameQueueTest::SetUp();
    Start();
    renderer->SetPlayerCommand([this](zeTexObj* object, const Entry& command) {
      std::lock_guard lock(mutex);
      played.push_back({object, command.code});
      return true;
    });
  }
  // A media player's stand-in on layer 1, slot 0.
  zeTexObj* PlacePlayer(int slot = 0) {
    zeTexObj* object = Object(0, 0);
    object->objectKind = 1;
    Queue(1, slot, object);
    driver->Frame();
    return object;
  }
  // Sends the commands and waits (bounded) until the background thread has run them all.
  void Run(const std::vector<Entry>& commands) {
    for (const Entry& command : commands) renderer->AddCommand(command);
    // Shared with the marker, which may still run after a wait that gave up.
    auto done = std::make_shared<std::atomic<bool>>(false);
    renderer->QueueCommand(renderer->GetRenderTime(), [done] { *done = true; });
    // The background thread may have taken its last wake before the marker was queued, and it sleeps on the
    // manual clock: let that sleep run out.
    ASSERT_TRUE(tavtest::ClockStepper(*clock).StepUntil([&] { return done->load(); }, 30000));
  }
  std::vector<int> PlayedCodes() {
    std::lock_guard lock(mutex);
    std::vector<int> codes;
    for (const auto& [object, code] : played) codes.push_back(code);
    return codes;
  }
  std::mutex mutex;
  std::vector<std::pair<zeTexObj*, int>> played;
};

Entry Command(int code, Payload payload, int layer = 1, int slot = 0) {
  Entry entry;
  entry.code = code;
  entry.payload = std::move(payload);
  entry.layer = layer;
  entry.slot = slot;
  return entry;
}

// Every code with a payload of the wrong kind: the text the table gives, and nothing done; with the
// right one, its effect.
TEST_F(CommandTableTest, EveryCodeChecksItsPayloadThenActs) {
  using CC = zeTexObjRenderer::ControlCommand;
  zeTexObj* player = PlacePlayer();
  player->duration = 100.0;
  zeEffect effect;
  const struct {
    int code;
    Payload right;
    const char* text;  // with a wrong payload; null: nothing is logged
    bool toPlayer;
  } cases[] = {
      {0, std::monostate{}, nullptr, true},
      {1, std::monostate{}, nullptr, true},
      {2, std::monostate{}, nullptr, true},
      {3, std::monostate{}, nullptr, false},
      {4, std::monostate{}, nullptr, false},
      {5, 2.0, "Skip", true},
      {6, 2.0, "GoToBeginning", true},
      {7, 2.0, "GoToEnd", true},
      {8, int32_t{3}, "StepByCount", true},
      {9, 2.0, "SeekTime", true},
      {10, 0.5, "SeekPercent", true},
      {11, CC::EndPoints{2.0, 50.0}, "SetEndPoints", false},
      {12, std::monostate{}, nullptr, false},
      {13, std::monostate{}, nullptr, false},
      {14, 2.0f, "SetPlayRate", true},
      {15, true, "Mute", false},
      {16, 0.25, nullptr, false},
      {17, true, "Hide", false},
      {18, CC::ChannelInfos{}, "SetAudioInfo", false},
      {19, int32_t{90}, "SetNativeRotation", false},
      {20, CC::AlphaType{1}, "SetAlphaType", true},
      {21, CC::FlipMode{2}, "SetFlipMode", false},
      {22, CC::ScaleAndAnchor{}, "SetScaleMode", false},
      {23, 2.0, "BeginScrub", true},
      {24, 2.0, "EndScrub", true},
      {25, CC::BlendMode{3}, "SetBlendMode", false},
      {26, 0.5f, "SetOpacity", false},
      {27, CC::BlendWithOpacity{4, 0.25f}, "SetBlendMode", false},
      {28, CC::Effects{{}, 1.0f}, "SetEffects", false},
      {29, effect, "UpdateEffect", false},
      {30, CC::AudioFade{1.0, 2.0}, "SetAudioRamp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A record no code takes.
    const Payload wrong = c.right.index() == 12 ? Payload{true} : Payload{_audioChannelInfo{}};
    LogCapture log;
    Run({Command(c.code, wrong)});
    EXPECT_EQ(log.Count("Invalid data provided"), c.text ? 1 : 0);
    if (c.text) {
      EXPECT_EQ(log.Count(std::string("ZE_ASSERT void zeTexObjRenderer::ExecuteCommand(zeTexObj *, const "
                                      "ControlCommand::Entry &): Invalid data provided for ") +
                          c.text + " Command"),
                1);
    }
    const std::vector<int> before = PlayedCodes();
    EXPECT_EQ(before.size(), c.text ? 0u : (c.toPlayer ? 1u : 0u)) << "transport without a payload to check";
    {
      std::lock_guard lock(mutex);
      played.clear();
    }
    Run({Command(c.code, c.right)});
    EXPECT_EQ(log.Count("Invalid data provided"), c.text ? 1 : 0) << "the right payload logs nothing";
    EXPECT_EQ(PlayedCodes(), c.toPlayer ? std::vector<int>{c.code} : std::vector<int>{});
    {
      std::lock_guard lock(mutex);
      played.clear();
    }
  }
  EXPECT_EQ(player->inPoint.load(), 2.0);
  EXPECT_EQ(player->outPoint.load(), 50.0);
  EXPECT_EQ(player->requestedNativeRotation, 90);
  EXPECT_EQ(player->flipMode, 2);
  EXPECT_TRUE(renderer->Stage().LayerMuted(1));
  EXPECT_EQ(renderer->Stage().LayerVolume(1), 0.25);
  EXPECT_EQ(player->GetAudioLevel(), 0.25) << "the volume after the mute";
  EXPECT_TRUE(renderer->Stage().LayerHidden(1));
  EXPECT_EQ(renderer->Stage().LayerBlendMode(1), 4);
  EXPECT_EQ(renderer->Stage().Layer(1).opacity, 0.25f);
  // The mixer's record takes the layer state with the next frame's value.
  driver->Frame();
  EXPECT_TRUE(renderer->Mixer().LayerHidden(1));
  EXPECT_EQ(renderer->Workspace().Layer(1).blendMode, 4);
  EXPECT_EQ(renderer->Workspace().Layer(1).opacity.load(), 0.25f);
  EXPECT_TRUE(renderer->Stage().SpecialNeedsDrawing(kSpecialCueInspector));
}

// Which objects a command reaches: the slot named or all of them, every layer for -1, nothing at or
// above the layer count; layer commands still run once on an empty slot.
TEST_F(CommandTableTest, CommandsReachTheSlotsTheyNameAndLayerStateOutlivesObjects) {
  zeTexObj* player = PlacePlayer(-1);
  const struct {
    int layer, slot;
    size_t played;
  } reach[] = {{1, 0, 0}, {1, -1, 1}, {-1, -1, 1}, {-1, 0, 0}, {2, -1, 0}, {3, -1, 0}, {4, -1, 0}};
  for (const auto& r : reach) {
    SCOPED_TRACE(testing::Message() << r.layer << "," << r.slot);
    Run({Command(0, std::monostate{}, r.layer, r.slot)});
    EXPECT_EQ(PlayedCodes().size(), r.played);
    std::lock_guard lock(mutex);
    if (r.played) {
      EXPECT_EQ(played[0].first, player);
    }
    played.clear();
  }
  {
    LogCapture log;
    Run({Command(16, 0.5, 2, 0)});
    EXPECT_EQ(renderer->Stage().LayerVolume(2), 0.5) << "stored for the empty slot";
    EXPECT_EQ(log.Count("Invalid data provided for SetVolume Command"), 1);
    Run({Command(16, 0.5, 2, -1)});
    EXPECT_EQ(log.Count("Invalid data provided for SetVolume Command"), 1) << "no object, no run";
    // At and above the layer count (the spare top layer included) nothing runs.
    Run({Command(16, 0.5, 3, 0), Command(16, 0.5, 4, 0)});
    EXPECT_EQ(log.Count("Invalid data provided for SetVolume Command"), 1);
    EXPECT_EQ(renderer->Stage().LayerVolume(3), 1.0);
  }
  // The whole output: no layer's own flag changes.
  Run({Command(17, true, -1, -1), Command(15, true, -1, -1)});
  EXPECT_TRUE(renderer->Stage().AllHidden());
  EXPECT_FALSE(renderer->Stage().LayerHidden(1));
  EXPECT_FALSE(renderer->Stage().LayerMuted(1));
  // A layer muted before its object arrives starts that object silent.
  Run({Command(15, true, 2, 0)});
  zeTexObj* later = Object(0, 0);
  later->SetAudioLevel(1.0);
  Queue(2, 0, later);
  driver->Frame();
  ASSERT_EQ(renderer->Stage().GetLayerObject(2, 0), later);
  EXPECT_EQ(later->GetAudioLevel(), 0.0);
}

// Due order: a command later than one 59th of a second ahead waits while those already due run; a
// command sent while the compositor is stopped is lost.
TEST_F(CommandTableTest, CommandsRunWhenDueAndAreLostWhileStopped) {
  PlacePlayer();
  Entry ahead = Command(1, std::monostate{});
  ahead.time = renderer->GetRenderTime() + 0.5;
  renderer->AddCommand(ahead);
  Run({Command(0, std::monostate{})});
  EXPECT_EQ(PlayedCodes(), std::vector<int>{0});
  EXPECT_EQ(renderer->Stage().QueuedCommandCount(), 1u);
  driver->Frames(31);
  ASSERT_TRUE(Eventually([&] { return PlayedCodes().size() == 2; }));
  EXPECT_EQ(PlayedCodes(), (std::vector<int>{0, 1}));
  StopWithFrames(false);
  renderer->AddCommand(Command(0, std::monostate{}));
  EXPECT_EQ(renderer->Stage().QueuedCommandCount(), 0u);
}

}  // namespace
