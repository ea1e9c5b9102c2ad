// Render views on a running facade: what each preview location makes, the previews the compositor
// is given, destruction (also by the user closing a windowed output) and RenderPreview never
// reaching a view that is gone. The pictures themselves are checked through zeapi-cli head.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <functional>
#include <condition_variable>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FacadeFixture.h"
#include "tests/support/ThreadState.h"
#include "zeapi/output/zeHostFrameSink.h"
#include "zeapi/output/zeWindowedLayout.h"
#include "zeapi/public/zeHostGate.h"

namespace {

using tavplatform::display::Window;

// A host window of the view's size that counts the frames written into it (its last word is no frame).
struct CountedSink {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(720 * 405 * 4);
  std::atomic<int> written{0};
  zeHostFrameSink sink{720, 405, 720 * 4, pixels.data(),
                       [](void* user, const zeHostFrameSink* told) {
                         if (told != nullptr) static_cast<std::atomic<int>*>(user)->fetch_add(1);
                       },
                       &written};
};

class RenderViews : public FacadeTest {
 protected:
  void Start() {
    Make();
    ASSERT_EQ(facade->Startup(), kErrorNone);
    facade->Restart();
    ASSERT_TRUE(RunUntilComposing());
  }
  void TearDown() override {
    // Destroyed views go once their threads have ended, which takes frames.
    if (facade) {
      EXPECT_TRUE(Eventually([&] { return RunFrames(1) && facade->RetiredRenderViews() == 0; }, 20000));
    }
    FacadeTest::TearDown();
  }
  static zeRenderPreviewOptions Options(zePreviewLocation location) {
    zeRenderPreviewOptions options;
    options.location = location;
    if (location == kPreviewWindowedOutput) {
      options.name = "Screen 1";
      options.target.srcRect[2] = options.target.rect[2] = options.target.srcSize[0] = 640;
      options.target.srcRect[3] = options.target.rect[3] = options.target.srcSize[1] = 360;
      options.target.scale = options.target.opacity = 1.0f;
    }
    return options;
  }
  // A sidebar view drawing into the host's window once it has written a first frame there; null when
  // it was not made or wrote none.
  void* SidebarViewDrawingInto(CountedSink& counted) {
    zeRenderPreviewOptions options = Options(kPreviewLeadingSidebar);
    options.parentView = &counted.sink;
    void* view = facade->CreateRenderView(options);
    if (view == nullptr) return nullptr;
    const bool drew = Eventually([&] { return RunFrames(1) && counted.written.load() > 0; }, 20000);
    EXPECT_TRUE(drew) << "the view draws into its host";
    return drew ? view : nullptr;
  }
  // Two views of one location, the earlier made first, drawing into the given host windows.
  std::pair<void*, void*> TwoViews(zePreviewLocation location, CountedSink& earlier, CountedSink& later) {
    zeRenderPreviewOptions options = Options(location);
    options.parentView = &earlier.sink;
    void* first = facade->CreateRenderView(options);
    options.parentView = &later.sink;
    return {first, facade->CreateRenderView(options)};
  }
  // Preview types the compositor has active, after a frame start took the requests in.
  std::vector<int> ActivePreviewTypes() {
    EXPECT_TRUE(RunFrames(2));
    std::vector<int> types;
    for (const auto& preview : facade->Renderer()->GetTargetPreviews()) types.push_back(preview.type);
    return types;
  }
};

// A sink the engine must leave alone: every byte 0xAB, and no callback.
struct UntouchedSink {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(16 * 9 * 4, 0xAB);
  zeHostFrameSink sink{16, 9, 0, pixels.data(), nullptr, nullptr};
  bool Untouched() const {
    for (uint8_t byte : pixels)
      if (byte != 0xAB) return false;
    return true;
  }
};

TEST_F(RenderViews, EachLocationMakesAViewAndOnlySomeAPreview) {
  Start();
  const struct {
    zePreviewLocation location;
    int width, height;
    std::vector<int> previews;
  } cases[] = {
      {kPreviewLeadingSidebar, 720, 405, {1}},
      {kPreviewInspector, 720, 405, {}},
      {kPreviewVideoInputBin, 720, 405, {}},
      {kPreviewTrailingSidebar, 720, 405, {}},
      {kPreviewLayerStrip, 720, 405, {}},
      {kPreviewWorkspace, 720, 405, {}},
      {kPreviewVideoInputPreferenceTab, 720, 405, {}},
      {kPreviewWindowedOutput, 640, 360, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.location));
    void* view = facade->CreateRenderView(Options(c.location));
    ASSERT_NE(view, nullptr);
    auto* window = static_cast<Window*>(view);
    EXPECT_TRUE(window->IsVisible());
    if (c.location != kPreviewWindowedOutput) {
      EXPECT_EQ(window->Bounds().Width(), c.width);
      EXPECT_EQ(window->Bounds().Height(), c.height);
    }
    EXPECT_EQ(ActivePreviewTypes(), c.previews);
    EXPECT_EQ(facade->DestroyRenderView(view), 0);
    EXPECT_EQ(facade->DestroyRenderView(view), -1) << "a view is destroyed once";
    EXPECT_TRUE(ActivePreviewTypes().empty());
  }
  EXPECT_EQ(facade->DestroyRenderView(nullptr), -1);
  EXPECT_EQ(log.Count("Windowed Output not supported with OpenGL"), 1) << "logged, and the view made all the same";
}

// RenderPreview writes only through a remembered view that exists: never before the sidebar view is
// made, nor after it is destroyed, nor for a location without a remembered view.
TEST_F(RenderViews, RenderPreviewReachesOnlyALiveView) {
  Start();
  UntouchedSink before;
  facade->RenderPreview(kPreviewLeadingSidebar, &before.sink, 16, 9);
  EXPECT_TRUE(before.Untouched());

  CountedSink counted;
  void* view = SidebarViewDrawingInto(counted);
  ASSERT_NE(view, nullptr);
  std::atomic<int>& written = counted.written;

  UntouchedSink live, elsewhere;
  facade->RenderPreview(kPreviewLeadingSidebar, &live.sink, 16, 9);
  EXPECT_FALSE(live.Untouched());
  facade->RenderPreview(kPreviewTrailingSidebar, &elsewhere.sink, 16, 9);
  EXPECT_TRUE(elsewhere.Untouched());

  ASSERT_EQ(facade->DestroyRenderView(view), 0);
  const int afterDestroy = written.load();
  UntouchedSink gone;
  facade->RenderPreview(kPreviewLeadingSidebar, &gone.sink, 16, 9);
  EXPECT_TRUE(gone.Untouched());
  EXPECT_TRUE(RunFrames(3));
  EXPECT_EQ(written.load(), afterDestroy) << "nothing is written to the host's window after destruction";
}

// Two views of one location: whichever is destroyed, the location's preview is the other's as long as it
// lives, and nothing once both are gone.
TEST_F(RenderViews, APreviewOutlivesTheDestructionOfAnotherViewOfItsLocation) {
  Start();
  const zePreviewLocation locations[] = {kPreviewLeadingSidebar, kPreviewInspector,
                                         kPreviewVideoInputPreferenceTab};
  for (const zePreviewLocation location : locations) {
    for (const bool laterFirst : {true, false}) {
      SCOPED_TRACE(std::string(to_string(location)) +
                   (laterFirst ? ", the later destroyed first" : ", the earlier"));
      CountedSink earlierSink, laterSink;
      const auto [earlier, later] = TwoViews(location, earlierSink, laterSink);
      ASSERT_NE(earlier, nullptr);
      ASSERT_NE(later, nullptr);
      ASSERT_TRUE(Eventually(
          [&] { return RunFrames(1) && earlierSink.written.load() > 0 && laterSink.written.load() > 0; },
          20000));
      UntouchedSink both;
      facade->RenderPreview(location, &both.sink, 16, 9);
      EXPECT_FALSE(both.Untouched());

      void* kept = laterFirst ? earlier : later;
      CountedSink& keptSink = laterFirst ? earlierSink : laterSink;
      ASSERT_EQ(facade->DestroyRenderView(laterFirst ? later : earlier), 0);
      const int before = keptSink.written.load();
      EXPECT_TRUE(Eventually([&] { return RunFrames(1) && keptSink.written.load() > before + 1; }, 20000))
          << "the other view goes on drawing";
      UntouchedSink one;
      facade->RenderPreview(location, &one.sink, 16, 9);
      EXPECT_FALSE(one.Untouched()) << "the preview is the living view's";

      ASSERT_EQ(facade->DestroyRenderView(kept), 0);
      UntouchedSink none;
      facade->RenderPreview(location, &none.sink, 16, 9);
      EXPECT_TRUE(none.Untouched());
    }
  }
}

// The colour of the middle pixel of the location's preview (its latest view's picture), as 0xRRGGBB.
uint32_t PreviewColour(zeBHRender& facade, zePreviewLocation location) {
  std::vector<uint8_t> pixels(16 * 9 * 4);
  zeHostFrameSink sink{16, 9, 0, pixels.data(), nullptr, nullptr};
  facade.RenderPreview(location, &sink, 16, 9);
  const uint8_t* p = &pixels[(4 * 16 + 8) * 4];
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// The compositor draws the inspector's object into the inspector view itself: of two inspector views,
// whichever is destroyed, the one still alive shows what the operator inspects next (with a destruction that
// let the compositor's inspector output go, the earlier view never showed it).
TEST_F(RenderViews, TheInspectorsObjectIsDrawnIntoTheInspectorViewStillAlive) {
  Start();
  // (BGRA in memory, as the image's pixels are laid out; the colour the host window shows)
  const std::pair<uint32_t, uint32_t> colours[] = {
      {0xFF2040D0u, 0x2040D0}, {0xFFD02020u, 0xD02020}, {0xFF20B040u, 0x20B040}, {0xFFE0C020u, 0xE0C020}};
  size_t next = 0;
  // Whether the inspector's preview, its latest view's picture, shows the next colour inspected.
  const auto inspects = [&] {
    const _prerollImageProps image = ImageProps(colours[next].first);
    zeTexObj* object = facade->AllocImagePlayer(&image);
    if (object == nullptr) return false;
    _triggerProps trigger;
    trigger.width = 16, trigger.height = 8;
    facade->TriggerCIObject(object, &trigger);
    const uint32_t wanted = colours[next++].second;
    return Eventually([&] { return RunFrames(1) && PreviewColour(*facade, kPreviewInspector) == wanted; },
                      20000);
  };
  for (const bool laterFirst : {true, false}) {
    SCOPED_TRACE(laterFirst ? "the later destroyed" : "the earlier destroyed");
    CountedSink earlierSink, laterSink;
    const auto [earlier, later] = TwoViews(kPreviewInspector, earlierSink, laterSink);
    ASSERT_NE(earlier, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(inspects()) << "the later view shows the inspector";
    ASSERT_EQ(facade->DestroyRenderView(laterFirst ? later : earlier), 0);
    EXPECT_TRUE(inspects()) << "the view still alive shows what is inspected next";
    ASSERT_EQ(facade->DestroyRenderView(laterFirst ? earlier : later), 0);
  }
}

// The host's record is read as the view is made: the host may rewrite it, or free it, while the view draws,
// and the view goes on writing into the pixels and calling the callback the record named then.
TEST_F(RenderViews, AViewKeepsTheRecordItWasMadeWith) {
  Start();
  CountedSink made, rewritten;
  auto record = std::make_unique<zeHostFrameSink>(made.sink);
  zeRenderPreviewOptions options = Options(kPreviewLeadingSidebar);
  options.parentView = record.get();
  void* view = facade->CreateRenderView(options);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && made.written.load() > 0; }, 20000));
  for (const bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "the record freed" : "the record rewritten");
    if (freed) {
      record.reset();
    } else {
      *record = rewritten.sink;
      record->width = record->height = 2;
    }
    const int before = made.written.load();
    EXPECT_TRUE(Eventually([&] { return RunFrames(1) && made.written.load() > before + 2; }, 20000))
        << "the view goes on with the record it was made with";
  }
  EXPECT_EQ(rewritten.written.load(), 0);
  EXPECT_TRUE(
      std::all_of(rewritten.pixels.begin(), rewritten.pixels.end(), [](uint8_t byte) { return byte == 0; }));
  EXPECT_EQ(facade->DestroyRenderView(view), 0);
}

// A view whose frame callback is held (as one waiting for the destroying thread is): the destroy returns
// meanwhile, the view stays in the retired list while the callback runs, nothing more reaches the host once
// the callback has returned, and the view goes then.
TEST_F(RenderViews, ADestroyWaitsForNoFrameCallbackAndTheViewGoesOnceItReturned) {
  Start();
  struct HeldSink : CountedSink {
    std::atomic<bool> holding{false}, released{false};
  } held;
  held.sink.user = &held;
  held.sink.frameWritten = [](void* user, const zeHostFrameSink* told) {
    if (told == nullptr) return;  // the last word: no frame
    auto* self = static_cast<HeldSink*>(user);
    self->written.fetch_add(1);
    if (self->written.load() < 3 || self->released.load()) return;
    self->holding.store(true);
    self->holding.notify_all();
    self->released.wait(false);
  };
  zeRenderPreviewOptions options = Options(kPreviewLeadingSidebar);
  options.parentView = &held.sink;
  void* view = facade->CreateRenderView(options);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && held.holding.load(); }, 20000));
  std::promise<int> destroyed;
  std::thread destroyer([&] { destroyed.set_value(facade->DestroyRenderView(view)); });
  std::future<int> result = destroyed.get_future();
  // A hang guard only: the destroy waiting for the callback would wait for ever.
  const bool returned =
      result.wait_for(std::chrono::milliseconds(kEventuallyMs / 6)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the destroy returns while the callback runs";
  if (returned) {
    EXPECT_EQ(result.get(), 0);
    const int told = held.written.load();
    EXPECT_TRUE(RunFrames(3));
    EXPECT_EQ(facade->RetiredRenderViews(), 1u) << "kept while its callback runs";
    std::fill(held.pixels.begin(), held.pixels.end(), uint8_t{0xAB});
    held.released.store(true);
    held.released.notify_all();
    EXPECT_TRUE(Eventually([&] { return RunFrames(1) && facade->RetiredRenderViews() == 0; }, 20000))
        << "the view goes once its callback has returned";
    EXPECT_EQ(held.written.load(), told) << "no frame is told after the destroy";
    EXPECT_TRUE(std::all_of(held.pixels.begin(), held.pixels.end(), [](uint8_t byte) {
      return byte == 0xAB;
    })) << "nor written";
  } else {
    held.released.store(true);
    held.released.notify_all();
  }
  destroyer.join();
}

// A host window past the device's largest texture side is refused before the view makes anything, with
// a line naming its size and the limit; at the limit, and without a size (the output's then), it is made.
TEST_F(RenderViews, AHostWindowPastTheLargestTextureIsRefused) {
  Start();
  const int largest = facade->Renderer()->GetMaxTextureSize();
  ASSERT_GT(largest, 0);
  const size_t windows = tavplatform::display::Platform::Instance().Windows().size();
  const struct {
    int width, height;
    bool made;
  } cases[] = {
      {largest - 1, 1, true},
      {largest, 1, true},
      {largest + 1, 1, false},
      {1, largest, true},
      {1, largest + 1, false},
      {46341, 46341, false},
      {INT32_MAX, 1, false},
      {INT32_MAX, INT32_MAX, false},
      {0, 0, true},
      {-1, 405, true},
      {-46341, -46341, true},
      {INT32_MIN, INT32_MIN, true},
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    SCOPED_TRACE(size);
    // Room for the rows a made view writes; a refused one writes nothing.
    std::vector<uint8_t> pixels(c.made && c.width > 0 && c.height > 0 ? size_t(c.width) * c.height * 4 : 4);
    zeHostFrameSink sink{c.width, c.height, 0, pixels.data(), nullptr, nullptr};
    zeRenderPreviewOptions options = Options(kPreviewLeadingSidebar);
    options.parentView = &sink;
    const size_t retired = facade->RetiredRenderViews();
    void* view = facade->CreateRenderView(options);
    EXPECT_EQ(view != nullptr, c.made);
    if (view == nullptr) {
      EXPECT_EQ(facade->RetiredRenderViews(), retired) << "nothing made, nothing to retire";
    }
    const std::string refusal =
        size + " is larger than the largest texture of the device (" + std::to_string(largest) + ")";
    EXPECT_EQ(log.Count(refusal), c.made ? 0 : 1);
    if (view != nullptr) {
      EXPECT_TRUE(RunFrames(2));
      EXPECT_EQ(facade->DestroyRenderView(view), 0);
    }
  }
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && facade->RetiredRenderViews() == 0; }, 20000));
  EXPECT_EQ(tavplatform::display::Platform::Instance().Windows().size(), windows)
      << "a refused view leaves no window";
  CountedSink sane;
  void* view = SidebarViewDrawingInto(sane);
  ASSERT_NE(view, nullptr) << "a view of a sane size after the refusals";
  EXPECT_EQ(facade->DestroyRenderView(view), 0);
}

// A door of the host's gate: shut, nothing passes; a write in progress is waited for.
struct TestDoor {
  std::atomic<bool> open{true};
  std::atomic<int> inside{0};
  void Shut() {
    open.store(false);
    for (int now = inside.load(); now != 0; now = inside.load()) inside.wait(now);
  }
};
TestDoor g_viewDoor;
const zeHostGate kTestGate{
    .current = []() -> void* { return &g_viewDoor; },
    .enter =
        [](void* door) {
          auto* d = static_cast<TestDoor*>(door);
          d->inside.fetch_add(1);
          if (d->open.load()) return true;
          d->inside.fetch_sub(1);
          d->inside.notify_all();
          return false;
        },
    .leave =
        [](void* door) {
          static_cast<TestDoor*>(door)->inside.fetch_sub(1);
          static_cast<TestDoor*>(door)->inside.notify_all();
        },
    .stay = nullptr,  // a sequel enters as any call does
};

// A view keeps the door of the host that made it: once that door is shut, its frames reach neither
// the host's pixels nor its callback, though the view goes on running.
TEST_F(RenderViews, AViewWritesThroughTheDoorOfTheHostThatMadeIt) {
  zeSetHostGate(&kTestGate);
  Start();
  CountedSink counted;
  void* view = SidebarViewDrawingInto(counted);
  ASSERT_NE(view, nullptr);
  std::vector<uint8_t>& host = counted.pixels;
  std::atomic<int>& written = counted.written;
  g_viewDoor.Shut();
  const int shut = written.load();
  std::fill(host.begin(), host.end(), uint8_t{0xAB});
  EXPECT_TRUE(RunFrames(5));
  EXPECT_EQ(written.load(), shut);
  EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](uint8_t byte) { return byte == 0xAB; }));
  ASSERT_EQ(facade->DestroyRenderView(view), 0);
  zeSetHostGate(nullptr);
  g_viewDoor.open.store(true);
}

// The compositor's preview table is full: the windowed output is taken down again and no view is
// left behind. A windowed output without a size is refused before anything is made.
TEST_F(RenderViews, AWindowedOutputWithoutRoomOrSizeIsNotMade) {
  Start();
  const size_t windows = tavplatform::display::Platform::Instance().Windows().size();
  zeRenderPreviewOptions sizeless = Options(kPreviewWindowedOutput);
  sizeless.target.srcSize[0] = 0;
  EXPECT_EQ(facade->CreateRenderView(sizeless), nullptr);
  _targetProps target;
  target.rect = target.srcRect = {0, 0, 64, 36};
  int made = 0;
  while (facade->Renderer()->CreateTargetPreview(target, nullptr, 3) != 0) ++made;
  EXPECT_EQ(made, 30) << "one real display and thirty previews fill the table";
  EXPECT_EQ(facade->CreateRenderView(Options(kPreviewWindowedOutput)), nullptr);
  EXPECT_EQ(log.Count("no room for the windowed output"), 1);
  EXPECT_EQ(facade->RetiredRenderViews(), 0u);
  EXPECT_EQ(tavplatform::display::Platform::Instance().Windows().size(), windows);
}

// Alt+F4 on a windowed output tells the host with the view's handle and ends the view.
TEST_F(RenderViews, ClosingAWindowedOutputEndsItsView) {
  Start();
  std::atomic<void*> told{nullptr};
  zeRenderPreviewOptions options = Options(kPreviewWindowedOutput);
  options.closeButtonClicked = [&](void* handle) { told = handle; };
  void* view = facade->CreateRenderView(options);
  ASSERT_NE(view, nullptr);
  static_cast<Window*>(view)->InjectKey(zeWindowedLayout::kKeyF4, true);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && told.load() != nullptr; }, 20000));
  EXPECT_EQ(told.load(), view);
  EXPECT_EQ(facade->DestroyRenderView(view), -1) << "already ended by the close";
}

// A view's last word (its record's callback with no record), each way a view is destroyed: it comes once,
// after every frame callback has returned, on the view's thread when one was under way as the destroy came,
// else inside the destroy; nothing reaches the host after it. A record without a callback hears nothing, and
// its pixels are left alone once the destroy has returned.
enum class LastWordRoad {
  kNoCallbackUnderWay,           // the view's thread waits for a frame as the test's thread destroys
  kCallbackHeldOtherThread,      // the callback is held while the test's thread destroys
  kCallbackReleasedUnordered,    // as held, released by a thread that learnt of the destroy through no lock
  kCallbackDestroysItsOwnView,   // from inside its own callback
  kAnotherViewsCallbackHeld,     // another view's callback destroys it while its own callback is held
  kNoCallbackInTheRecord,        // the record names no callback
};

// What the host hears, in order, from every thread: "frame", "returned" (a frame's callback has returned),
// "last"; and the test's own marks.
struct LastWordSink {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(720 * 405 * 4);
  zeHostFrameSink sink{720, 405, 720 * 4, pixels.data(), &Heard, this};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::atomic<pid_t> viewThread{0};
  pid_t lastThread = 0;
  std::atomic<int> frames{0};
  std::atomic<bool> inside{false};
  // From this frame on the callback holds until released (0: never), or runs `inCallback` once.
  int holdFrom = 0;
  std::atomic<bool> holding{false}, released{false};
  std::function<void()> inCallback;

  void Mark(const std::string& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    changed.notify_all();
  }
  static void Heard(void* user, const zeHostFrameSink* told) {
    auto* self = static_cast<LastWordSink*>(user);
    if (told == nullptr) {
      std::lock_guard lock(self->mutex);
      self->lastThread = tavtest::CurrentThreadId();
      self->events.push_back("last");
      self->changed.notify_all();
      return;
    }
    self->inside.store(true);
    self->viewThread = tavtest::CurrentThreadId();
    self->Mark("frame");
    const int frame = self->frames.fetch_add(1) + 1;
    if (self->holdFrom > 0 && frame >= self->holdFrom && !self->released.load()) {
      self->holding.store(true);
      self->holding.notify_all();
      self->released.wait(false);
    }
    if (self->inCallback && frame >= 2) std::exchange(self->inCallback, nullptr)();
    self->Mark("returned");
    self->inside.store(false);
  }
  void Release() {
    released.store(true);
    released.notify_all();
  }
  bool WaitForLast(int patienceMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(patienceMs),
                            [&] { return std::count(events.begin(), events.end(), "last") > 0; });
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex);
    return events;
  }
};

std::string RoadName(const testing::TestParamInfo<LastWordRoad>& info) {
  static const char* const kNames[] = {"NoCallbackUnderWay",         "CallbackHeldOtherThread",
                                       "CallbackReleasedUnordered",  "CallbackDestroysItsOwnView",
                                       "AnotherViewsCallbackDestroys", "NoCallbackInTheRecord"};
  return kNames[static_cast<int>(info.param)];
}

class ViewLastWords : public RenderViews, public testing::WithParamInterface<LastWordRoad> {
 protected:
  void* MakeView(LastWordSink& host, bool withCallback = true) {
    if (!withCallback) host.sink.frameWritten = nullptr;
    zeRenderPreviewOptions options = Options(kPreviewLeadingSidebar);
    options.parentView = &host.sink;
    return facade->CreateRenderView(options);
  }
  // Destroys the view held in its callback, on this thread; another thread learns that the destroy has returned
  // through a relaxed flag (no lock, no fence: nothing the destroy did is ordered before what that thread does
  // next), marks it and releases the callback. What the view's thread does as its callback returns is then
  // ordered after the destroy by the view's own lock alone, and a race detector reports any of it done without
  // that lock. Returns once the callback has returned.
  int DestroyAndReleaseUnordered(void* view) {
    std::atomic<bool> returned{false};
    bool guarded = true;
    std::thread releaser([&] {
      // Hang guards only: a destroy that never returns, a released callback that never does.
      guarded = Eventually([&] { return returned.load(std::memory_order_relaxed); });
      host.Mark("destroy returned");
      host.Release();
      guarded = Eventually([&] { return !host.inside.load(); }) && guarded;
    });
    const int result = facade->DestroyRenderView(view);
    returned.store(true, std::memory_order_relaxed);
    releaser.join();
    EXPECT_TRUE(guarded) << "the destroy and the released callback return";
    return result;
  }
  // The fixture's: they outlive the facade, and with it every view a failed check left alive.
  LastWordSink host, other;
};

TEST_P(ViewLastWords, TheLastWordComesOnceAfterEveryFrameCallback) {
  Start();
  const LastWordRoad road = GetParam();
  std::atomic<void*> view{nullptr};
  std::atomic<int> destroyed{1};
  const bool held = road == LastWordRoad::kCallbackHeldOtherThread ||
                    road == LastWordRoad::kCallbackReleasedUnordered || road == LastWordRoad::kAnotherViewsCallbackHeld;
  if (held) host.holdFrom = 3;
  if (road == LastWordRoad::kCallbackDestroysItsOwnView) {
    host.inCallback = [&] {
      destroyed.store(facade->DestroyRenderView(view.load()));
      host.Mark("destroy returned");
    };
  }
  std::fill(host.pixels.begin(), host.pixels.end(), uint8_t{0xAB});
  view = MakeView(host, road != LastWordRoad::kNoCallbackInTheRecord);
  ASSERT_NE(view.load(), nullptr);
  if (road == LastWordRoad::kNoCallbackInTheRecord) {
    // Two presents: the first frame's rows are in the pixels. They are read once the destroy has returned,
    // when no rows are being written.
    auto* window = static_cast<Window*>(view.load());
    ASSERT_TRUE(Eventually([&] { return RunFrames(1) && window->PresentCount() >= 2; }, 20000));
    ASSERT_EQ(facade->DestroyRenderView(view.load()), 0);
    EXPECT_TRUE(std::any_of(host.pixels.begin(), host.pixels.end(), [](uint8_t b) { return b != 0xAB; }))
        << "the view drew into the host's pixels";
    std::fill(host.pixels.begin(), host.pixels.end(), uint8_t{0xAB});
    EXPECT_TRUE(RunFrames(3));
    EXPECT_TRUE(host.Events().empty()) << "no callback, no word";
    EXPECT_TRUE(std::all_of(host.pixels.begin(), host.pixels.end(), [](uint8_t b) { return b == 0xAB; }))
        << "the pixels are the host's once the destroy has returned";
    return;
  }
  if (held) {
    ASSERT_TRUE(Eventually([&] { return RunFrames(1) && host.holding.load(); }, 20000));
    ASSERT_TRUE(tavtest::WaitUntilSleeping(host.viewThread.load())) << "held in its callback";
  }
  if (road == LastWordRoad::kCallbackReleasedUnordered) {
    // With the clock held the engine's other threads go quiet, and stay so: none of them carries what the
    // destroy did on to the view's thread.
    ASSERT_TRUE(tavtest::OtherThreadsSettle(std::chrono::seconds(10)));
    destroyed.store(DestroyAndReleaseUnordered(view.load()));
  } else if (held) {
    if (road == LastWordRoad::kCallbackHeldOtherThread) {
      destroyed.store(facade->DestroyRenderView(view.load()));
    } else {
      // The other view's callback destroys this one on that view's own thread.
      std::atomic<bool> done{false};
      other.inCallback = [&] {
        destroyed.store(facade->DestroyRenderView(view.load()));
        done.store(true);
      };
      void* second = MakeView(other);
      ASSERT_NE(second, nullptr);
      ASSERT_TRUE(Eventually([&] { return RunFrames(1) && done.load(); }, 20000));
      EXPECT_FALSE(other.WaitForLast(0)) << "the other view is not destroyed yet";
      EXPECT_EQ(facade->DestroyRenderView(second), 0);
      EXPECT_TRUE(other.WaitForLast(kEventuallyMs)) << "the other view has its own last word";
    }
    host.Mark("destroy returned");
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_TRUE(RunFrames(2));
    const std::vector<std::string> held = host.Events();
    EXPECT_EQ(std::count(held.begin(), held.end(), "last"), 0)
        << "no last word while the callback under way as the destroy came still runs";
    host.Release();
  } else if (road == LastWordRoad::kCallbackDestroysItsOwnView) {
    ASSERT_TRUE(Eventually([&] { return RunFrames(1) && destroyed.load() != 1; }, 20000));
  } else {
    // Frames stop with the clock: once the view's thread sleeps outside its callback, none is under way.
    ASSERT_TRUE(Eventually([&] { return RunFrames(1) && host.frames.load() >= 3; }, 20000));
    ASSERT_TRUE(Eventually([&] { return !host.inside.load() && tavtest::IsSleeping(host.viewThread.load()); }, 20000));
    destroyed.store(facade->DestroyRenderView(view.load()));
    host.Mark("destroy returned");
  }
  EXPECT_EQ(destroyed.load(), 0);
  // A hang guard only: a last word that never comes.
  ASSERT_TRUE(host.WaitForLast(kEventuallyMs)) << "the last word comes";
  EXPECT_TRUE(RunFrames(3));
  const std::vector<std::string> events = host.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), road == LastWordRoad::kNoCallbackUnderWay ? "destroy returned" : "last");
  EXPECT_EQ(std::count(events.begin(), events.end(), "last"), 1) << "once";
  const auto last = std::find(events.begin(), events.end(), "last");
  EXPECT_EQ(std::count(last, events.end(), "frame"), 0) << "no frame after it";
  EXPECT_EQ(std::count(events.begin(), last, "frame"), std::count(events.begin(), last, "returned"))
      << "every frame's callback had returned before it";
  const auto returned = std::find(events.begin(), events.end(), "destroy returned");
  if (road == LastWordRoad::kNoCallbackUnderWay) {
    EXPECT_LT(last, returned) << "inside the destroy";
    EXPECT_EQ(host.lastThread, tavtest::CurrentThreadId()) << "on the destroying thread";
  } else {
    EXPECT_LT(returned, last) << "after the destroy, once the callback has returned";
    EXPECT_EQ(host.lastThread, host.viewThread.load()) << "on the view's thread";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ViewLastWords,
                         testing::Values(LastWordRoad::kNoCallbackUnderWay, LastWordRoad::kCallbackHeldOtherThread,
                                         LastWordRoad::kCallbackReleasedUnordered,
                                         LastWordRoad::kCallbackDestroysItsOwnView,
                                         LastWordRoad::kAnotherViewsCallbackHeld,
                                         LastWordRoad::kNoCallbackInTheRecord),
                         RoadName);

}  // namespace
