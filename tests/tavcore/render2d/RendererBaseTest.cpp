// The renderer base's frame order, read from a renderer that records what it is asked to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>

#include "LibraryTestSupport.h"
#include "bh2d.pb.h"
#include "tavcore/render2d/RendererBase.h"

namespace {

using render2dtest::MakeLibrary;
using render2dtest::Reports;

class Recording final : public bh2d::renderer::RendererBase<> {
 public:
  using RendererBase::GetTextureState;
  using RendererBase::RendererBase;

  bool OnInit(int32_t width, int32_t height, uint32_t) override {
    Add("init " + std::to_string(width) + "x" + std::to_string(height));
    return !refuse;
  }
  void OnRender(double time, int32_t value, uint32_t layer) override {
    gate.wait();
    char text[64];
    snprintf(text, sizeof text, "render %g/%d into %d", time, value, CurrentIndex(layer));
    Add(text);
    if (throwOnce.exchange(false)) throw std::runtime_error("drawing failed");
  }
  void OnRelease(uint32_t layer) override { Add("release " + std::to_string(layer)); }
  void OnRenderAudio(double time, int32_t, const bh2d::AudioCallback&) override {
    Add("audio " + std::to_string(static_cast<int>(time)));
  }
  // Settings that take long to apply (a text laid out again): held at their own gate.
  void OnApplySettings(const google::protobuf::Message&) override {
    applying.set_value();
    settingsGate.wait();
    Add("settings");
  }

  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.swap(events_);
    return out;
  }
  // Waits until the layer's queued work (a frame and its audio step) is done.
  void Drain(uint32_t layer) {
    auto thread = GetTextureState(layer)->renderThread.lock();
    auto done = thread->Execute([] {});
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }

  std::shared_future<void> gate = Open();
  std::promise<void> applying;
  std::shared_future<void> settingsGate = Open();
  bool refuse = false;
  std::atomic<bool> throwOnce{false};

  static std::shared_future<void> Open() {
    std::promise<void> p;
    p.set_value();
    return p.get_future().share();
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

TEST(RendererBase, FrameOrderOfOneLayer) {
  auto library = MakeLibrary();
  Reports::Take();
  auto renderer = std::make_unique<Recording>(library.get());
  Recording& r = *renderer;
  EXPECT_EQ(r.GetWidth(0), 0.0f);

  ASSERT_TRUE(r.ExternalInit(64, 32, 0));
  EXPECT_EQ(r.Take(), (Events{"init 64x32", "render 0/0 into 0"}));
  EXPECT_EQ(r.GetRasterImage(0)->width(), 64);
  const auto firstThread = r.GetTextureState(0)->renderThread.lock();

  // Software wrappers hand out no texture; the frame goes into the other wrapper.
  EXPECT_EQ(r.ExternalRender(1.5, 3, 0), nullptr);
  r.Drain(0);
  EXPECT_EQ(r.Take(), (Events{"render 1.5/3 into 1"}));

  // While a frame is pending nothing more is queued.
  std::promise<void> hold;
  r.gate = hold.get_future().share();
  r.ExternalRender(2, 0, 0);
  r.ExternalRender(3, 0, 0);
  hold.set_value();
  r.Drain(0);
  // The render thread reads the gate: swap it back only once that thread is idle again.
  r.gate = Recording::Open();
  EXPECT_EQ(r.Take(), (Events{"render 2/0 into 0"}));

  // The audio callback: once at time 0 when the first one arrives, then with every frame.
  r.SetAudioCallback([](const double*, int, int) {});
  r.SetAudioCallback([](const double*, int, int) {});
  r.ExternalRender(4, 0, 0);
  r.Drain(0);
  EXPECT_EQ(r.Take(), (Events{"audio 0", "render 4/0 into 1", "audio 4"}));

  // A new size replaces both textures on the same thread and draws a new first frame.
  ASSERT_TRUE(r.ExternalInit(32, 16, 0));
  EXPECT_EQ(r.Take(), (Events{"release 0", "init 32x16", "render 0/0 into 0"}));
  EXPECT_EQ(r.GetTextureState(0)->renderThread.lock(), firstThread);
  EXPECT_EQ(r.GetWidth(0), 32.0f);

  // A throwing frame is reported and does not freeze the layer.
  r.throwOnce = true;
  r.ExternalRender(5, 0, 0);
  r.Drain(0);
  r.ExternalRender(6, 0, 0);
  r.Drain(0);
  EXPECT_EQ(r.Take(), (Events{"render 5/0 into 1", "render 6/0 into 0", "audio 6"}));
  EXPECT_EQ(Reports::Take(), (Events{"drawing failed"}));

  r.ExternalReleaseResources(0);
  r.ExternalReleaseResources(9);  // never initialised: nothing at all
  EXPECT_EQ(r.Take(), (Events{"release 0"}));
  EXPECT_EQ(r.ExternalRender(7, 0, 0), nullptr);
  r.ReleaseResources(9);  // called directly, the hook runs without a record
  EXPECT_EQ(r.Take(), (Events{"release 9"}));
  EXPECT_EQ(Reports::Take(), (Events{"Unable to find texture for layer"}));
  renderer.reset();
  EXPECT_TRUE(Reports::Take().empty());
}

// The engine's frame asks for the layer's picture while new settings are being applied: it gets the picture
// there is without waiting, and the next frame is drawn with the new settings.
TEST(RendererBase, AFrameDoesNotWaitForSettingsBeingApplied) {
  auto library = MakeLibrary();
  Reports::Take();
  auto renderer = std::make_unique<Recording>(library.get());
  Recording& r = *renderer;
  ASSERT_TRUE(r.ExternalInit(8, 8, 0));
  r.Take();
  std::promise<void> hold;
  r.settingsGate = hold.get_future().share();
  auto applied = std::async(std::launch::async, [&] { r.ApplySettings(bh::data::RenderLayer()); });
  r.applying.get_future().wait();
  auto frame = std::async(std::launch::async, [&] { return r.ExternalRender(1, 0, 0); });
  // Bounded only so that a frame held by the settings fails here instead of hanging.
  const bool returned = frame.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  hold.set_value();
  applied.get();
  frame.get();
  EXPECT_TRUE(returned);
  r.Drain(0);
  EXPECT_EQ(r.Take(), (Events{"settings", "render 1/0 into 1"}));
  r.ExternalReleaseResources(0);
}

TEST(RendererBase, RefusalsLayersAndLateRelease) {
  auto library = MakeLibrary();
  Reports::Take();
  auto r = std::make_unique<Recording>(library.get());
  r->refuse = true;
  EXPECT_FALSE(r->ExternalInit(8, 8, 0));
  EXPECT_EQ(r->GetTextureState(0), nullptr);
  r->refuse = false;
  ASSERT_TRUE(r->ExternalInit(8, 8, 1));
  ASSERT_TRUE(r->ExternalInit(8, 8, 2));
  // Layers acquired one after the other get different threads.
  EXPECT_NE(r->GetTextureState(1)->renderThread.lock(), r->GetTextureState(2)->renderThread.lock());
  r.reset();
  // Once for the renderer, then once for each wrapper it had to destroy unreleased.
  const auto reports = Reports::Take();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], "Resources should be released before destroying the class");
  EXPECT_EQ(std::count(reports.begin(), reports.end(), reports[0]), 1);

  // Without wrappers (type 2) a layer cannot be made, and no caller waits for ever.
  auto none = MakeLibrary(bh2d::kRenderEngineNone);
  Reports::Take();
  Recording orphan(none.get());
  EXPECT_FALSE(orphan.ExternalInit(8, 8, 0));
  EXPECT_EQ(Reports::Count("Render thread not allocated"), 1u);
  EXPECT_FALSE(orphan.Init(bh2d::kRenderEngineNone, nullptr, nullptr, 8, 8, 0));
}

}  // namespace
