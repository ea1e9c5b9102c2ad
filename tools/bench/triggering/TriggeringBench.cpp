// The trigger path: a host request through preroll and activation to the host's "active" report,
// beside a bare post to the loop; the engine's periodic update with active resources, beside an idle
// one; and the shut-down's drain of many operations, beside that of an empty engine.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "tavcore/runtime/Uuid.h"

#include "clearGroups.pb.h"
#include "tavcore/triggering/actions/AudienceLookActionHandler.h"
#include "tavcore/triggering/actions/HandlerCatalogue.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/TriggerController.h"
#include "tests/tavcore/support/FakeRenderFaces.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace triggering_bench {

using namespace tav;

// Counts the operations the host heard become active.
class ActiveCounter final : public triggering::ITriggerHost {
 public:
  void OperationStateChanged(const ClientContext&, int32_t state) override {
    if (state != kOperationActive) return;
    std::lock_guard lock(mutex_);
    ++active_;
    changed_.notify_all();
  }
  void ResourceStateChanged(const ResourceHostRecord&, int32_t, const ResourceUpdate*) override {}
  void TransportStatusChanged(const ResourceHostRecord&, const void*) override {}
  void WaitFor(int64_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return active_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t active_ = 0;
};

template <typename Payload>
std::unique_ptr<triggering::TriggerRequest> Request(Payload payload) {
  return std::make_unique<triggering::TriggerRequest>(triggering::TriggerRequest{std::move(payload)});
}

// Preroll and activation queued back to back, as a host does for a cue: activation waits for the
// engine's next 16 ms update, so the mean sits near half a period plus the path's own cost.
void BM_TriggerRequestToActiveReport(benchmark::State& state) {
  auto host = std::make_shared<ActiveCounter>();
  TriggerController controller(TriggerControllerSeams{.host = host});
  controller.Start(nullptr, "");
  int64_t expected = 0;
  triggering::Workspace settings;
  settings.handle = controller.AcquireTriggerHandle();
  controller.EnqueueRequest(Request(std::move(settings)));
  // The workspace prerolls within its pump, so its activation right behind it finds it ready.
  controller.EnqueueRequest(Request(triggering::ActivateHandle{1, 0}));
  host->WaitFor(++expected);
  for (auto _ : state) {
    triggering::PrerollAction preroll;
    preroll.handle = controller.AcquireTriggerHandle();
    preroll.action.set_type(bh::data::Action::ACTION_TYPE_CLEAR);
    preroll.action.mutable_clear()->set_target_layer(bh::data::Action::ClearType::CLEAR_TARGET_LAYER_PROP);
    const uint64_t handle = preroll.handle;
    controller.EnqueueRequest(Request(std::move(preroll)));
    controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
    host->WaitFor(++expected);
  }
  controller.Stop();
}
BENCHMARK(BM_TriggerRequestToActiveReport)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Reference_LoopPostRoundTrip(benchmark::State& state) {
  event_loop::EventLoop loop;
  loop.Start(4);
  for (auto _ : state) loop.WaitEvent([] {});
  loop.Stop();
}
BENCHMARK(BM_Reference_LoopPostRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

class StillResource final : public TriggerableResource {
 public:
  StillResource(int32_t layer, const TavUUID& key, const ClientContext& owner)
      : TriggerableResource(triggering::resources::ResourceKind::Slide, Record(layer, key, owner)) {}
  bool Update(triggering::ITriggerEngine&, const std::weak_ptr<rendering::IRenderer>&) override { return true; }

 private:
  static ResourceHostRecord Record(int32_t layer, const TavUUID& key, const ClientContext& owner) {
    ResourceHostRecord record;
    record.hostType = 1;
    record.layer = layer;
    record.slotKey = key;
    record.owner = owner;
    return record;
  }
};

class ShowOnActive final : public ActionHandler {
 public:
  explicit ShowOnActive(int32_t slot) : slot_(slot) {}
  void Preroll(ActionContext& c) override {
    TavUUID key{};
    key.bytes[0] = static_cast<uint8_t>(slot_);
    key.bytes[1] = static_cast<uint8_t>(slot_ >> 8);
    resource_ = c.engine.AddResource(c.step, std::make_shared<StillResource>(2, key, c.operation->context));
    c.engine.AddPendingResource(resource_);
  }
  void Execute(ActionContext& c) override { c.engine.ActivateResource(resource_); }

 private:
  int32_t slot_;
  std::shared_ptr<TriggerableResource> resource_;
};

// Puts count operations on air, each with the handler made for its own slot.
void PutOnAir(TriggerEngine& engine, int64_t count,
              const std::function<std::unique_ptr<ActionHandler>(int32_t slot)>& make) {
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t handle = engine.AcquireTriggerHandle();
    auto operation = engine.CreateInternalOperation(handle, "slide", 1, false, 0);
    engine.AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_MEDIA, make(static_cast<int32_t>(i + 1)));
    engine.SubmitOperation(operation);
    engine.ActivateWithHandle(handle, 0, false);
  }
}

// One update of the engine with N slides on air in N slots (0: the idle tick).
void BM_EngineUpdate(benchmark::State& state) {
  auto loop = std::make_shared<event_loop::EventLoop>();
  TriggerEngine engine(MakeActionHandler, [] {}, nullptr);
  engine.Startup(loop);
  PutOnAir(engine, state.range(0), [](int32_t slot) { return std::make_unique<ShowOnActive>(slot); });
  engine.Update();
  for (auto _ : state) engine.Update();
}
BENCHMARK(BM_EngineUpdate)->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// A prerolled slide of three elements on air in its own slot.
class SlideOnActive final : public ActionHandler {
 public:
  SlideOnActive(int32_t slot, test::Journal& journal) : slot_(slot), journal_(journal) {}
  void Preroll(ActionContext& c) override {
    bh::data::Slide slide;
    for (int i = 0; i < 3; ++i) {
      TavUUID id{};
      id.bytes[0] = static_cast<uint8_t>(i + 1);
      *slide.add_elements()->mutable_element()->mutable_uuid() = uuid::ToMessage(id);
    }
    test::FakeRenderFactory factory(journal_);
    auto render = factory.CreateSlide(slide, TavLayerIndexPresentation, nullptr, nullptr);
    TavUUID key{};
    key.bytes[0] = static_cast<uint8_t>(slot_);
    key.bytes[1] = static_cast<uint8_t>(slot_ >> 8);
    auto resource = std::make_shared<triggering::resources::SlideResource>(c.operation->context, render, slide, key);
    triggering::ClientChannel channel(c.operation->context, nullptr);
    resource->PrerollAfter(&channel, nullptr);
    resource_ = c.engine.AddResource(c.step, resource);
    c.engine.AddPendingResource(resource_);
  }
  void Execute(ActionContext& c) override { c.engine.ActivateResource(resource_); }

 private:
  int32_t slot_;
  test::Journal& journal_;
  std::shared_ptr<TriggerableResource> resource_;
};

// One update with N slide resources on air, nothing to redraw (0: the idle tick).
void BM_EngineUpdateWithSlides(benchmark::State& state) {
  auto loop = std::make_shared<event_loop::EventLoop>();
  test::Journal journal;
  TriggerEngine engine(MakeActionHandler, [] {}, nullptr);
  engine.Startup(loop);
  PutOnAir(engine, state.range(0), [&](int32_t slot) { return std::make_unique<SlideOnActive>(slot, journal); });
  engine.Update();
  for (auto _ : state) engine.Update();
}
BENCHMARK(BM_EngineUpdateWithSlides)->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// One slide trigger on the fakes, whole: the operation built, its slide prerolled, activated and
// put on air by the next update (which also lets the one before go). Beside BM_EngineUpdate/0,
// the idle tick every trigger waits for anyway.
void BM_SlideTriggerOnFakes(benchmark::State& state) {
  auto loop = std::make_shared<event_loop::EventLoop>();
  test::Journal journal;
  TriggerEngine engine(MakeActionHandler, [] {}, nullptr);
  engine.Startup(loop);
  for (auto _ : state) {
    PutOnAir(engine, 1, [&](int32_t) { return std::make_unique<SlideOnActive>(1, journal); });
    engine.Update();
    journal.Clear();
  }
  state.counters["operations"] = static_cast<double>(engine.OperationCount());
}
BENCHMARK(BM_SlideTriggerOnFakes)->Unit(benchmark::kMicrosecond);

// One display-settings change on the fakes with N audience screens: the look built, activated by
// the next update, replacing the look before and clearing what that look showed per screen.
// Beside BM_SlideTriggerOnFakes.
void BM_LookChangeOnFakes(benchmark::State& state) {
  auto loop = std::make_shared<event_loop::EventLoop>();
  test::Journal journal;
  auto renderer = std::make_shared<test::FakeRenderer>(journal);
  auto factory = std::make_shared<test::FakeRenderFactory>(journal);
  TriggerEngine engine(MakeActionHandler, [] {}, nullptr);
  engine.SetRenderFaces({renderer, factory, renderer});
  engine.Startup(loop);
  bh::data::TavimoWorkspace workspace;
  auto* look = workspace.mutable_live_audience_look();
  look->mutable_uuid()->set_string(uuid::NewString());
  for (int64_t i = 0; i < state.range(0); ++i) {
    rendering::TavScreenInfo info;
    uuid::Create(&info.uuid);
    info.type = 1;
    factory->screens.push_back(info);
    *workspace.add_tav_screens()->mutable_uuid() = uuid::ToMessage(info.uuid);
    auto* screen = look->add_screen_looks();
    *screen->mutable_tav_screen_uuid() = uuid::ToMessage(info.uuid);
    screen->set_presentation_foreground_enabled(i % 2 == 0);
  }
  for (auto _ : state) {
    const uint64_t handle = engine.AcquireTriggerHandle();
    auto operation = engine.CreateInternalOperation(handle, "Update Display Settings", 1, false, 0);
    engine.AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK,
                          std::make_unique<AudienceLookActionHandler>(workspace));
    engine.SubmitOperation(operation);
    engine.ActivateWithHandle(handle, 0, false);
    engine.Update();
    journal.Clear();
    renderer->settings.Clear();
  }
  state.counters["operations"] = static_cast<double>(engine.OperationCount());
}
BENCHMARK(BM_LookChangeOnFakes)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Prerolls nothing and waits for an activation that does not come: an operation a host queued and left.
class LeftReady final : public ActionHandler {
 public:
  void Preroll(ActionContext&) override {}
  void Execute(ActionContext&) override {}
};

// The shut-down's drain of N operations left ready: the request, then the update that cancels and
// destroys them all (0: the drain of an empty engine, the reference). Linear in N: a ratio of about ten
// from one size to the next, where a look-up by handle per operation made it a hundred.
void BM_ShutdownDrain(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto loop = std::make_shared<event_loop::EventLoop>();
    auto engine = std::make_unique<TriggerEngine>(MakeActionHandler, [] {}, nullptr);
    engine->Startup(loop);
    for (int64_t i = 0; i < state.range(0); ++i) {
      auto operation = engine->CreateInternalOperation(engine->AcquireTriggerHandle(), "left", 1, false, 0);
      engine->AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_MEDIA, std::make_unique<LeftReady>());
      engine->SubmitOperation(operation);
    }
    state.ResumeTiming();
    std::future<int> drained = engine->Shutdown();
    engine->Update();
    if (drained.wait_for(std::chrono::seconds(0)) != std::future_status::ready) state.SkipWithError("not drained");
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShutdownDrain)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A step's resource by its handle, as each handler's execution asks for it, with N operations on air
// (the last one's); the reference is the look-up of its operation alone, which the resolution starts
// with. The state check of a resource let go adds one comparison.
void BM_ResolveHandle(benchmark::State& state) {
  auto loop = std::make_shared<event_loop::EventLoop>();
  TriggerEngine engine(MakeActionHandler, [] {}, nullptr);
  engine.Startup(loop);
  PutOnAir(engine, state.range(0), [](int32_t slot) { return std::make_unique<ShowOnActive>(slot); });
  const auto last = engine.FindOperationById(static_cast<uint64_t>(state.range(0)));
  const int64_t handle = HandleValue(last->steps[0]->resources[0]->Handle());
  for (auto _ : state) benchmark::DoNotOptimize(engine.ResolveHandle(handle));
}
BENCHMARK(BM_ResolveHandle)->Arg(1)->Arg(100)->Unit(benchmark::kNanosecond);

void BM_Reference_FindOperationById(benchmark::State& state) {
  auto loop = std::make_shared<event_loop::EventLoop>();
  TriggerEngine engine(MakeActionHandler, [] {}, nullptr);
  engine.Startup(loop);
  PutOnAir(engine, state.range(0), [](int32_t slot) { return std::make_unique<ShowOnActive>(slot); });
  const auto id = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(engine.FindOperationById(id));
}
BENCHMARK(BM_Reference_FindOperationById)->Arg(1)->Arg(100)->Unit(benchmark::kNanosecond);

}  // namespace triggering_bench
