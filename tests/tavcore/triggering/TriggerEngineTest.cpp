// The trigger engine driven by hand on the test's thread: operations through their phases with
// scripted handlers, layer slots, the execute queue and the state dump.
#include "tavcore/triggering/engine/TriggerEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "analyticsEvent.pb.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/actions/AudienceLookActionHandler.h"
#include "tavcore/triggering/actions/ClearActionHandler.h"
#include "tavcore/triggering/actions/HandlerCatalogue.h"
#include "tavcore/triggering/actions/SlideTriggerHelper.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/HeldEventLoop.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/RecordingTriggerHost.h"

namespace tav {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using triggering::resources::ResourceKind;

constexpr int32_t kSlideStep = bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE;
constexpr int32_t kMediaStep = bh::data::Action::ACTION_TYPE_MEDIA;

class FakeResource final : public TriggerableResource {
 public:
  FakeResource(int32_t layer, const TavUUID& key, const ClientContext& owner, ResourceKind kind = ResourceKind::Media)
      : TriggerableResource(kind, Record(layer, key, owner)) {}
  bool Update(triggering::ITriggerEngine&, const std::weak_ptr<rendering::IRenderer>&) override {
    ++updates;
    if (stall.count() > 0) std::this_thread::sleep_for(stall);
    return false;
  }
  int updates = 0;
  std::chrono::milliseconds stall{0};  // how long each update of it takes at least

 private:
  static ResourceHostRecord Record(int32_t layer, const TavUUID& key, const ClientContext& owner) {
    ResourceHostRecord record;
    record.layer = layer;
    record.slotKey = key;
    record.owner = owner;
    return record;
  }
};

// What a handler does in each phase.
struct Script {
  bool create = true;
  bool resolve = true;
  bool preroll = true;
  int32_t layer = -1;  // a resource for this layer's main slot, when not -1
  TavUUID key{};
};

class ScriptedHandler final : public ActionHandler {
 public:
  explicit ScriptedHandler(Script script) : script_(script) {}
  bool Create(ActionContext&) override { return script_.create; }
  void Resolve(ActionContext& c) override {
    if (!script_.resolve) c.engine.CompleteStep(c.step, false);
  }
  void Preroll(ActionContext& c) override {
    if (!script_.preroll) return c.engine.CompleteStep(c.step, false);
    if (script_.layer < 0) return;
    resource_ = c.engine.AddResource(c.step,
                                     std::make_shared<FakeResource>(script_.layer, script_.key, c.operation->context));
    c.engine.AddPendingResource(resource_);
  }
  void Execute(ActionContext& c) override {
    if (resource_) c.engine.ActivateResource(resource_);
  }
  std::shared_ptr<TriggerableResource> resource_;

 private:
  Script script_;
};

class TriggerEngineTest : public ::testing::Test {
 protected:
  TriggerEngineTest() {
    engine.Startup(loop);
    host->Clear();
  }

  // Builds, adds the scripted steps and submits; returns the handle.
  uint64_t Submit(const std::vector<std::pair<int32_t, Script>>& steps, const std::string& name = "op") {
    const uint64_t handle = engine.AcquireTriggerHandle();
    auto operation =
        engine.CreateInternalOperation(handle, name, static_cast<int32_t>(steps.size()), false, 0);
    for (size_t i = 0; i < steps.size(); ++i)
      engine.AddHandlerStep(operation, static_cast<int32_t>(i), steps[i].first,
                            std::make_unique<ScriptedHandler>(steps[i].second));
    engine.SubmitOperation(operation);
    return handle;
  }
  void Tick() {
    clock->Advance(TriggerEngine::kUpdatePeriod);
    engine.Update();
  }
  std::vector<std::string> Lines() const { return host->Lines(); }
  // Something on air on each of the layers 0 to 8.
  void ShowEveryLayer(TriggerEngine& target) {
    for (int32_t layer = 0; layer <= 8; ++layer) {
      const uint64_t handle = target.AcquireTriggerHandle();
      auto operation = target.CreateInternalOperation(handle, "show", 1, false, 0);
      target.AddHandlerStep(operation, 0, kMediaStep, std::make_unique<ScriptedHandler>(Script{.layer = layer}));
      target.SubmitOperation(operation);
      target.ActivateWithHandle(handle, 0, false);
    }
    clock->Advance(TriggerEngine::kUpdatePeriod);
    target.Update();
  }
  // The layers whose resources the host heard leave the air, in order.
  std::vector<int32_t> ClearedLayers() const {
    std::vector<int32_t> cleared;
    for (const auto& line : host->Lines())
      if (line.rfind("res ", 0) == 0 && line.find(" 3 op") != std::string::npos)
        cleared.push_back(std::stoi(line.substr(4)));
    return cleared;
  }

  test::ReportRecorder reports;
  test::LogRecorder log;
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<event_loop::EventLoop> loop = std::make_shared<event_loop::EventLoop>(clock);
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  int releases = 0;
  TriggerEngine engine{MakeActionHandler, [this] { ++releases; }, host, clock};
};

TEST_F(TriggerEngineTest, HandlesAreCountedFromOne) {
  EXPECT_EQ(engine.AcquireTriggerHandle(), 1u);
  EXPECT_EQ(engine.AcquireTriggerHandle(), 2u);
}

// What the host hears of one operation for each scripted outcome: built, then ready, active and
// completed, or the end (4) once at the failure and once when the engine destroys it.
TEST_F(TriggerEngineTest, NoticesPerScriptedOutcome) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, Script>> steps;
    std::vector<std::string> heard;
  };
  const Script failsResolve{.resolve = false};
  const Case cases[] = {
      {"every step settles", {{kMediaStep, {}}}, {"op 1 0", "op 1 1", "op 1 2", "op 1 3", "op 1 4"}},
      {"the only step fails its create", {{kMediaStep, {.create = false}}}, {"op 1 0", "op 1 4", "op 1 4"}},
      {"a required step fails", {{kSlideStep, failsResolve}, {kMediaStep, {}}}, {"op 1 0", "op 1 4", "op 1 4"}},
      {"an optional step fails", {{kMediaStep, failsResolve}, {kSlideStep, {}}},
       {"op 1 0", "op 1 1", "op 1 2", "op 1 3", "op 1 4"}},
      {"every step fails its preroll", {{kMediaStep, {.preroll = false}}}, {"op 1 0", "op 1 4", "op 1 4"}},
      {"no step at all", {}, {"op 1 0", "op 1 4", "op 1 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerEngine fresh{MakeActionHandler, [] {}, host, clock};
    fresh.Startup(loop);
    host->Clear();
    const uint64_t handle = fresh.AcquireTriggerHandle();
    auto operation = fresh.CreateInternalOperation(handle, c.name, static_cast<int32_t>(c.steps.size()), false, 0);
    for (size_t i = 0; i < c.steps.size(); ++i)
      fresh.AddHandlerStep(operation, static_cast<int32_t>(i), c.steps[i].first,
                           std::make_unique<ScriptedHandler>(c.steps[i].second));
    fresh.SubmitOperation(operation);
    fresh.UpdateOperation(operation);  // a failed operation stays quiet when updated again
    fresh.ActivateWithHandle(handle, 0, false);
    for (int i = 0; i < 3; ++i) {
      clock->Advance(TriggerEngine::kUpdatePeriod);
      fresh.Update();
    }
    EXPECT_THAT(host->Lines(), ElementsAreArray(c.heard));
    EXPECT_EQ(fresh.OperationCount(), 0u);
  }
}

TEST_F(TriggerEngineTest, ActivationWaitsForTheNextUpdateAndRunsOnce) {
  const uint64_t handle = Submit({{kMediaStep, {.layer = 2}}});
  engine.ActivateWithHandle(handle, 0, false);
  engine.ActivateWithHandle(handle, 0, false);  // still Ready: queued twice, run once
  EXPECT_THAT(Lines(), ElementsAre("op 1 0", "res 2 0 op 1", "op 1 1"));
  Tick();
  Tick();
  EXPECT_THAT(Lines(), ElementsAre("op 1 0", "res 2 0 op 1", "op 1 1", "res 2 1 op 1", "op 1 2"));
}

TEST_F(TriggerEngineTest, AnEntryWhoseTimeHasNotComeWaitsAndSaysSoOnce) {
  const uint64_t handle = Submit({{kMediaStep, {}}});
  engine.SetAssignedTriggerTime(handle, engine.GetCurrentTime() + 1.0);
  engine.ActivateWithHandle(handle, 0, false);
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_THAT(Lines(), ElementsAre("op 1 0", "op 1 1"));
  int notes = 0;
  for (const auto& line : log.Lines()) notes += line.find("has not reached the assigned trigger time") != std::string::npos;
  EXPECT_EQ(notes, 1);
  clock->Advance(1'000'000'000);
  engine.Update();
  EXPECT_EQ(Lines().at(2), "op 1 2");
}

// The watch on the periodic update: one that a resource holds up past the period says how long it took.
TEST_F(TriggerEngineTest, AnUpdateThatOverrunsItsPeriodSaysHowLongItTook) {
  const uint64_t handle = Submit({{kMediaStep, {.layer = 1}}});
  engine.ActivateWithHandle(handle, 0, false);
  Tick();
  auto shown = std::static_pointer_cast<FakeResource>(engine.FindResource(1, uuid::Null(), nullptr));
  ASSERT_NE(shown, nullptr);
  shown->stall = std::chrono::milliseconds(40);
  Tick();
  int took = 0;
  int threshold = 0;
  for (const std::string& line : log.Lines())
    (void)std::sscanf(line.c_str(), "%*d TriggerEngine::Update() took %d ms. It exceeded the threshold of %d ms", &took,
                      &threshold);
  EXPECT_GE(took, 40);
  EXPECT_EQ(threshold, 16);
}

TEST_F(TriggerEngineTest, ANewResourceReplacesTheOneOnAirAndReleasesAnotherPending) {
  const uint64_t first = Submit({{kMediaStep, {.layer = 1}}});
  engine.ActivateWithHandle(first, 0, false);
  Tick();
  const uint64_t second = Submit({{kMediaStep, {.layer = 1}}});
  host->Clear();
  const uint64_t third = Submit({{kMediaStep, {.layer = 1}}});  // takes the pending side from the second
  EXPECT_THAT(Lines(), ElementsAre("op 3 0", "res 1 0 op 3", "res 1 4 op 2", "op 3 1"));
  host->Clear();
  engine.ActivateWithHandle(third, 0, false);
  Tick();
  EXPECT_THAT(Lines(), ElementsAre("res 1 3 op 1", "op 1 3", "res 1 1 op 3", "op 3 2", "op 1 4"));
  (void)second;
}

// Again on air: the host sees it leave and come back, and the step keeps its counts, so it is not
// completed while it still shows.
TEST_F(TriggerEngineTest, ReactivatingAnActiveResourceLeavesItsStepAlone) {
  std::shared_ptr<TriggerableResource> resource;
  const uint64_t handle = engine.AcquireTriggerHandle();
  auto operation = engine.CreateInternalOperation(handle, "again", 1, false, 0);
  auto handler = std::make_unique<ScriptedHandler>(Script{.layer = 2});
  ScriptedHandler* raw = handler.get();
  engine.AddHandlerStep(operation, 0, kMediaStep, std::move(handler));
  engine.SubmitOperation(operation);
  engine.ActivateWithHandle(handle, 0, false);
  Tick();
  host->Clear();
  engine.ActivateResource(raw->resource_);
  EXPECT_TRUE(reports.SawHandledException("Tried to activate an already active resource"));
  EXPECT_THAT(Lines(), ElementsAre("res 2 3 op 1", "res 2 1 op 1"));
  EXPECT_EQ(operation->steps[0]->activeResources, 1);
  EXPECT_EQ(operation->steps[0]->pendingResources, 0);
  EXPECT_EQ(operation->state, TriggerState::Active);
  engine.ClearLayer(2);
  EXPECT_EQ(operation->state, TriggerState::Completed);
}

TEST_F(TriggerEngineTest, EmptyExtraSlotsGoAtTheNextUpdateTheMainSlotStays) {
  const TavUUID key = *uuid::ParseOptional("0f9a4a3e-3f57-4a43-9f73-0d1e8a0e9c11");
  const uint64_t handle = Submit({{kMediaStep, {.layer = 6, .key = key}}});
  EXPECT_EQ(engine.SlotCount(6), 2u);
  engine.CancelOperation(handle);
  Tick();  // the canceled operation is destroyed and releases its resource
  Tick();
  EXPECT_EQ(engine.SlotCount(6), 1u);
  EXPECT_EQ(engine.FindResource(6, uuid::Null(), nullptr), nullptr);
}

// With no current operation every pending resource of the layer goes: its step is canceled, and
// the operation, once activated, completes without telling the host it was active or completed.
TEST_F(TriggerEngineTest, ClearLayerCancelsPendingResourcesOfOtherOperations) {
  const uint64_t waiting = Submit({{kMediaStep, {.layer = 1}}});
  engine.ClearLayer(1);
  EXPECT_THAT(Lines(), ElementsAre("op 1 0", "res 1 0 op 1", "op 1 1", "res 1 4 op 1"));
  engine.ActivateWithHandle(waiting, 0, false);
  Tick();
  EXPECT_THAT(Lines(), ElementsAre("op 1 0", "res 1 0 op 1", "op 1 1", "res 1 4 op 1", "op 1 4"));
}

// A messages slot (layer 6) takes its companion on layer 13, of the same key, off the air with it;
// no other slot takes another layer's.
TEST_F(TriggerEngineTest, ClearingAMessagesSlotClearsItsCompanion) {
  const TavUUID key = *uuid::ParseOptional("5a0c6d1e-2222-4c22-8a33-444455556666");
  const struct {
    int32_t layer;
    std::vector<int32_t> cleared;
  } cases[] = {{6, {6, 13}}, {13, {13}}, {7, {7}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    TriggerEngine fresh{MakeActionHandler, [] {}, host, clock};
    fresh.Startup(loop);
    for (int32_t layer : {6, 7, 13, 14}) {
      const uint64_t handle = fresh.AcquireTriggerHandle();
      auto operation = fresh.CreateInternalOperation(handle, "show", 1, false, 0);
      fresh.AddHandlerStep(operation, 0, kMediaStep, std::make_unique<ScriptedHandler>(Script{.layer = layer, .key = key}));
      fresh.SubmitOperation(operation);
      fresh.ActivateWithHandle(handle, 0, false);
    }
    clock->Advance(TriggerEngine::kUpdatePeriod);
    fresh.Update();
    for (int32_t layer : {6, 7, 13, 14}) ASSERT_NE(fresh.FindResource(layer, key, nullptr), nullptr) << layer;
    host->Clear();
    fresh.ClearSlot(c.layer, key, false);
    EXPECT_EQ(ClearedLayers(), c.cleared);
  }
}

// The engine's own clears: which layers go for each set of fields.
TEST_F(TriggerEngineTest, ClearHandlerFieldsChooseTheLayers) {
  struct Case {
    const char* name;
    ClearActionHandler handler;
    std::vector<int32_t> cleared;
  };
  const TavUUID key = *uuid::ParseOptional("5a0c6d1e-1111-4c22-8a33-444455556666");
  const Case cases[] = {
      {"one layer", ClearActionHandler(3, false, uuid::Null(), 0, -1), {3}},
      {"everything global but the background", ClearActionHandler(1, true, uuid::Null(), 0, 1),
       {0, 2, 3, 4, 5, 6, 7, 8}},
      {"announcements", ClearActionHandler(17, true, uuid::Null(), 1, -1), {3, 4}},
      {"announcements but their media", ClearActionHandler(17, true, uuid::Null(), 1, 3), {4}},
      {"destination 2 counts as global", ClearActionHandler(17, true, uuid::Null(), 2, -1),
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"one slot", ClearActionHandler(2, false, key, 0, -1), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerEngine fresh{MakeActionHandler, [] {}, host, clock};
    fresh.Startup(loop);
    std::vector<uint64_t> handles;
    ShowEveryLayer(fresh);
    host->Clear();
    const uint64_t handle = fresh.AcquireTriggerHandle();
    auto clear = fresh.CreateInternalOperation(handle, "Clear", 1, false, 0);
    fresh.AddHandlerStep(clear, 0, bh::data::Action::ACTION_TYPE_CLEAR, std::make_unique<ClearActionHandler>(c.handler));
    fresh.SubmitOperation(clear);
    fresh.ActivateWithHandle(handle, 0, false);
    clock->Advance(TriggerEngine::kUpdatePeriod);
    fresh.Update();
    EXPECT_EQ(ClearedLayers(), c.cleared);
  }
}

// New display settings take off the air what they no longer show: every slot of a screen the
// workspace drops, a mask no screen of the new look uses and a screen's own announcement slide once
// its new look hides announcements. What the new look still shows stays, as does what is not the
// screens' own.
TEST_F(TriggerEngineTest, DisplaySettingsClearWhatTheNewLookNoLongerShows) {
  const auto id = [](const char* tail) { return *uuid::ParseOptional(std::string("4c000000-0000-4000-8000-") + tail); };
  const TavUUID kept = id("000000000001"), dropped = id("000000000002");
  const TavUUID keptMask = id("0000000000a1"), droppedMask = id("0000000000a2");
  test::Journal journal;
  auto renderer = std::make_shared<test::FakeRenderer>(journal);
  auto factory = std::make_shared<test::FakeRenderFactory>(journal);
  for (const TavUUID& screen : {kept, dropped}) factory->screens.push_back({.uuid = screen, .name = {}, .type = 1});
  engine.SetRenderFaces({renderer, factory, renderer});

  struct Look {
    TavUUID screen, mask;
    bool announcements;
  };
  const auto apply = [&](const std::vector<Look>& looks) {
    bh::data::TavimoWorkspace workspace;
    auto* live = workspace.mutable_live_audience_look();
    live->mutable_uuid()->set_string(uuid::NewString());
    for (const Look& look : looks) {
      auto* screen = workspace.add_tav_screens();
      *screen->mutable_uuid() = uuid::ToMessage(look.screen);
      screen->set_screen_type(bh::data::TavimoScreen::SCREEN_TYPE_AUDIENCE);
      auto* entry = live->add_screen_looks();
      *entry->mutable_tav_screen_uuid() = uuid::ToMessage(look.screen);
      *entry->mutable_mask_uuid() = uuid::ToMessage(look.mask);
      entry->set_presentation_foreground_enabled(true);
      entry->set_announcements_enabled(look.announcements);
    }
    const uint64_t handle = engine.AcquireTriggerHandle();
    auto operation = engine.CreateInternalOperation(handle, "Update Display Settings", 1, false, 0);
    engine.AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK,
                          std::make_unique<AudienceLookActionHandler>(std::move(workspace)));
    engine.SubmitOperation(operation);
    engine.ActivateWithHandle(handle, 0, false);
    Tick();
  };
  apply({{kept, keptMask, true}, {dropped, droppedMask, true}});

  struct Shown {
    int32_t layer;
    TavUUID key;
    bool stays;
  };
  const Shown shown[] = {
      {0, dropped, false}, {1, dropped, false}, {2, dropped, false},    {3, dropped, false},
      {4, dropped, false}, {9, dropped, false}, {10, dropped, false},   {14, dropped, false},
      {5, dropped, true},  {2, kept, true},     {4, kept, false},       {3, kept, true},
      {9, keptMask, true}, {9, droppedMask, false},
  };
  for (const Shown& entry : shown) {
    const uint64_t handle = engine.AcquireTriggerHandle();
    auto operation = engine.CreateInternalOperation(handle, "show", 1, false, 0);
    engine.AddHandlerStep(operation, 0, kMediaStep,
                          std::make_unique<ScriptedHandler>(Script{.layer = entry.layer, .key = entry.key}));
    engine.SubmitOperation(operation);
    engine.ActivateWithHandle(handle, 0, false);
  }
  Tick();
  for (const Shown& entry : shown) ASSERT_NE(engine.FindResource(entry.layer, entry.key, nullptr), nullptr);

  apply({{kept, keptMask, false}});
  for (const Shown& entry : shown) {
    SCOPED_TRACE(std::to_string(entry.layer) + " " + uuid::ToString(entry.key));
    EXPECT_EQ(engine.FindResource(entry.layer, entry.key, nullptr) != nullptr, entry.stays);
  }
}

// A stored clear group: the layers it names go once each, in ascending order, and the cue ids of
// the media layers it cleared are reset; the usage event says which layers went.
TEST_F(TriggerEngineTest, AClearGroupClearsTheLayersItNames) {
  using Target = bh::data::Action::ClearType;
  constexpr const char* kGroup = "6b0c6d1e-1111-4c22-8a33-444455556666";
  constexpr const char* kMediaCue = "6b0c6d1e-1111-4c22-8a33-4444555566aa";
  struct Case {
    const char* name;
    const char* id;        // the action's identification
    const char* groupName;
    std::vector<std::pair<Target::ClearTargetLayer, int32_t>> targets;  // layer target, destination
    bool created;
    std::vector<int32_t> cleared;
    const char* usage;  // video, media, slide, announcement, props, messages, audio
  };
  const Case cases[] = {
      {"everything global", kGroup, "", {{Target::CLEAR_TARGET_LAYER_ALL, 0}}, true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8}, "1111111"},
      {"announcements, audio, and a logo that is skipped", kGroup, "",
       {{Target::CLEAR_TARGET_LAYER_LOGO, 0}, {Target::CLEAR_TARGET_LAYER_AUDIO, 0},
        {Target::CLEAR_TARGET_LAYER_ALL, 1}},
       true, {3, 4, 7}, "0001001"},
      {"an ALL of another destination names nothing", kGroup, "", {{Target::CLEAR_TARGET_LAYER_ALL, 2}}, true, {},
       "0000000"},
      {"found by name", "6b0c6d1e-1111-4c22-8a33-000000000000", "Stage",
       {{Target::CLEAR_TARGET_LAYER_BACKGROUND, 0}, {Target::CLEAR_TARGET_LAYER_AUDIO_EFFECTS, 0}}, true, {1, 8},
       "0100000"},
      {"not found: nothing goes", "6b0c6d1e-1111-4c22-8a33-000000000000", "Other",
       {{Target::CLEAR_TARGET_LAYER_ALL, 0}}, true, {}, "0000000"},
      {"an identifier that does not parse", "not a uuid", "Stage", {{Target::CLEAR_TARGET_LAYER_ALL, 0}}, false, {},
       ""},
  };
  test::Journal journal;
  auto renderer = std::make_shared<test::FakeRenderer>(journal);
  auto factory = std::make_shared<test::FakeRenderFactory>(journal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerEngine fresh{MakeActionHandler, [] {}, host, clock};
    fresh.Startup(loop);
    fresh.SetRenderFaces({renderer, factory, renderer});
    std::vector<bh::analytics::Event> events;
    fresh.SetAnalyticsSink([&](const bh::analytics::Event& event) { events.push_back(event); });
    bh::data::ClearGroupsDocument_ClearGroup group;
    group.mutable_uuid()->set_string(kGroup);
    group.set_name("Stage");
    for (const auto& [layer, destination] : c.targets) {
      auto* target = group.add_layer_targets();
      target->set_target_layer(layer);
      target->set_content_destination(static_cast<bh::data::Action::ContentDestination>(destination));
    }
    factory->clearGroups = {group};
    ShowEveryLayer(fresh);
    RuntimeStateStore::Instance().active_media_item_uuid.Set(uuid::ToMessage(*uuid::ParseOptional(kMediaCue)));
    host->Clear();
    bh::data::Action action;
    action.set_type(bh::data::Action::ACTION_TYPE_CLEAR_GROUP);
    action.mutable_clear_group()->mutable_identification()->mutable_parameter_uuid()->set_string(c.id);
    action.mutable_clear_group()->mutable_identification()->set_parameter_name(c.groupName);
    const uint64_t handle = fresh.AcquireTriggerHandle();
    auto clear = fresh.CreateActionOperation(handle, action, {}, 0);
    EXPECT_EQ(clear->stepCount, c.created ? 1 : 0);
    fresh.SubmitOperation(clear);
    fresh.ActivateWithHandle(handle, 0, false);
    clock->Advance(TriggerEngine::kUpdatePeriod);
    fresh.Update();
    EXPECT_EQ(ClearedLayers(), c.cleared);
    const bool mediaCleared = std::find(c.cleared.begin(), c.cleared.end(), 1) != c.cleared.end();
    EXPECT_EQ(RuntimeStateStore::Instance().active_media_item_uuid.Get().string().empty(), mediaCleared);
    std::string usage;
    for (const auto& event : events) {
      if (!event.has_trigger_action_clear_group()) continue;
      const auto& e = event.trigger_action_clear_group();
      for (bool layer : {e.layer_video_input(), e.layer_media(), e.layer_slide(), e.layer_announcement(),
                         e.layer_props(), e.layer_messages(), e.layer_audio()})
        usage += layer ? '1' : '0';
    }
    EXPECT_EQ(usage, c.usage);
    if (c.created) {
      EXPECT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 2", std::chrono::seconds(0)));
    }
  }
}

// A clear action names one target layer; the sound effects are one (the host's clear of layer 8 comes
// as that action), the logo is none: that action makes no step, says why, and takes nothing off the air.
TEST_F(TriggerEngineTest, AClearActionClearsItsTargetLayerAndRefusesTheLogo) {
  using Target = bh::data::Action::ClearType;
  struct Case {
    Target::ClearTargetLayer target;
    std::vector<int32_t> cleared;  // empty: refused
  };
  const Case cases[] = {{Target::CLEAR_TARGET_LAYER_MESSAGES, {6}},
                        {Target::CLEAR_TARGET_LAYER_LOGO, {}},
                        {Target::CLEAR_TARGET_LAYER_AUDIO_EFFECTS, {8}}};
  test::Journal journal;
  auto renderer = std::make_shared<test::FakeRenderer>(journal);
  auto factory = std::make_shared<test::FakeRenderFactory>(journal);
  for (const Case& c : cases) {
    const std::string name = Target::ClearTargetLayer_Name(c.target);
    SCOPED_TRACE(name);
    TriggerEngine fresh{MakeActionHandler, [] {}, host, clock};
    fresh.Startup(loop);
    fresh.SetRenderFaces({renderer, factory, renderer});
    ShowEveryLayer(fresh);
    host->Clear();
    bh::data::Action action;
    action.set_type(bh::data::Action::ACTION_TYPE_CLEAR);
    action.mutable_clear()->set_target_layer(c.target);
    const uint64_t handle = fresh.AcquireTriggerHandle();
    auto clear = fresh.CreateActionOperation(handle, action, {}, 0);
    EXPECT_EQ(clear->stepCount, c.cleared.empty() ? 0 : 1);
    fresh.SubmitOperation(clear);
    fresh.ActivateWithHandle(handle, 0, false);
    clock->Advance(TriggerEngine::kUpdatePeriod);
    fresh.Update();
    EXPECT_EQ(ClearedLayers(), c.cleared);
    EXPECT_EQ(log.Contains("Unhandled layer type '" + name + "' in clear action."), c.cleared.empty());
  }
}

// A clear group from the timeline leaves the timeline that triggered it playing.
TEST_F(TriggerEngineTest, AClearGroupFromTheTimelineSparesItsOwnDestination) {
  struct Case {
    bool fromTimeline;
    int32_t destination;
    std::set<int32_t> paused;
  };
  const Case cases[] = {{false, 1, {0, 1}}, {true, 1, {0}}, {true, 0, {1}}};
  test::Journal journal;
  auto factory = std::make_shared<test::FakeRenderFactory>(journal);
  engine.SetRenderFaces({{}, factory, {}});
  bh::data::ClearGroupsDocument_ClearGroup group;
  group.set_name("Timeline");
  group.add_timeline_targets(bh::data::Action::CONTENT_DESTINATION_GLOBAL);
  group.add_timeline_targets(bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS);
  group.add_timeline_targets(static_cast<bh::data::Action::ContentDestination>(2));
  factory->clearGroups = {group};
  for (const Case& c : cases) {
    auto operation = std::make_shared<TriggerOperation>();
    operation->options.set_from_timeline(c.fromTimeline);
    operation->options.set_content_destination(static_cast<bh::data::Action::ContentDestination>(c.destination));
    bh::data::Action action;
    action.mutable_clear_group()->mutable_identification()->mutable_parameter_uuid()->set_string(
        "6b0c6d1e-1111-4c22-8a33-000000000001");
    action.mutable_clear_group()->mutable_identification()->set_parameter_name("Timeline");
    ClearGroupActionHandler handler;
    ActionContext context{engine, operation, std::make_shared<TriggerStep>(), &action, nullptr};
    ASSERT_TRUE(handler.Create(context));
    EXPECT_EQ(handler.Destinations(), c.paused);
  }
}

// Timed events: each is done once, its function runs later on the loop, never inline; the owning
// operation counts what is posted and is kept until it has run; completion cancels what waits.
TEST_F(TriggerEngineTest, TimedEventsFireOrCancelOnceAndKeepTheirOperationUntilRun) {
  auto held = std::make_shared<test::HeldEventLoop>();
  TriggerEngine fresh{MakeActionHandler, [] {}, host, clock};
  fresh.Startup(held);
  const uint64_t handle = fresh.AcquireTriggerHandle();
  auto operation = fresh.CreateInternalOperation(handle, "timed", 1, false, 0);
  fresh.AddHandlerStep(operation, 0, kMediaStep, std::make_unique<ScriptedHandler>(Script{.layer = 1}));
  fresh.SubmitOperation(operation);
  fresh.ActivateWithHandle(handle, 0, false);
  clock->Advance(TriggerEngine::kUpdatePeriod);
  fresh.Update();
  ASSERT_EQ(operation->state, TriggerState::Active);

  std::vector<std::string> ran;
  auto soon = fresh.AfterCurrentTime(operation, 0.5, [&] { ran.push_back("soon"); });
  auto later = fresh.AfterCurrentTime(operation, 2.0, [&] { ran.push_back("later"); });
  auto canceled = fresh.AfterCurrentTime(operation, 0.1, [&] { ran.push_back("canceled"); });
  EXPECT_EQ(std::distance(operation->timedEvents.begin(), operation->timedEvents.end()), 3);
  fresh.CancelTimedEvent(canceled);
  fresh.FireTimedEvent(canceled);  // already done: nothing more is posted
  fresh.CancelTimedEvent(canceled);
  EXPECT_EQ(held->posted.size(), 1u);
  EXPECT_EQ(operation->postedEventFunctions, 1);
  EXPECT_EQ(held->RunPosted(), 1u);
  EXPECT_EQ(operation->postedEventFunctions, 0);

  // Its time not yet come, then past it: the update fires it once.
  for (const int64_t step : {TriggerEngine::kUpdatePeriod * 20, TriggerEngine::kUpdatePeriod * 12}) {
    clock->Advance(step);
    fresh.Update();
  }
  EXPECT_TRUE(ran.empty()) << "fired inline";
  EXPECT_EQ(held->RunPosted(), 1u);
  EXPECT_THAT(ran, ElementsAre("soon"));
  EXPECT_TRUE(soon->done);
  EXPECT_EQ(std::distance(operation->timedEvents.begin(), operation->timedEvents.end()), 1);

  // Completing the operation cancels what still waits; the operation stays until that has run.
  fresh.ClearLayer(1);
  ASSERT_EQ(operation->state, TriggerState::Completed);
  EXPECT_TRUE(later->done);
  EXPECT_EQ(operation->postedEventFunctions, 1);
  const std::weak_ptr<TriggerOperation> gone = operation;
  operation.reset();
  fresh.Update();
  EXPECT_FALSE(gone.expired()) << "destroyed with a posted function pending";
  held->RunPosted();
  fresh.Update();
  EXPECT_TRUE(gone.expired());
  clock->Advance(TriggerEngine::kUpdatePeriod * 200);
  fresh.Update();
  held->RunPosted();
  EXPECT_THAT(ran, ElementsAre("soon"));
}

// Whether an operation's first clear takes the presentation slides, whatever else it holds.
TEST_F(TriggerEngineTest, AnOperationClearsSlidesByItsFirstClear) {
  struct Clear {
    int32_t layer;
    bool all;
  };
  struct Case {
    const char* name;
    std::vector<std::optional<Clear>> steps;  // nullopt: a step that is no clear
    bool clears;
  };
  const Case cases[] = {
      {"a clear of the slide layer", {Clear{2, false}}, true},
      {"a clear of every layer", {Clear{ClearActionHandler::kNoLayer, true}}, true},
      {"a clear of another layer", {Clear{3, false}}, false},
      {"another step before the clear", {std::nullopt, Clear{2, false}}, true},
      {"the first clear decides", {Clear{3, false}, Clear{2, false}}, false},
      {"no clear at all", {std::nullopt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto operation = engine.CreateInternalOperation(engine.AcquireTriggerHandle(), c.name,
                                                    static_cast<int32_t>(c.steps.size()), false, 0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const auto& clear = c.steps[i];
      if (clear)
        engine.AddHandlerStep(operation, static_cast<int32_t>(i), bh::data::Action::ACTION_TYPE_CLEAR,
                              std::make_unique<ClearActionHandler>(clear->layer, clear->all, TavUUID{}, 0, -1));
      else
        engine.AddHandlerStep(operation, static_cast<int32_t>(i), kMediaStep, std::make_unique<ScriptedHandler>(Script{}));
    }
    const ActionContext context{engine, operation, operation->steps.front()};
    EXPECT_EQ(triggering::OperationClearsSlides(context), c.clears);
  }
}

// A look action that replaces pending display settings takes their workspace and the screens they
// drop; a handler that has its own workspace, or an older handler of another kind, takes nothing.
TEST(AudienceLookTakeOver, TakesOnlyAWorkspaceItLacks) {
  struct Case {
    const char* name;
    bool olderIsLook, olderOwns, newerOwns;
    bool newerOwnsAfter, olderOwnsAfter;
  };
  const Case cases[] = {
      {"settings replaced by a look action", true, true, false, true, false},
      {"settings replaced by settings", true, true, true, true, true},
      {"a look action replaced by a look action", true, false, false, false, false},
      {"another kind of handler", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make = [](bool owns) {
      return owns ? std::make_unique<AudienceLookActionHandler>(bh::data::TavimoWorkspace())
                  : std::make_unique<AudienceLookActionHandler>();
    };
    auto newer = make(c.newerOwns);
    std::unique_ptr<ActionHandler> older;
    if (c.olderIsLook)
      older = make(c.olderOwns);
    else
      older = std::make_unique<ClearActionHandler>();
    newer->TakeOverFrom(*older);
    EXPECT_EQ(newer->OwnsWorkspace(), c.newerOwnsAfter);
    if (c.olderIsLook) {
      EXPECT_EQ(static_cast<AudienceLookActionHandler&>(*older).OwnsWorkspace(), c.olderOwnsAfter);
    }
  }
}

TEST_F(TriggerEngineTest, DumpOfAFixtureEngineMatchesTheGoldenText) {
  const uint64_t active = Submit({{kMediaStep, {.layer = 2}}, {kSlideStep, {}}}, "Song, verse 1");
  engine.ActivateWithHandle(active, 0, false);
  Tick();
  Submit({{bh::data::Action::ACTION_TYPE_CLEAR, {.layer = 1}}}, "Waiting");
  Tick();
  EXPECT_EQ(engine.DumpState(),
            "$-- TriggerEngine panic - dumping internal state --$\n"
            "----------------------------------------------------\n"
            "Operation table: 2 live operations\n"
            "  Operation 0: [Active] (1) \"Song, verse 1\"\n"
            "    Step 0: ACTION_TYPE_MEDIA [Active]\n"
            "      Resource 0: Media [Activated]\n"
            "    Step 1: ACTION_TYPE_PRESENTATION_SLIDE [Completed]\n"
            "  Operation 1: [Ready] (2) \"Waiting\"\n"
            "    Step 0: ACTION_TYPE_CLEAR [Ready]\n"
            "      Resource 0: Media [Prerolling]\n");
  EXPECT_TRUE(log.Contains("$-- TriggerEngine panic - dumping internal state --$"));
}

TEST_F(TriggerEngineTest, ShutdownDrainsEveryOperationThenFulfilsItsFuture) {
  const uint64_t shown = Submit({{kMediaStep, {.layer = 2}}});
  engine.ActivateWithHandle(shown, 0, false);
  Tick();
  Submit({{kMediaStep, {.layer = 1}}});
  std::future<int> drained = engine.Shutdown();
  Tick();
  Tick();
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(drained.get(), 1);
  EXPECT_EQ(engine.OperationCount(), 0u);
}

// A handler whose activation waits, as a media player not yet ready does: its resource stays pending
// behind a delayed activation that never comes.
class DelayedActivationHandler final : public ActionHandler {
 public:
  explicit DelayedActivationHandler(int32_t layer) : layer_(layer) {}
  bool Create(ActionContext&) override { return true; }
  void Resolve(ActionContext&) override {}
  void Preroll(ActionContext& c) override {
    resource_ = c.engine.AddResource(c.step, std::make_shared<FakeResource>(layer_, uuid::Null(), c.operation->context));
    c.engine.AddPendingResource(resource_);
  }
  void Execute(ActionContext& c) override {
    c.engine.AddDelayedActivation({resource_, [] { return false; }, [this] { ++cancelled; }});
  }
  int cancelled = 0;

 private:
  int32_t layer_;
  std::shared_ptr<TriggerableResource> resource_;
};

// A clear takes the active operation's resource while its activation still waits: the step has
// nothing left pending nor on air and completes, so the operation ends and a drain can finish.
TEST_F(TriggerEngineTest, AClearOfAWaitingActivationCompletesItsStep) {
  const uint64_t handle = engine.AcquireTriggerHandle();
  auto operation = engine.CreateInternalOperation(handle, "waits", 1, false, 0);
  auto handler = std::make_unique<DelayedActivationHandler>(1);
  DelayedActivationHandler* waiting = handler.get();
  engine.AddHandlerStep(operation, 0, kMediaStep, std::move(handler));
  engine.SubmitOperation(operation);
  engine.ActivateWithHandle(handle, 0, false);
  Tick();
  ASSERT_EQ(operation->state, TriggerState::Active);
  engine.ClearLayer(1);
  EXPECT_EQ(waiting->cancelled, 1);
  EXPECT_EQ(operation->steps[0]->state, TriggerState::Completed);
  EXPECT_EQ(operation->state, TriggerState::Completed);
  Tick();
  EXPECT_EQ(engine.OperationCount(), 0u);
}

// A handler whose preroll puts its resource in the main slot of the layer and keeps a worker's job open
// until the test opens the gate, as a slide's preroll does while it draws.
class GatedPrerollHandler final : public ActionHandler {
 public:
  GatedPrerollHandler(int32_t layer, std::shared_future<void> gate) : layer_(layer), gate_(std::move(gate)) {}
  bool Create(ActionContext&) override { return true; }
  void Resolve(ActionContext&) override {}
  void Preroll(ActionContext& c) override {
    resource_ = c.engine.AddResource(c.step, std::make_shared<FakeResource>(layer_, uuid::Null(), c.operation->context));
    c.engine.AddPendingResource(resource_);
    c.engine.QueueStepJob(c.step, [gate = gate_] {
      gate.wait();
      return true;
    });
  }
  // As the action handlers do: through the resource's handle.
  void Execute(ActionContext& c) override {
    if (auto resource = c.engine.ResolveHandle(HandleValue(resource_->Handle())))
      c.engine.ActivateResource(resource);
  }

 private:
  int32_t layer_;
  std::shared_future<void> gate_;
  std::shared_ptr<TriggerableResource> resource_;
};

// The engine on a running loop of its own, so that preroll jobs run on its worker and come back to it.
class TriggerEngineOnItsLoopTest : public ::testing::Test {
 protected:
  TriggerEngineOnItsLoopTest() {
    loop->Start(1);
    loop->WaitEvent([this] { engine.Startup(loop); });
  }
  ~TriggerEngineOnItsLoopTest() override { loop->Stop(); }

  uint64_t Submit(std::unique_ptr<ActionHandler> handler) {
    return loop->WaitEvent([&] {
      const uint64_t handle = engine.AcquireTriggerHandle();
      auto operation = engine.CreateInternalOperation(handle, "op", 1, false, 0);
      engine.AddHandlerStep(operation, 0, kMediaStep, std::move(handler));
      engine.SubmitOperation(operation);
      return handle;
    });
  }
  // Moves the loop's clock an update at a time until the host hears the line (bounded).
  bool UpdateUntil(const std::string& line) {
    for (int i = 0; i < 2000; ++i) {
      if (host->WaitFor(line, std::chrono::seconds(0))) return true;
      clock->Advance(TriggerEngine::kUpdatePeriod);
      loop->WaitEvent([] {});
    }
    return host->WaitFor(line, std::chrono::seconds(0));
  }

  test::ReportRecorder reports;
  test::LogRecorder log;
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<event_loop::EventLoop> loop = std::make_shared<event_loop::EventLoop>(clock);
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerEngine engine{MakeActionHandler, [] {}, host, clock};
};

// A second preroll takes the slot's pending side while the first's preroll job still runs: the first's
// resource is let go then (the host hears it released); its step still becomes ready once its job ends,
// but its activation puts nothing on air, since the handle of a released resource names nothing, and
// the second stays on air untouched. The first completes with nothing left and the shut-down's drain
// ends. The released resource went on air, took the slot from the second and its step's counts
// went wrong.
TEST_F(TriggerEngineOnItsLoopTest, APrerollWhoseSlotIsTakenWhileItsJobRunsPutsNothingOnAirAndTheDrainEnds) {
  std::promise<void> open;
  const uint64_t first = Submit(std::make_unique<GatedPrerollHandler>(1, open.get_future().share()));
  const uint64_t second = Submit(std::make_unique<ScriptedHandler>(Script{.layer = 1}));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  EXPECT_TRUE(host->WaitFor("res 1 4 op 1", std::chrono::seconds(0)));
  open.set_value();
  ASSERT_TRUE(host->WaitFor("op 1 1"));
  loop->WaitEvent([&] { engine.ActivateWithHandle(second, 0, false); });
  ASSERT_TRUE(UpdateUntil("op 2 2"));
  const auto onAir = loop->WaitEvent([&] { return engine.FindResource(1, uuid::Null(), nullptr); });
  ASSERT_NE(onAir, nullptr);
  loop->WaitEvent([&] { engine.ActivateWithHandle(first, 0, false); });
  ASSERT_TRUE(UpdateUntil("op 1 3"));
  EXPECT_THAT(host->LinesOf(first), ::testing::Not(::testing::Contains("res 1 1 op 1")));
  EXPECT_THAT(host->LinesOf(second), ::testing::Not(::testing::Contains("res 1 3 op 2")));
  EXPECT_EQ(loop->WaitEvent([&] { return engine.FindResource(1, uuid::Null(), nullptr); }), onAir);
  EXPECT_FALSE(reports.SawHandledException("Tried to activate non-pending resource"));

  std::future<int> drained = loop->WaitEvent([&] { return engine.Shutdown(); });
  for (int i = 0; i < 2000 && drained.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++i)
    clock->Advance(TriggerEngine::kUpdatePeriod);
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(loop->WaitEvent([&] { return engine.OperationCount(); }), 0u);
}

}  // namespace
}  // namespace tav
