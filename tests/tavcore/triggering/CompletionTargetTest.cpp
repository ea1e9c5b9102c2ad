// Completion targets on an engine driven by hand: when the host is asked for the following cue
// (trigger transfer 8) and when its operation is submitted, for cues after a time, after an image
// or a video (fake media), with too little left, prepared late, taken off the air first, and when
// the host's cue does not parse; and a slide whose builds run first, through the controller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cue.pb.h"
#include "tavCore.pb.h"
#include "tavcore/support/HeldEventLoop.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/actions/HandlerCatalogue.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {
namespace {

using triggering::resources::ResourceKind;

constexpr int32_t kMediaType = bh::data::Action::ACTION_TYPE_MEDIA;
constexpr int32_t kSlideType = bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE;

ResourceHostRecord Record(int32_t layer, const ClientContext& owner) {
  ResourceHostRecord record;
  record.layer = layer;
  record.owner = owner;
  return record;
}

// Media whose playback the test moves.
class FakeMedia final : public TriggerableResource, public triggering::ICompletionMedia {
 public:
  FakeMedia(const ClientContext& owner, bool transportable, double duration)
      : TriggerableResource(ResourceKind::Media, Record(1, owner)), transportable_(transportable), duration_(duration) {}
  bool IsTransportable() const override { return transportable_; }
  bool IsFinished() const override { return finished; }
  double Duration() const override { return duration_; }
  double PlaybackTime() const override { return playback; }
  bool IsForeground() const override { return foreground; }
  double StartOffset() const override { return 0; }
  double playback = 0;
  bool finished = false;
  bool foreground = true;

 private:
  bool transportable_;
  double duration_;
};

class PlainResource final : public TriggerableResource {
 public:
  PlainResource(ResourceKind kind, int32_t layer, const ClientContext& owner)
      : TriggerableResource(kind, Record(layer, owner)) {}
};

// Puts the resource the test made on air.
class ShowHandler final : public ActionHandler {
 public:
  explicit ShowHandler(std::function<std::shared_ptr<TriggerableResource>(const ClientContext&)> make)
      : make_(std::move(make)) {}
  bool Create(ActionContext&) override { return true; }
  void Preroll(ActionContext& c) override {
    resource = c.engine.AddResource(c.step, make_(c.operation->context));
    c.engine.AddPendingResource(resource);
  }
  void Execute(ActionContext& c) override { c.engine.ActivateResource(resource); }
  std::shared_ptr<TriggerableResource> resource;

 private:
  std::function<std::shared_ptr<TriggerableResource>(const ClientContext&)> make_;
};

class CompletionTargets : public ::testing::Test {
 protected:
  CompletionTargets() {
    engine.Startup(loop);
    host->transfer = [this](const ClientContext& context, void* record) {
      auto* transfer = static_cast<triggering::CompletionTargetTransfer*>(record);
      if (transfer->operation != 8) return;
      requests.push_back({Now(), context.triggerHandle, transfer->handle});
      std::string bytes = cueBytes;
      if (bytes.empty()) {
        bh::data::TriggerCue cue;
        cue.mutable_cue()->set_name("follower");
        auto* action = cue.mutable_cue()->add_actions();
        action->set_type(bh::data::Action::ACTION_TYPE_CLEAR);
        action->mutable_clear()->set_target_layer(bh::data::Action::ClearType::CLEAR_TARGET_LAYER_MESSAGES);
        bytes = cue.SerializeAsString();
      }
      transfer->cue = std::malloc(bytes.size());
      std::memcpy(transfer->cue, bytes.data(), bytes.size());
      transfer->cueSize = static_cast<int32_t>(bytes.size());
      transfer->clientValue = 42;
    };
  }

  double Now() const { return static_cast<double>(clock->Now()) / 1e9; }

  // A cue's operation with one step showing what make gives, on air at once; its completion as given.
  std::shared_ptr<TriggerOperation> OnAir(int32_t type, int32_t action, double time, double hold,
                                          std::function<std::shared_ptr<TriggerableResource>(const ClientContext&)> make) {
    const uint64_t handle = engine.AcquireTriggerHandle();
    auto operation = engine.CreateInternalOperation(handle, "cue", 1, false, 0);
    auto handler = std::make_unique<ShowHandler>(std::move(make));
    shown = handler.get();
    engine.AddHandlerStep(operation, 0, type, std::move(handler));
    operation->steps[0]->holdTime = hold;
    operation->completionTargetType = bh::data::Cue::COMPLETION_TARGET_TYPE_NEXT;
    operation->completionActionType = action;
    operation->completionTime = time;
    engine.SubmitOperation(operation);
    engine.ActivateWithHandle(handle, 0, false);
    Tick();
    EXPECT_EQ(operation->state, TriggerState::Active);
    activeAt = Now();
    return operation;
  }
  void Tick() {
    clock->Advance(TriggerEngine::kUpdatePeriod);
    engine.Update();
    loop->RunPosted();
  }
  // Ticks until the host was asked and the target submitted, or `seconds` passed; returns both times
  // from activation.
  std::pair<std::optional<double>, std::optional<double>> Follow(double seconds, const std::function<void()>& each = {}) {
    std::optional<double> asked;
    std::optional<double> submitted;
    const double until = Now() + seconds;
    while (Now() < until && !submitted) {
      if (each) each();
      Tick();
      if (!asked && !requests.empty()) asked = Now() - activeAt;
      if (asked && !submitted && engine.FindOperationById(requests.back().target)) submitted = Now() - activeAt;
    }
    return {asked, submitted};
  }

  struct Request {
    double at;
    uint64_t from;
    uint64_t target;
  };
  test::ReportRecorder reports;
  test::LogRecorder log;
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<test::HeldEventLoop> loop = std::make_shared<test::HeldEventLoop>();
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerEngine engine{MakeActionHandler, [] {}, host, clock};
  std::vector<Request> requests;
  std::string cueBytes;
  ShowHandler* shown = nullptr;
  double activeAt = 0;
};

constexpr int32_t kLast = bh::data::Cue::COMPLETION_ACTION_TYPE_LAST;
constexpr int32_t kAfterTime = bh::data::Cue::COMPLETION_ACTION_TYPE_AFTER_TIME;
constexpr double kTick = 0.016;

TEST_F(CompletionTargets, AfterATimeWithoutMedia) {
  struct Case {
    double time;
    double asked;
    double submitted;
  };
  for (const Case c : {Case{3.0, 2.0, 3.0}, Case{0.5, 0.0, 0.5}}) {
    SCOPED_TRACE(c.time);
    requests.clear();
    auto operation = OnAir(kSlideType, kAfterTime, c.time, 0, [](const ClientContext& owner) {
      return std::make_shared<PlainResource>(ResourceKind::Slide, 3, owner);
    });
    const auto [asked, submitted] = Follow(5);
    ASSERT_TRUE(asked && submitted);
    EXPECT_NEAR(*asked, c.asked, kTick + 1e-9);
    EXPECT_NEAR(*submitted, c.submitted, kTick + 1e-9);
    EXPECT_EQ(requests[0].from, operation->Handle());
    EXPECT_GT(requests[0].target, operation->Handle()) << "a new handle";
    auto target = engine.FindOperationById(requests[0].target);
    EXPECT_EQ(target->context.clientData, 42u);
    EXPECT_EQ(target->name, "follower");
    EXPECT_NEAR(target->assignedTriggerTime, activeAt + c.time, 1e-9) << "kept: the due time";
  }
}

TEST_F(CompletionTargets, AfterTheLastActionOfAnImageOrAVideo) {
  // An image held 5 s: asked past 4 s after its assigned time, submitted past 5 s.
  OnAir(kMediaType, kLast, 0, 5, [](const ClientContext& owner) {
    return std::make_shared<FakeMedia>(owner, false, 0);
  });
  auto [asked, submitted] = Follow(7);
  ASSERT_TRUE(asked && submitted);
  EXPECT_NEAR(*asked, 4.0, 2 * kTick);
  EXPECT_NEAR(*submitted, 5.0, 2 * kTick);

  // A video of 10 s: asked when it has played 9 s, submitted when it has played 10 s.
  requests.clear();
  std::shared_ptr<FakeMedia> video;
  OnAir(kMediaType, kLast, 0, 0, [&](const ClientContext& owner) {
    video = std::make_shared<FakeMedia>(owner, true, 10);
    return video;
  });
  const double start = Now();
  std::tie(asked, submitted) = Follow(12, [&] { video->playback = Now() - start; });
  ASSERT_TRUE(asked && submitted);
  EXPECT_NEAR(*asked, 9.0, 2 * kTick);
  EXPECT_NEAR(*submitted, 10.0, 2 * kTick);
}

TEST_F(CompletionTargets, LessThanHalfASecondLeftWaitsHalfASecond) {
  OnAir(kMediaType, kLast, 0, 0, [](const ClientContext& owner) {
    return std::make_shared<FakeMedia>(owner, true, 0.3);
  });
  const auto [asked, submitted] = Follow(2);
  ASSERT_TRUE(asked && submitted);
  EXPECT_NEAR(*asked, kTick, 1e-9) << "at the next update";
  EXPECT_NEAR(*submitted, *asked + 0.5, kTick + 1e-9);
}

TEST_F(CompletionTargets, PreparedLateGoesAtOnce) {
  OnAir(kSlideType, kAfterTime, 0, 0, [](const ClientContext& owner) {
    return std::make_shared<PlainResource>(ResourceKind::Slide, 3, owner);
  });
  const auto [asked, submitted] = Follow(1);
  ASSERT_TRUE(asked && submitted);
  EXPECT_DOUBLE_EQ(*asked, *submitted);
  auto target = engine.FindOperationById(requests[0].target);
  EXPECT_DOUBLE_EQ(target->assignedTriggerTime, target->creationTime);
}

TEST_F(CompletionTargets, ASlideTakenOffTheAirTakesItsUnsubmittedTarget) {
  auto operation = OnAir(kSlideType, kAfterTime, 3, 0, [](const ClientContext& owner) {
    return std::make_shared<PlainResource>(ResourceKind::Slide, 2, owner);
  });
  const auto [asked, submitted] = Follow(2.5);
  ASSERT_TRUE(asked);
  ASSERT_FALSE(submitted);
  engine.ClearLayer(2);
  Tick();
  EXPECT_TRUE(operation->timedEvents.empty());
  EXPECT_EQ(operation->postedEventFunctions, 0);
  for (int i = 0; i < 100; ++i) Tick();
  EXPECT_EQ(engine.FindOperationById(requests[0].target), nullptr) << "never submitted";
}

// A slide going pending on the layer ends the auto-advance of the slide on air there; the slides a
// stage layout or a look brings do not.
TEST_F(CompletionTargets, ANewTriggerOnTheLayerEndsTheAutoAdvanceOfWhatPlaysThere) {
  struct Case {
    const char* name;
    int32_t type;
    bool follows;
  };
  const Case cases[] = {{"a slide", kSlideType, false},
                        {"a stage layout", bh::data::Action::ACTION_TYPE_STAGE_LAYOUT, true},
                        {"a look", bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK, true}};
  const auto slide = [](const ClientContext& owner) {
    return std::make_shared<PlainResource>(ResourceKind::Slide, 2, owner);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    OnAir(kSlideType, kAfterTime, 3, 0, slide);
    ASSERT_FALSE(Follow(1).first) << "not asked yet";
    auto next = engine.CreateInternalOperation(engine.AcquireTriggerHandle(), "next", 1, false, 0);
    engine.AddHandlerStep(next, 0, c.type, std::make_unique<ShowHandler>(slide));
    engine.SubmitOperation(next);
    ASSERT_EQ(next->state, TriggerState::Ready) << "its slide waits in the layer";
    EXPECT_EQ(Follow(4).first.has_value(), c.follows);
    engine.CancelOperation(next);
    engine.ClearLayer(2);
    for (int i = 0; i < 10; ++i) Tick();
  }
}

TEST_F(CompletionTargets, NothingFollowsWithoutATargetOrAReadableCue) {
  auto quiet = [&] {
    const uint64_t handle = engine.AcquireTriggerHandle();
    auto operation = engine.CreateInternalOperation(handle, "cue", 1, false, 0);
    engine.AddHandlerStep(operation, 0, kSlideType, std::make_unique<ShowHandler>([](const ClientContext& owner) {
      return std::make_shared<PlainResource>(ResourceKind::Slide, 3, owner);
    }));
    operation->completionActionType = kAfterTime;
    engine.SubmitOperation(operation);
    engine.ActivateWithHandle(handle, 0, false);
    return operation;
  }();
  Tick();
  EXPECT_TRUE(quiet->timedEvents.empty()) << "target none schedules nothing";
  requests.clear();
  cueBytes = std::string("\xff\xff\xff", 3);
  OnAir(kSlideType, kAfterTime, 0.5, 0, [](const ClientContext& owner) {
    return std::make_shared<PlainResource>(ResourceKind::Slide, 3, owner);
  });
  const size_t operations = engine.OperationCount();
  Follow(1);
  EXPECT_FALSE(requests.empty());
  EXPECT_TRUE(log.Contains("Couldn't parse completion target cue."));
  EXPECT_EQ(engine.OperationCount(), operations);
}


// A slide of three builds completing after a time, through the controller and a real slide action on
// the fake renderer: each build waits the completion time plus the step's own duration from the one
// before; only after the last is the host asked, one second before the follower is due.
class SlideBuildsBeforeTheTarget : public test::TriggerFixture {
 protected:
  struct Asked {
    double at;
    uint64_t target;
  };
  double Now() const { return static_cast<double>(clock->Now()) / 1e9; }
  std::vector<Asked> Requests() {
    std::lock_guard lock(mutex);
    return asked;
  }
  std::mutex mutex;
  std::vector<Asked> asked;
};

TEST_F(SlideBuildsBeforeTheTarget, BuildsThenTheFollower) {
  constexpr double kCompletion = 2.0;
  factory->buildCount = 3;
  factory->buildSteps = {1.0, 0.5, 0.25};
  host->transfer = [this](const ClientContext&, void* record) {
    auto* transfer = static_cast<triggering::CompletionTargetTransfer*>(record);
    if (transfer->operation != 8) return;
    {
      std::lock_guard lock(mutex);
      asked.push_back({Now(), transfer->handle});
    }
    bh::data::TriggerCue cue;
    cue.mutable_cue()->set_name("follower");
    auto* action = cue.mutable_cue()->add_actions();
    action->set_type(bh::data::Action::ACTION_TYPE_CLEAR);
    action->mutable_clear()->set_target_layer(bh::data::Action::ClearType::CLEAR_TARGET_LAYER_MESSAGES);
    const std::string bytes = cue.SerializeAsString();
    transfer->cue = std::malloc(bytes.size());
    std::memcpy(transfer->cue, bytes.data(), bytes.size());
    transfer->cueSize = static_cast<int32_t>(bytes.size());
  };
  Start();
  triggering::PrerollCue request;
  request.handle = controller.AcquireTriggerHandle();
  request.cue.mutable_uuid()->set_string("5a5a5a5a-0000-4000-8000-0000000000b0");
  request.cue.set_completion_target_type(bh::data::Cue::COMPLETION_TARGET_TYPE_NEXT);
  request.cue.set_completion_action_type(bh::data::Cue::COMPLETION_ACTION_TYPE_AFTER_TIME);
  request.cue.set_completion_time(kCompletion);
  auto* action = request.cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  action->mutable_slide()->mutable_presentation()->mutable_base_slide()->mutable_uuid()->set_string(
      "5a5a5a5a-0000-4000-8000-0000000000b1");
  Run(std::move(request));
  const double active = Now();

  // Seconds from activation of each event, as the ticks meet them.
  std::optional<double> build1, build2, requested, submitted;
  size_t buildsAtRequest = 0;
  while (Now() - active < 12 && !submitted) {
    Tick(0.016);
    const double t = Now() - active;
    if (!build1 && journal.Count("build 1") > 0) build1 = t;
    if (!build2 && journal.Count("build 2") > 0) build2 = t;
    const auto requests = Requests();
    if (!requested && !requests.empty()) {
      requested = t;
      buildsAtRequest = journal.Count("build ");
    }
    if (requested && controller.Loop()->WaitEvent([&] {
          return controller.Engine()->FindOperationById(requests.front().target) != nullptr;
        }))
      submitted = t;
  }
  ASSERT_TRUE(build1 && build2 && requested && submitted);
  EXPECT_EQ(journal.Count("build "), 2u) << "no build past the last";
  EXPECT_EQ(buildsAtRequest, 2u) << "the host is asked after the last build";
  EXPECT_EQ(Requests().size(), 1u);
  // Each wait is met by the first tick at or past it.
  const auto within = [](double measured, double expected) {
    EXPECT_GE(measured, expected - 1e-6);
    EXPECT_LE(measured, expected + 0.016 + 1e-6);
  };
  within(*build1, kCompletion + 1.0);
  within(*build2 - *build1, kCompletion + 0.5);
  within(*requested - *build2, kCompletion + 0.25 - 1.0);
  within(*submitted - *build2, kCompletion + 0.25);
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav
