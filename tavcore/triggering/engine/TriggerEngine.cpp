#include "tavcore/triggering/engine/TriggerEngine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "platform/clock/Clock.h"
#include "analyticsEvent.pb.h"
#include "cue.pb.h"
#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "macros.pb.h"
#include "propDocument.pb.h"
#include "timedPlayback.pb.h"
#include "tavcore/analytics/AnalyticRecord.h"
#include "tavcore/rendering/LayerKinds.h"
#include "tavcore/runtime/FunctionTimer.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/triggering/engine/AudienceLookResource.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/DocumentLookups.h"
#include "tavcore/triggering/engine/ExecuteContext.h"
#include "tavcore/triggering/engine/PropResource.h"
#include "tavcore/triggering/engine/RemoteStageSlideData.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/engine/SequenceTriggering.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TestPatternResource.h"
#include "tavcore/triggering/engine/TimerResource.h"
#include "tavcore/triggering/engine/MediaResource.h"
#include "tavcore/network/IRemoteStage.h"
#include "tavcore/rendering/MediaRecords.h"

namespace tav {
namespace {

constexpr char kWrongThread[] = "Attempted to call an event loop function from the wrong thread.";
constexpr char kUnexpectedTransition[] = "Unexpected trigger state transition.";
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr int32_t kSlideAction = bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE;
// One period: an update that takes longer holds up the next ones.
constexpr std::chrono::milliseconds kUpdateThreshold{16};

bool CarriesAutoAdvance(int32_t layer) {
  return layer == 1 || layer == 2 || layer == 3 || layer == 4 || layer == 7;
}

const char* ActionTypeName(int32_t type) {
  const std::string& name = bh::data::Action::ActionType_Name(static_cast<bh::data::Action::ActionType>(type));
  return name.c_str();
}

const char* ResourceStateName(int32_t state) {
  switch (state) {
    case PREROLLING: return "Prerolling";
    case ACTIVATED: return "Activated";
    case DEACTIVATED: return "Deactivated";
    case RELEASED: return "Released";
    default: return "";
  }
}

double SteadySeconds(const event_loop::LoopClock& clock) { return static_cast<double>(clock.Now()) / 1e9; }

int64_t SystemTicks() { return tavplatform::clock::WallTicks(); }

uint32_t OperationIdOf(const TriggerableResource& resource) {
  return static_cast<uint32_t>(resource.GetHostRecord()->owner.triggerHandle);
}

// The steps by their handlers' execution order; equal orders keep their places.
std::vector<std::shared_ptr<TriggerStep>> ExecutionOrder(const TriggerOperation& operation) {
  std::vector<std::shared_ptr<TriggerStep>> steps;
  for (const auto& step : operation.steps)
    if (step) steps.push_back(step);
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
    return (a->handler ? a->handler->GetExecutionOrder() : 5) < (b->handler ? b->handler->GetExecutionOrder() : 5);
  });
  return steps;
}

}  // namespace

const char* TriggerStateName(TriggerState state) {
  switch (state) {
    case TriggerState::Canceled: return "Canceled";
    case TriggerState::Failed: return "Failed";
    case TriggerState::Initialized: return "Initialized";
    case TriggerState::Resolving: return "Resolving";
    case TriggerState::Prerolling: return "Prerolling";
    case TriggerState::Ready: return "Ready";
    case TriggerState::Active: return "Active";
    case TriggerState::Completed: return "Completed";
    default: return "";
  }
}

namespace triggering::resources {
const char* ResourceKindName(ResourceKind kind) {
  static const char* const names[] = {"TestPattern", "Media",      "Slide", "Transition", "EffectList",
                                      "RemoteStageSlideData", "AudienceLook", "Timer", "Message"};
  const auto index = static_cast<int32_t>(kind);
  return index >= 0 && index < 9 ? names[index] : "";
}
}  // namespace triggering::resources

bool UnknownActionHandler::Create(ActionContext&) {
  LogWarning("Tried to preroll an action of type '%s', but no handler configured.", ActionTypeName(actionType_));
  return false;
}

TriggerEngine::TriggerEngine(ActionCatalogue catalogue, ReleaseCallback release,
                             std::shared_ptr<triggering::ITriggerHost> host, std::shared_ptr<event_loop::LoopClock> clock,
                             std::weak_ptr<IRemoteStage> remoteStage)
    : catalogue_(std::move(catalogue)),
      release_(std::move(release)),
      host_(host ? std::move(host) : triggering::SilentTriggerHost()),
      clock_(std::move(clock)),
      analytics_([](const bh::analytics::Event& event) { RecordAnalyticEvent(event); }) {
  for (auto& entry : foregroundAudio_) entry.store(1);
  remoteStage_ = std::move(remoteStage);
  for (auto& list : slots_) list.push_back(std::make_shared<ResourceSlot>());
  PublishSnapshot();
}

TriggerEngine::~TriggerEngine() {
  if (updateTimer_ && loop_) loop_->RemoveTimer(updateTimer_);
}

void TriggerEngine::SetForegroundMediaAudioBehavior(int32_t index, int32_t behavior) {
  if (index == 0 || index == 1) foregroundAudio_[static_cast<size_t>(index)].store(behavior);
}

int32_t TriggerEngine::ForegroundMediaAudioBehavior(int32_t index) const {
  return index == 0 || index == 1 ? foregroundAudio_[static_cast<size_t>(index)].load() : 1;
}

bool TriggerEngine::OnLoopThread() const { return std::this_thread::get_id() == loopThread_; }

void TriggerEngine::CheckThread() const {
  if (!OnLoopThread()) ReportHandledException(kWrongThread);
}

bool TriggerEngine::Startup(std::shared_ptr<event_loop::IEventLoop> loop) {
  loop_ = std::move(loop);
  if (updateTimer_) loop_->RemoveTimer(updateTimer_);
  updateTimer_ = std::make_shared<event_loop::Timer>([this] { Update(); }, kUpdatePeriod, kUpdatePeriod, false,
                                                     *clock_);
  loop_->AddTimer(updateTimer_);
  currentTime_ = SteadySeconds(*clock_);
  systemTime_ = SystemTicks();
  loopThread_ = std::this_thread::get_id();
  return true;
}

void TriggerEngine::SetRenderFaces(RenderFaces faces) {
  faces_ = std::move(faces);
  renderer_ = faces_.renderer;
  hasRenderFaces_ = true;
}

std::future<int> TriggerEngine::Shutdown() {
  ClearAllLayers();
  shutdownRequested_.exchange(true);
  return shutdownPromise_.get_future();
}

// ---------------------------------------------------------------------------------------------
// Building

std::shared_ptr<TriggerOperation> TriggerEngine::MakeOperation(const ClientContext& context,
                                                               const std::string& name, int32_t stepCount) {
  auto operation = std::make_shared<TriggerOperation>();
  operation->context = context;
  operation->creationTime = SteadySeconds(*clock_);
  operation->name = name.empty() ? "<Unnamed>" : name;
  operation->stepCount = stepCount;
  host_->OperationStateChanged(operation->context, kOperationBuilt);
  return operation;
}

std::shared_ptr<TriggerOperation> TriggerEngine::CreateActionOperation(uint64_t handle,
                                                                       const bh::data::Action& action,
                                                                       const bh::data::TriggerOptions& options,
                                                                       uint64_t clientData) {
  CheckThread();
  ClientContext context;
  (void)uuid::FromMessage(action.uuid(), &context.actionId);
  context.clientData = clientData;
  context.triggerHandle = handle;
  auto operation = MakeOperation(context, action.name(), 1);
  operation->options = options;
  currentOperation_ = operation;
  auto step = CreateStep(nullptr, action, operation, 0);
  currentOperation_.reset();
  if (step == nullptr) {
    operation->stepCount = 0;
    operation->failedSteps = 0;
    // Nothing left to run: the operation fails once submitted and the host hears its end.
  } else {
    AddStep(operation, 0, step, false);
  }
  return operation;
}

std::vector<std::shared_ptr<TriggerOperation>> TriggerEngine::CreateCueOperations(
    uint64_t handle, const bh::data::Cue& cue, const bh::data::TriggerOptions& options, uint64_t clientData,
    std::shared_ptr<const bh::data::TriggerCue> triggerCue) {
  return BuildCueOperations(handle, cue, options, clientData, std::move(triggerCue), nullptr);
}

TriggerEngine::Operations TriggerEngine::BuildCueOperations(uint64_t handle, const bh::data::Cue& cue,
                                                            const bh::data::TriggerOptions& options,
                                                            uint64_t clientData,
                                                            std::shared_ptr<const bh::data::TriggerCue> triggerCue,
                                                            const CuePreroll* preroll) {
  CheckThread();
  ClientContext context;
  (void)uuid::FromMessage(cue.uuid(), &context.cueId);
  context.clientData = clientData;
  context.triggerHandle = handle;
  if (preroll) {
    triggering::ClientChannel asking(context, host_);
    (void)asking.RequestClientContext(handle, cue.actions(0), *preroll->source, preroll->time, &context.clientData);
  }
  std::vector<const bh::data::Action*> actions;
  for (const auto& action : cue.actions())
    if (action.isenabled()) actions.push_back(&action);
  auto operation = MakeOperation(context, cue.name(), static_cast<int32_t>(actions.size()));
  operation->options = options;
  // Built for a caller, a cue stands in the library only with the trigger cue that says where.
  if (!preroll && !triggerCue) operation->options.set_from_playlist_library(false);
  triggering::ClientChannel channel(operation->context, host_);
  if (preroll) {
    // Only a transition the host gives replaces the presentation's: an empty one would hide the
    // global transition the slide falls back to.
    bh::data::Transition transition;
    const bool given = channel.RequestEffectiveTransition(2, &transition) && transition.ByteSizeLong() > 0;
    if (given && triggerCue) {
      auto filled = std::make_shared<bh::data::TriggerCue>(*triggerCue);
      *filled->mutable_presentation()->mutable_presentation()->mutable_transition() = std::move(transition);
      triggerCue = std::move(filled);
    }
  }
  operation->triggerCue = std::move(triggerCue);
  if (cue.completion_target_type() >= 0 && cue.completion_target_type() <= 4)
    operation->completionTargetType = cue.completion_target_type();
  else
    ReportHandledException("Bad completion target");
  if (cue.completion_action_type() >= 0 && cue.completion_action_type() <= 3)
    operation->completionActionType = cue.completion_action_type();
  else
    ReportHandledException("Bad completion action");
  operation->completionTime = cue.completion_time();
  PlaylistFlags flags = ScanPlaylistActions(actions);
  const auto kept = CreateSteps(&cue, CueActionsToStep(actions, preroll ? nullptr : &options), operation, flags, true);
  if (preroll) {
    operation->stateCallback = preroll->callback;
    operation->managedByCaller = true;
    for (int i = 1; i < cue.actions_size(); ++i) channel.SendAction(cue.actions(i));
  }
  Operations result{operation};
  AppendPairedOperations(result, operation, kept, flags, preroll != nullptr,
                         preroll ? preroll->callback : OperationStateCallback());
  // A cue whose only work is its bin playlists runs as their operations. The trigger controller's
  // cue with nothing to run is still submitted, so that the host hears it fail.
  if (operation->stepCount == 0 && (result.size() > 1 || preroll)) result.erase(result.begin());
  return result;
}

std::vector<const bh::data::Action*> TriggerEngine::CreateSteps(const bh::data::Cue* cue,
                                                                const std::vector<const bh::data::Action*>& actions,
                                                                const std::shared_ptr<TriggerOperation>& operation,
                                                                PlaylistFlags& flags, bool clearRule) {
  using Clear = bh::data::Action_ClearType;
  std::vector<const bh::data::Action*> kept;
  std::vector<std::shared_ptr<TriggerStep>> steps;
  currentOperation_ = operation;
  for (const bh::data::Action* action : actions) {
    if (clearRule && action->type() == bh::data::Action::ACTION_TYPE_CLEAR) {
      const int32_t target = action->clear().target_layer();
      if ((target == Clear::CLEAR_TARGET_LAYER_BACKGROUND && flags.media != 0) ||
          (target == Clear::CLEAR_TARGET_LAYER_AUDIO && flags.audio != 0))
        continue;
    }
    auto step = CreateStep(cue, *action, operation, static_cast<int32_t>(steps.size()));
    if (!step) {
      kept.push_back(action);
      continue;
    }
    if (clearRule && action->type() == bh::data::Action::ACTION_TYPE_CLEAR_GROUP) {
      if (const auto* group = dynamic_cast<const LayerGroupHandler*>(step->handler)) {
        if (group->Layers().contains(TavLayerIndexAudio) && flags.audio != 0) flags.audio = 2;
        if (group->Layers().contains(TavLayerIndexMedia) && flags.media != 0) flags.media = 2;
      }
    }
    steps.push_back(std::move(step));
  }
  currentOperation_.reset();
  // Actions whose create phase failed are left out, and so is their count: the operation runs what
  // is left and is never stuck waiting for a step place nobody fills.
  operation->stepCount = static_cast<int32_t>(steps.size());
  operation->failedSteps = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i]->index = static_cast<int32_t>(i);
    AddStep(operation, static_cast<int32_t>(i), steps[i], false);
  }
  return kept;
}

void TriggerEngine::AppendPairedOperations(Operations& result, const std::shared_ptr<TriggerOperation>& operation,
                                           const std::vector<const bh::data::Action*>& kept, PlaylistFlags flags,
                                           bool managedByCaller, const OperationStateCallback& callback) {
  for (const bh::data::Action* action : kept) {
    auto paired = CreatePairedOperation(operation, operation->context, *action, operation->options,
                                        operation->creationTime, flags);
    if (!paired) continue;
    if (managedByCaller) {
      paired->managedByCaller = true;
      if (operation->stepCount == 0 && result.size() == 1) paired->stateCallback = callback;
    }
    result.push_back(std::move(paired));
  }
}

std::vector<const bh::data::Action*> TriggerEngine::CueActionsToStep(const std::vector<const bh::data::Action*>& actions,
                                                                    const bh::data::TriggerOptions* options) {
  using A = bh::data::Action;
  const bool dropVideoBackground =
      options && !options->suppress_auto_start_video() && options->suppress_media_background();
  const bool singleProps = triggering::resources::IsPropsUpdateEnabled();
  std::vector<bool> skipped(actions.size(), false);
  // Per single-prop collection, the last of its props seen so far.
  std::vector<std::pair<TavUUID, size_t>> lastOfCollection;
  for (size_t i = 0; i < actions.size(); ++i) {
    const A& action = *actions[i];
    TavUUID id{};
    if ((action.type() == A::ACTION_TYPE_PRESENTATION_SLIDE || action.type() == A::ACTION_TYPE_MACRO) &&
        uuid::FromMessage(action.uuid(), &id)) {
      for (size_t j = 0; j < i && !skipped[i]; ++j) skipped[i] = actions[j]->type() == action.type();
      if (skipped[i]) continue;
    }
    if (dropVideoBackground && action.type() == A::ACTION_TYPE_MEDIA) {
      const auto layer = action.media().layer_type();
      if ((layer == A::LAYER_TYPE_BACKGROUND || layer == A::LAYER_TYPE_FOREGROUND) &&
          !action.media().element().has_audio()) {
        skipped[i] = true;
        continue;
      }
    }
    if (singleProps && action.type() == A::ACTION_TYPE_PROP &&
        action.prop().TriggerType_case() != bh::data::Action_PropType::kClear &&
        action.prop().identification().has_parent_collection()) {
      const auto collection = FindPropCollection(action.prop().identification().parent_collection());
      TavUUID collectionId{};
      if (!collection || !collection->single_prop_enabled()) continue;
      (void)uuid::FromMessage(collection->uuid(), &collectionId);
      auto last = std::find_if(lastOfCollection.begin(), lastOfCollection.end(),
                               [&](const auto& entry) { return entry.first == collectionId; });
      if (last == lastOfCollection.end()) {
        lastOfCollection.emplace_back(collectionId, i);
      } else {
        skipped[last->second] = true;
        last->second = i;
      }
    }
  }
  std::vector<const bh::data::Action*> stepped;
  for (size_t i = 0; i < actions.size(); ++i)
    if (!skipped[i]) stepped.push_back(actions[i]);
  return stepped;
}

TriggerEngine::PlaylistFlags TriggerEngine::ScanPlaylistActions(const std::vector<const bh::data::Action*>& actions) {
  using A = bh::data::Action;
  using Clear = bh::data::Action_ClearType;
  PlaylistFlags flags;
  for (const A* action : actions) {
    const int32_t type = action->type();
    if (type == A::ACTION_TYPE_AUDIO_BIN_PLAYLIST) flags.audio = 1;
    if (type == A::ACTION_TYPE_MEDIA_BIN_PLAYLIST) flags.media = 1;
    if (type == A::ACTION_TYPE_MACRO && action->has_macro()) {
      std::vector<bh::data::CollectionElementType> visited;
      if (MacroContainsActionType(A::ACTION_TYPE_AUDIO_BIN_PLAYLIST, visited, action->macro())) flags.audio = 1;
      visited.clear();
      if (MacroContainsActionType(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST, visited, action->macro())) flags.media = 1;
    }
  }
  for (const A* action : actions) {
    if (action->type() != A::ACTION_TYPE_CLEAR) continue;
    const int32_t target = action->clear().target_layer();
    if (target == Clear::CLEAR_TARGET_LAYER_AUDIO && flags.audio == 1) flags.audio = 2;
    if (target == Clear::CLEAR_TARGET_LAYER_BACKGROUND && flags.media == 1) flags.media = 2;
  }
  return flags;
}

std::shared_ptr<TriggerOperation> TriggerEngine::CreatePairedOperation(const std::shared_ptr<TriggerOperation>& main,
                                                                       const ClientContext& context,
                                                                       const bh::data::Action& action,
                                                                       const bh::data::TriggerOptions& options,
                                                                       double creationTime, PlaylistFlags flags) {
  using A = bh::data::Action;
  using Clear = bh::data::Action_ClearType;
  using Transport = bh::data::Media_TransportProperties;
  // A macro names no playlist of its own: it only counts for the flags.
  const bool audio = action.type() == A::ACTION_TYPE_AUDIO_BIN_PLAYLIST;
  if (!audio && action.type() != A::ACTION_TYPE_MEDIA_BIN_PLAYLIST) return nullptr;
  const auto& item = action.playlist_item();
  TavUUID playlist{};
  if (!uuid::FromMessage(item.playlist_uuid(), &playlist)) return nullptr;
  const uint64_t handle = AcquireTriggerHandle();
  bh::data::Cue cue;
  uint64_t clientData = 0;
  triggering::ClientChannel channel(context, host_);
  if (!channel.RequestPlaylistItemCue(audio ? 1 : 0, &playlist, item.playlist_name(), item.always_retrigger(), handle,
                                      &cue, &clientData))
    return nullptr;
  const bool clears = (audio ? flags.audio : flags.media) == 2;
  if (clears) {
    auto* clear = cue.add_actions();
    clear->set_type(A::ACTION_TYPE_CLEAR);
    clear->set_isenabled(true);
    clear->mutable_clear()->set_target_layer(audio ? Clear::CLEAR_TARGET_LAYER_AUDIO
                                                   : Clear::CLEAR_TARGET_LAYER_BACKGROUND);
  }
  if (cue.actions_size() > 0 && cue.actions(0).has_media()) {
    auto* medium = cue.mutable_actions(0)->mutable_media()->mutable_element();
    Transport* transport = medium->has_audio()   ? medium->mutable_audio()->mutable_transport()
                           : medium->has_video() ? medium->mutable_video()->mutable_transport()
                                                 : nullptr;
    if (transport)
      transport->set_retrigger(item.always_retrigger() || clears ? Transport::RETRIGGER_SETTING_ALWAYS
                                                                 : Transport::RETRIGGER_SETTING_AUTOMATIC);
  }
  auto operations = CreateCueOperations(handle, cue, options, clientData, nullptr);
  if (operations.empty()) return nullptr;
  if (operations.size() > 1) ReportHandledException("Too main paired ops created so something is getting missed.");
  auto paired = operations.front();
  paired->creationTime = creationTime;
  main->pairedOperations.push_back(paired);
  paired->mainOperation = main;
  return paired;
}

std::shared_ptr<TriggerOperation> TriggerEngine::CreateInternalOperation(uint64_t handle, const std::string& name,
                                                                         int32_t stepCount, bool releaseHeldBack,
                                                                         uint64_t clientData) {
  CheckThread();
  ClientContext context;
  context.clientData = clientData;
  context.triggerHandle = handle;
  auto operation = MakeOperation(context, name, stepCount);
  operation->releaseHeldBack = releaseHeldBack;
  return operation;
}

std::shared_ptr<TriggerStep> TriggerEngine::CreateStep(const bh::data::Cue* cue, const bh::data::Action& action,
                                                       const std::shared_ptr<TriggerOperation>& operation,
                                                       int32_t index) {
  const int32_t type = action.type();
  if (type == bh::data::Action::ACTION_TYPE_AUDIO_BIN_PLAYLIST ||
      type == bh::data::Action::ACTION_TYPE_MEDIA_BIN_PLAYLIST)
    return nullptr;
  auto step = std::make_shared<TriggerStep>();
  step->operation = operation;
  step->index = index;
  step->name = action.name().empty() ? ActionTypeName(type) : action.name();
  (void)uuid::FromMessage(action.uuid(), &step->actionId);
  step->actionType = type;
  step->holdTime = action.duration();
  step->delay = action.delay_time();
  step->required = type == kSlideAction;
  step->action = std::make_shared<const bh::data::Action>(action);
  std::unique_ptr<ActionHandler> handler = catalogue_(type);
  step->handler = handler.get();
  operation->handlers.push_back(std::move(handler));
  ActionContext context{*this, operation, step, step->action.get(), cue};
  if (!step->handler->Create(context)) {
    step->state = TriggerState::Failed;
    ++operation->failedSteps;
    return nullptr;
  }
  return step;
}

void TriggerEngine::AddStep(const std::shared_ptr<TriggerOperation>& operation, int32_t index,
                            std::shared_ptr<TriggerStep> step, bool runCreate) {
  if (operation->state != TriggerState::Initialized) {
    ReportHandledException("Can't add steps to an in-flight operation");
  }
  if (static_cast<size_t>(index) < operation->steps.size() && operation->steps[static_cast<size_t>(index)]) {
    ReportHandledException("Step already exists at index");
  }
  if (runCreate) {
    ActionContext context{*this, operation, step, step->action.get(), nullptr};
    if (!step->handler->Create(context)) step->state = TriggerState::Failed;
  }
  if (operation->steps.size() <= static_cast<size_t>(index)) operation->steps.resize(static_cast<size_t>(index) + 1);
  operation->steps[static_cast<size_t>(index)] = std::move(step);
  ++operation->createdSteps;
}

void TriggerEngine::AddHandlerStep(const std::shared_ptr<TriggerOperation>& operation, int32_t index,
                                   int32_t actionType, std::unique_ptr<ActionHandler> handler) {
  CheckThread();
  auto step = std::make_shared<TriggerStep>();
  step->operation = operation;
  step->index = index;
  step->actionType = actionType;
  step->name = ActionTypeName(actionType);
  step->required = actionType == kSlideAction;
  step->handler = handler.get();
  operation->handlers.push_back(std::move(handler));
  AddStep(operation, index, std::move(step), true);
}

void TriggerEngine::AddActionStep(const std::shared_ptr<TriggerOperation>& operation, int32_t index,
                                  const bh::data::Action& action) {
  CheckThread();
  currentOperation_ = operation;
  auto step = CreateStep(nullptr, action, operation, index);
  currentOperation_.reset();
  if (step) {
    AddStep(operation, index, std::move(step), false);
  } else {
    // An action without a step leaves no empty place behind: the operation runs what it has.
    --operation->failedSteps;
    --operation->stepCount;
  }
}

void TriggerEngine::AddActionSteps(const std::shared_ptr<TriggerOperation>& operation,
                                   const std::vector<bh::data::Action>& actions) {
  CheckThread();
  if (operation->state != TriggerState::Resolving) return (void)ReportHandledException(kUnexpectedTransition);
  for (const auto& action : actions) {
    const int32_t index = static_cast<int32_t>(operation->steps.size());
    auto step = CreateStep(nullptr, action, operation, index);
    if (!step) {
      --operation->failedSteps;
      continue;
    }
    operation->steps.push_back(step);
    ++operation->stepCount;
    ++operation->createdSteps;
    step->state = TriggerState::Resolving;
    ActionContext context{*this, operation, step, step->action.get(), nullptr};
    step->handler->Resolve(context);
    SettleIfIdle(step);
  }
}

// ---------------------------------------------------------------------------------------------
// Submission and the phases

std::string TriggerEngine::ActionList(const TriggerOperation& operation) const {
  std::string list;
  for (const auto& step : operation.steps) {
    if (!step) continue;
    list += ' ';
    list += ActionTypeName(step->actionType);
  }
  return list;
}

void TriggerEngine::Transition(TriggerOperation& operation, std::initializer_list<TriggerState> from,
                               TriggerState to) {
  if (std::find(from.begin(), from.end(), operation.state) == from.end())
    ReportHandledException(kUnexpectedTransition);
  operation.state = to;
}

void TriggerEngine::SubmitOperation(std::shared_ptr<TriggerOperation> operation) {
  CheckThread();
  if (operation->createdSteps != operation->stepCount) ReportHandledException("Op has uncreated steps.");
  operation->assignedTriggerTime = operation->creationTime;
  operation->bypassExecuteQueue = operation->stepCount < 1;
  BeginResolve(operation);
}

uint64_t TriggerEngine::SubmitInternalOperation(std::shared_ptr<TriggerOperation> operation) {
  CheckThread();
  if (operation->createdSteps != operation->stepCount) ReportHandledException("Op has uncreated steps.");
  BeginResolve(operation);
  return operation->Handle();
}

void TriggerEngine::BeginResolve(const std::shared_ptr<TriggerOperation>& operation) {
  CheckThread();
  // Places nobody filled are dropped, so that every count below refers to real steps.
  auto& steps = operation->steps;
  steps.erase(std::remove(steps.begin(), steps.end(), nullptr), steps.end());
  operation->stepCount = static_cast<int32_t>(steps.size());
  operations_.push_back(operation);
  LogInfo("[Handle %" PRIu64 "] Beginning resolve of trigger operation '%s' containing %d action(s):%s",
          operation->Handle(), operation->name.c_str(), operation->stepCount, ActionList(*operation).c_str());
  Transition(*operation, {TriggerState::Initialized}, TriggerState::Resolving);
  operation->settledSteps = 0;
  operation->failedSteps = 0;
  for (const auto& step : steps) {
    if (step->state == TriggerState::Failed) {
      ++operation->failedSteps;
      continue;
    }
    if (step->state == TriggerState::Canceled) continue;
    step->state = TriggerState::Resolving;
    ActionContext context{*this, operation, step, step->action.get(), nullptr};
    step->handler->Resolve(context);
    SettleIfIdle(step);
  }
  UpdateOperation(operation);
}

void TriggerEngine::SettleIfIdle(const std::shared_ptr<TriggerStep>& step) {
  if (step->runningJobs.empty() && step->jobsRequested == step->jobsFinished &&
      (step->state == TriggerState::Resolving || step->state == TriggerState::Prerolling))
    CompleteStep(step, step->errors == 0);
}

void TriggerEngine::BeginPreroll(const std::shared_ptr<TriggerOperation>& operation) {
  if (operation->state != TriggerState::Resolving) ReportHandledException(kUnexpectedTransition);
  LogInfo("[Handle %" PRIu64 "] Beginning preroll of trigger operation '%s' containing %d action(s):%s",
          operation->Handle(), operation->name.c_str(), operation->stepCount, ActionList(*operation).c_str());
  operation->state = TriggerState::Prerolling;
  operation->settledSteps = 0;
  for (const auto& step : operation->steps) {
    if (step->state == TriggerState::Failed || step->state == TriggerState::Canceled) continue;
    step->state = TriggerState::Prerolling;
    ActionContext context{*this, operation, step, step->action.get(), nullptr};
    step->handler->Preroll(context);
    SettleIfIdle(step);
  }
  UpdateOperation(operation);
}

void TriggerEngine::CompleteStep(const std::shared_ptr<TriggerStep>& step, bool success) {
  CheckThread();
  auto operation = step->operation.lock();
  if (!operation) return;
  if (step->state == TriggerState::Resolving || step->state == TriggerState::Prerolling) {
    if (!success) {
      step->state = TriggerState::Failed;
      ++operation->failedSteps;
    } else if (step->errors == 0 && step->runningJobs.empty() && step->jobsRequested == step->jobsFinished) {
      step->state = step->state == TriggerState::Resolving ? TriggerState::Resolved : TriggerState::Ready;
      ++operation->settledSteps;
    }
  } else if (step->state == TriggerState::Active && step->pendingResources == 0 && step->activeResources == 0) {
    step->state = TriggerState::Completed;
    --operation->settledSteps;
    ++operation->completedSteps;
  }
}

void TriggerEngine::QueueStepJob(const std::shared_ptr<TriggerStep>& step, std::function<bool()> work,
                                 std::function<void()> done) {
  auto operation = step->operation.lock();
  if (!operation || !loop_) return;
  const TriggerState queuedIn = operation->state;
  ++step->jobsRequested;
  ++operation->outstandingJobs;
  auto outcome = std::make_shared<std::atomic<bool>>(false);
  auto job = loop_->QueueJob([work = std::move(work), outcome] { outcome->store(work()); },
                             [this, step, outcome, queuedIn, done = std::move(done)](event_loop::JobStatus status) {
                               auto owner = step->operation.lock();
                               ++step->jobsFinished;
                               std::erase_if(step->runningJobs, [](const auto& j) {
                                 return j->Status() == event_loop::JobStatus::Complete ||
                                        j->Status() == event_loop::JobStatus::Cancelled;
                               });
                               if (!owner) return;
                               --owner->outstandingJobs;
                               const bool ok = status == event_loop::JobStatus::Complete && outcome->load();
                               if (!ok) ++step->errors;
                               if (ok && done && owner->state == queuedIn) done();
                               if (step->runningJobs.empty() || !ok) CompleteStep(step, ok);
                               UpdateOperation(owner);
                             });
  step->runningJobs.push_back(job);
  operation->scheduledJobs.push_back(job);
}

void TriggerEngine::UpdateOperation(std::shared_ptr<TriggerOperation> operation) {
  CheckThread();
  if (!operation) return;
  const int32_t counted = operation->canceledSteps + operation->settledSteps + operation->failedSteps;
  if (counted < 0 || counted > operation->stepCount) ReportHandledException("Bad step count");
  switch (operation->state) {
    case TriggerState::Failed:
      WindUp(operation);
      break;
    case TriggerState::Resolving:
    case TriggerState::Prerolling:
      if (counted == operation->stepCount) JudgeStepOutcomes(operation);
      break;
    case TriggerState::Active: {
      int32_t optionalFailures = 0;
      for (const auto& step : operation->steps)
        if (step->state == TriggerState::Failed && !step->required) ++optionalFailures;
      if (operation->completedSteps + operation->canceledSteps == operation->stepCount ||
          operation->completedSteps + optionalFailures == operation->stepCount)
        CompleteOperation(operation);
      break;
    }
    default:
      break;
  }
}

void TriggerEngine::JudgeStepOutcomes(const std::shared_ptr<TriggerOperation>& operation) {
  const auto endPhase = [&] {
    if (operation->state == TriggerState::Resolving)
      BeginPreroll(operation);
    else
      OnPrerolled(operation);
  };
  if (operation->failedSteps == operation->stepCount) return FailOperation(operation);
  if (operation->canceledSteps == operation->stepCount) return CancelOperation(operation);
  if (operation->failedSteps == 0 && operation->canceledSteps == 0) return endPhase();
  for (const auto& step : operation->steps)
    if (step->required && step->state == TriggerState::Failed) return FailOperation(operation);
  for (const auto& step : operation->steps)
    if (step->required && step->state == TriggerState::Canceled) return CancelOperation(operation);
  endPhase();
}

void TriggerEngine::OnPrerolled(const std::shared_ptr<TriggerOperation>& operation) {
  for (const auto& weak : operation->pairedOperations)
    if (auto paired = weak.lock(); paired && paired->state != TriggerState::Ready) return;
  if (!std::exchange(operation->prerollReported, true))
    if (auto network = network_.lock()) network->PrerollComplete(operation->Handle());
  if (operation->waitsForNetwork) return;
  operation->state = TriggerState::Ready;
  if (operation->stateCallback) operation->stateCallback(operation->Handle(), kOperationReady);
  if (auto main = operation->mainOperation.lock())
    UpdateOperation(main);
  else
    host_->OperationStateChanged(operation->context, kOperationReady);
}

void TriggerEngine::OnActive(const std::shared_ptr<TriggerOperation>& operation) {
  if (operation->state != TriggerState::Ready) ReportHandledException(kUnexpectedTransition);
  LogInfo("[Handle %" PRIu64 "] Executing trigger op: %s", operation->Handle(), operation->name.c_str());
  std::shared_ptr<rendering::IRenderAccess> access = faces_.access.lock();
  if (hasRenderFaces_ && !access) {
    // Nothing can go on air: the operation ends and lets its resources go, so a drain can finish.
    LogError("[Handle %" PRIu64 "] No render access; canceling: %s", operation->Handle(), operation->name.c_str());
    CancelOperation(operation);
    ClearPendingResources(operation);
    return;
  }
  operation->state = TriggerState::Active;
  if (auto network = network_.lock()) network->OperationActivated(operation->Handle(), operation->linkActivationTime);
  currentOperation_ = operation;
  RecordCurrentCue(*operation);
  {
    activating_ = true;
    const std::unique_ptr<bool, void (*)(bool*)> activated(&activating_, [](bool* flag) { *flag = false; });
    // Everything the steps put on air carries one render time and reaches the screens together;
    // both close even when a handler throws.
    // A render time given with the activation (a linked machine's) or agreed with the linked machines.
    const double renderTime = operation->activationTime > 0 ? operation->activationTime : operation->linkActivationTime;
    std::optional<rendering::RenderGroup> group;
    if (access) group.emplace(*access, renderTime);
    std::shared_ptr<rendering::IRenderer> renderer = faces_.renderer.lock();
    if (renderer) renderer->GroupBegin();
    const std::unique_ptr<rendering::IRenderer, void (*)(rendering::IRenderer*)> groupEnd(
        renderer.get(), [](rendering::IRenderer* r) { r->GroupEnd(); });
    for (const auto& step : ExecutionOrder(*operation)) {
      if (step->state != TriggerState::Ready) continue;
      step->state = TriggerState::Active;
      ActionContext context{*this, operation, step, step->action.get(), nullptr};
      step->handler->Execute(context);
      CompleteStep(step, true);
    }
  }
  for (auto& wait : std::exchange(deliveryWaits_, {})) wait();
  currentOperation_.reset();
  operation->buildTime = SteadySeconds(*clock_);
  const bool canceled = operation->canceledSteps > 0;
  if (!canceled) EvaluateCompletionTarget(operation);
  if (!canceled) {
    if (operation->stateCallback) operation->stateCallback(operation->Handle(), kOperationActive);
    host_->OperationStateChanged(operation->context, kOperationActive);
    if (operation->releaseHeldBack && release_) release_();
  }
  UpdateOperation(operation);
}

void TriggerEngine::AwaitDelivery(std::function<void()> wait) {
  if (activating_)
    deliveryWaits_.push_back(std::move(wait));
  else
    wait();
}

void TriggerEngine::CompleteOperation(const std::shared_ptr<TriggerOperation>& operation) {
  Transition(*operation, {TriggerState::Active}, TriggerState::Completed);
  LogInfo("[Handle %" PRIu64 "] Operation complete: %s", operation->Handle(), operation->name.c_str());
  if (operation->canceledSteps == 0) host_->OperationStateChanged(operation->context, kOperationCompleted);
  if (operation->stateCallback) operation->stateCallback(operation->Handle(), kOperationCompleted);
  CancelJobs(*operation);
  UpdateOperation(operation);
}

void TriggerEngine::FailOperation(const std::shared_ptr<TriggerOperation>& operation) {
  Transition(*operation, {TriggerState::Resolving, TriggerState::Prerolling}, TriggerState::Failed);
  LogError("Operation *FAILED*: %s", operation->name.c_str());
  ClearPendingResources(operation);
  CancelJobs(*operation);
  UpdateOperation(operation);
}

// A failed operation releases its resources and tells the host once; later updates of it are quiet.
void TriggerEngine::WindUp(const std::shared_ptr<TriggerOperation>& operation) {
  if (operation->woundUp) return;
  operation->woundUp = true;
  ClearPendingResources(operation);
  host_->OperationStateChanged(operation->context, kOperationEnded);
  if (auto callback = std::exchange(operation->stateCallback, nullptr)) callback(operation->Handle(), kOperationEnded);
}

void TriggerEngine::CancelJobs(TriggerOperation& operation) {
  // Copied: a cancel removes nothing at once, but the list is the operation's to change.
  const auto events = operation.timedEvents;
  for (const auto& event : events) CancelTimedEvent(event);
  for (const auto& job : operation.scheduledJobs)
    if (job->Status() == event_loop::JobStatus::Pending) job->Cancel();
}

// ---------------------------------------------------------------------------------------------
// Handles

std::shared_ptr<TriggerOperation> TriggerEngine::FindOperationById(uint64_t id) {
  CheckThread();
  for (const auto& operation : operations_)
    if (operation->Handle() == id) return operation;
  return nullptr;
}

std::shared_ptr<TriggerableResource> TriggerEngine::ResolveHandle(int64_t handle) {
  if (handle == kNoResource) return nullptr;
  const TypedResourceHandle typed = HandleFromValue(handle);
  auto operation = FindOperationById(typed.operationId);
  if (!operation) return nullptr;
  for (const auto& step : operation->steps) {
    if (!step || step->index != typed.stepIndex) continue;
    if (typed.resourceIndex >= step->resources.size()) return nullptr;
    // A resource let go before it went on air (a later preroll took its slot, its step was cleared)
    // names nothing any more: its step may still become ready and execute, and must then leave alone
    // what its slot shows, and the resource's player, which it let go.
    auto& resource = step->resources[typed.resourceIndex];
    if (resource->IsTriggerable() && step->resourceStates[typed.resourceIndex] == RELEASED) return nullptr;
    return resource;
  }
  return nullptr;
}

std::shared_ptr<triggering::resources::SlideResource> TriggerEngine::ResolveSlideHandle(int64_t handle) {
  auto resource = ResolveHandle(handle);
  if (!resource || resource->Kind() != triggering::resources::ResourceKind::Slide) return nullptr;
  return std::static_pointer_cast<triggering::resources::SlideResource>(resource);
}

std::shared_ptr<triggering::resources::RemoteStageSlideData> TriggerEngine::ResolveRemoteStageSlideDataHandle(
    int64_t handle) {
  auto resource = ResolveHandle(handle);
  if (!resource || resource->Kind() != triggering::resources::ResourceKind::RemoteStageSlideData) return nullptr;
  return std::static_pointer_cast<triggering::resources::RemoteStageSlideData>(resource);
}

std::shared_ptr<triggering::ClientChannel> TriggerEngine::MakeChannel(const TriggerOperation& operation) {
  ResourceHostRecord currentSlide;
  if (auto slide = FindResource(2, uuid::Null(), nullptr)) currentSlide = *slide->GetHostRecord();
  return std::make_shared<triggering::ClientChannel>(operation.context, host_, currentSlide, currentCue_);
}

void TriggerEngine::ActivateWithHandle(uint64_t handle, double activationTime, bool force) {
  CheckThread();
  if (handle == 0) ReportHandledException("Must Activate trigger with a valid handle.");
  auto operation = FindOperationById(handle);
  if (!operation) {
    LogWarning("Tried to activate invalid trigger handle: %" PRIu64, handle);
    return;
  }
  if (operation->state != TriggerState::Ready || (!force && operation->managedByCaller)) return;
  if (activationTime != 0) operation->activationTime = activationTime;
  if (!operation->bypassExecuteQueue) executeQueue_.push({operation->assignedTriggerTime, handle});
  ActivateReadyOperation(operation);
}

void TriggerEngine::ActivateReadyOperation(const std::shared_ptr<TriggerOperation>& operation) {
  if (operation->state != TriggerState::Ready) ReportHandledException(kUnexpectedTransition);
  if (operation->bypassExecuteQueue) {
    LogInfo("[Handle %" PRIu64 "] Operation is ready and is bypassing the execution queue", operation->Handle());
    OnActive(operation);
  }
}

void TriggerEngine::SetAssignedTriggerTime(uint64_t handle, double time) {
  CheckThread();
  if (auto operation = FindOperationById(handle)) {
    operation->assignedTriggerTime = time;
    operation->waitsForNetwork = false;
  }
}

void TriggerEngine::CancelOperation(uint64_t handle) {
  CheckThread();
  if (auto operation = FindOperationById(handle)) CancelOperation(operation);
}

void TriggerEngine::CancelOperation(const std::shared_ptr<TriggerOperation>& operation) {
  const uint64_t handle = operation->Handle();
  const auto cancelInPhase = [&](const char* format) {
    LogInfo(format, handle, operation->name.c_str());
    if (auto network = network_.lock()) network->OperationCanceled(handle);
    operation->state = TriggerState::Canceled;
    ClearPendingResources(operation);
    CancelJobs(*operation);
    UpdateOperation(operation);
    if (operation->stateCallback) operation->stateCallback(handle, kOperationEnded);
  };
  switch (operation->state) {
    case TriggerState::Resolving:
      cancelInPhase("[Handle %" PRIu64 "] Resolving operation canceled: %s");
      break;
    case TriggerState::Prerolling:
      cancelInPhase("[Handle %" PRIu64 "] Prerolling operation canceled: %s");
      break;
    case TriggerState::Ready:
      LogInfo("Ready operation canceled: %s", operation->name.c_str());
      operation->state = TriggerState::Canceled;
      CancelJobs(*operation);
      UpdateOperation(operation);
      if (operation->stateCallback) operation->stateCallback(handle, kOperationEnded);
      break;
    case TriggerState::Active:
      LogInfo("Active operation canceled: %s", operation->name.c_str());
      ClearActiveResources(operation);
      CancelJobs(*operation);
      break;
    default:
      break;
  }
  operation->stateCallback = nullptr;
}

bool TriggerEngine::OpenRenderGroup(std::optional<rendering::RenderGroup>& group, const char* where) {
  auto access = faces_.access.lock();
  if (hasRenderFaces_ && !access) {
    LogError("RenderEngineController is out of scope in TriggerEngine::%s", where);
    return false;
  }
  if (access) group.emplace(*access);
  return true;
}

void TriggerEngine::TriggerBuildIndex(uint64_t handle, const TavUUID& slide, int32_t build) {
  (void)MoveToBuild(handle, slide, build);
}

void TriggerEngine::TriggerHostBuildIndex(uint64_t handle, const TavUUID& slide, int32_t build) {
  if (!MoveToBuild(handle, slide, build)) return;
  auto operation = FindOperationById(handle);
  auto network = network_.lock();
  if (operation && network && !operation->waitsForNetwork && !operation->managedByCaller)
    network->ForwardPresentationTrigger(operation->options);
}

bool TriggerEngine::MoveToBuild(uint64_t handle, const TavUUID& slide, int32_t build) {
  CheckThread();
  auto operation = FindOperationById(handle);
  if (!operation) return false;
  bool moved = false;
  for (const auto& step : operation->steps) {
    for (const auto& resource : step->resources) {
      if (resource->Kind() != triggering::resources::ResourceKind::Slide || !(resource->GetHostRecord()->resource == slide))
        continue;
      auto* handler = dynamic_cast<BuildStepHandler*>(step->handler);
      if (!handler) continue;
      std::optional<rendering::RenderGroup> group;
      if (!OpenRenderGroup(group, "TriggerBuildIndex")) return moved;
      int32_t reached = build;
      ActionContext context{*this, operation, step, step->action.get(), nullptr};
      ActionExecuteContext execute(context);
      if (handler->TriggerBuildIndex(build, &reached, execute)) {
        moved = true;
        ResourceUpdate update{0, static_cast<uint32_t>(reached), 0};
        host_->ResourceStateChanged(*resource->GetHostRecord(), UPDATED, &update);
      }
    }
  }
  return moved;
}

void TriggerEngine::OfferToLink(TriggerOperation& operation, const std::vector<const bh::data::Action*>& actions) {
  auto network = network_.lock();
  if (!network) return;
  for (const auto* action : actions)
    if (action->isenabled() && network->ForwardAction(operation.Handle(), *action, operation.options)) {
      operation.waitsForNetwork = true;
      return;
    }
}

void TriggerEngine::SetSlideElementNeedsUpdate(uint64_t handle, const TavUUID& slide, const TavUUID& element) {
  CheckThread();
  auto operation = FindOperationById(handle);
  if (!operation) return;
  for (const auto& step : operation->steps) {
    for (size_t i = 0; i < step->resources.size(); ++i) {
      const auto& resource = step->resources[i];
      if (resource->Kind() != triggering::resources::ResourceKind::Slide || !(resource->GetHostRecord()->resource == slide))
        continue;
      if (step->resourceStates[i] != ACTIVATED) return;
      std::optional<rendering::RenderGroup> group;
      if (!OpenRenderGroup(group, "SetSlideElementNeedsUpdate")) return;
      std::static_pointer_cast<triggering::resources::SlideResource>(resource)->MarkElementForUpdate(element);
      return;
    }
  }
}

void TriggerEngine::CancelAutoAdvance(int32_t layer, bool cancelPending, bool report) {
  CheckThread();
  if (layer < 0 || layer >= kLayerCount) return;
  const auto slots = slots_[static_cast<size_t>(layer)];
  for (const auto& slot : slots) {
    if (slot->active)
      if (auto operation = FindOperationById(OperationIdOf(*slot->active))) CancelJobs(*operation);
    if (cancelPending && slot->pending) {
      if (auto operation = FindOperationById(OperationIdOf(*slot->pending))) CancelJobs(*operation);
      CancelSlot(slot);
    }
  }
  if (report && CarriesAutoAdvance(layer) && autoAdvance_[static_cast<size_t>(layer)]) {
    autoAdvance_[static_cast<size_t>(layer)] = false;
    ReportLayer(layer, kUpdateAutoAdvance, 0);
  }
}

void TriggerEngine::SetSlidesOnStageOnly(bool value) {
  CheckThread();
  if (value == slidesOnStageOnly_) return;
  slidesOnStageOnly_ = value;
  ReportLayer(TavLayerIndexPresentation, kUpdateSlidesOnStageOnly, value ? 1 : 0);
}

void TriggerEngine::SetStageSlidesCleared(bool value) {
  CheckThread();
  for (const auto& slot : slots_[TavLayerIndexStage])
    if (slot->active && slot->active->Kind() == triggering::resources::ResourceKind::Slide)
      std::static_pointer_cast<triggering::resources::SlideResource>(slot->active)->SetNextSlideRedrawPending(value);
}

bool TriggerEngine::IsVideoInputInUse(int32_t index) {
  if (index < 0) return false;
  const auto usesInput = [index](const std::shared_ptr<TriggerableResource>& resource) {
    if (!resource || resource->Kind() != triggering::resources::ResourceKind::Slide) return false;
    const auto& slide = static_cast<const triggering::resources::SlideResource&>(*resource).RenderSlide();
    return slide && slide->UsesVideoInput(index);
  };
  const auto input = FindResource(TavLayerIndexLiveVideo, uuid::Null(), nullptr);
  if (input && input->Kind() == triggering::resources::ResourceKind::Media) {
    const auto& media = static_cast<const triggering::resources::MediaResource&>(*input).RenderMedia();
    if (media && media->GetLiveVideoIndex() == index) return true;
  }
  if (usesInput(FindResource(TavLayerIndexPresentation, uuid::Null(), nullptr)) ||
      usesInput(FindResource(TavLayerIndexAnnouncements, uuid::Null(), nullptr)))
    return true;
  const auto look = FindResource(TavLayerIndexAudienceLook, uuid::Null(), nullptr);
  if (!look || look->Kind() != triggering::resources::ResourceKind::AudienceLook) return false;
  for (const ScreenLook& screen : static_cast<triggering::resources::AudienceLookResource&>(*look).ScreenLooks())
    if (usesInput(FindResource(TavLayerIndexPresentation, screen.screen, nullptr))) return true;
  return false;
}

void TriggerEngine::AdjustLoopingMedia(const std::shared_ptr<triggering::resources::MediaResource>& media) {
  if (!media || !media->IsForeground() || !media->RenderMedia() || !media->RenderMedia()->IsLooping()) return;
  auto operation = FindResourceOwner(*media).first;
  if (!operation || operation->completionActionType != bh::data::Cue::COMPLETION_ACTION_TYPE_AFTER_TIME) return;
  for (const auto& step : operation->steps)
    if (step && step->actionType == kSlideAction) return media->SetPlayOnce();
}

void TriggerEngine::SetStageMessage(const std::string& text, bool shown) {
  CheckThread();
  newStageMessage_ = shown;
  RuntimeStateStore::Instance().stage_message.Set(text);
  if (auto stage = remoteStage_.lock()) stage->SetStageMessage(text);
}

// The service pushes only what changed, so the timers and the countdown are handed over every period.
void TriggerEngine::FeedRemoteStage(int64_t previousSystemTime) {
  const auto stage = remoteStage_.lock();
  if (!stage) return;
  constexpr int64_t kTicksPerSecond = 10'000'000;
  if (systemTime_ / kTicksPerSecond != previousSystemTime / kTicksPerSecond && systemTime_ >= 0)
    stage->SetSystemTime(static_cast<uint64_t>(systemTime_ / kTicksPerSecond));
  for (const auto& slot : slots_[static_cast<size_t>(triggering::resources::TimerResource::kLayer)]) {
    if (!slot->active || slot->active->Kind() != triggering::resources::ResourceKind::Timer) continue;
    const auto& timer = static_cast<const triggering::resources::TimerResource&>(*slot->active);
    stage->UpdateTimer(slot->key, timer.GetCurrentValue(0), timer.GetType());
  }
  const auto found = FindResource(TavLayerIndexMedia, uuid::Null(), nullptr);
  const auto* media = found && found->Kind() == triggering::resources::ResourceKind::Media
                          ? static_cast<const triggering::resources::MediaResource*>(found.get())
                          : nullptr;
  if (media != nullptr && media->RenderMedia()) {
    rendering::TavTransportStatus status;
    media->RenderMedia()->GetTransportStatus(status);
    // A NaN never equals the last value: it is sent each time.
    if (!(status.timeRemaining == lastRemoteStageMediaTime_)) {
      stage->SetVideoCountdown(status.timeRemaining);
      lastRemoteStageMediaTime_ = status.timeRemaining;
    }
  } else if (media == nullptr && !(lastRemoteStageMediaTime_ < 0)) {  // a NaN last sent is not negative either
    stage->ClearVideoCountdown();
    lastRemoteStageMediaTime_ = -1.0;
  }
}

// ---------------------------------------------------------------------------------------------
// Slots and resources

std::shared_ptr<TriggerableResource> TriggerEngine::AddPassiveResource(const std::shared_ptr<TriggerStep>& step,
                                                                       std::shared_ptr<TriggerableResource> resource) {
  CheckThread();
  auto operation = step->operation.lock();
  if (!operation) return nullptr;
  TypedResourceHandle handle;
  handle.operationId = static_cast<uint32_t>(operation->Handle());
  handle.stepIndex = static_cast<uint16_t>(step->index);
  handle.resourceIndex = static_cast<uint16_t>(step->resources.size());
  resource->SetHandle(handle);
  step->resources.push_back(resource);
  step->resourceStates.push_back(std::numeric_limits<int32_t>::max());
  return resource;
}

std::shared_ptr<TriggerableResource> TriggerEngine::AddResource(const std::shared_ptr<TriggerStep>& step,
                                                                std::shared_ptr<TriggerableResource> resource) {
  auto operation = step->operation.lock();
  TypedResourceHandle handle;
  handle.operationId = operation ? static_cast<uint32_t>(operation->Handle()) : 0;
  handle.stepIndex = static_cast<uint16_t>(step->index);
  handle.resourceIndex = static_cast<uint16_t>(step->resources.size());
  resource->SetHandle(handle);
  step->resources.push_back(resource);
  step->resourceStates.push_back(PREROLLING);
  ++step->pendingResources;
  host_->ResourceStateChanged(*resource->GetHostRecord(), PREROLLING, nullptr);
  return resource;
}

void TriggerEngine::AddPendingResource(const std::shared_ptr<TriggerableResource>& resource) {
  auto slot = GetSlot(*resource, nullptr, true);
  if (slot->pending && slot->pending != resource) {
    const auto newer = FindResourceOwner(*resource).second;
    const auto older = FindResourceOwner(*slot->pending).second;
    if (newer && older && newer != older && newer->handler && older->handler)
      newer->handler->TakeOverFrom(*older->handler);
    CancelSlot(slot);
  }
  if (slot->pending && slot->pending != resource) ReportHandledException("Pending resource must be null");
  if (cancelLayerTimers_) {
    const auto step = FindResourceOwner(*resource).second;
    if (!step || (step->actionType != bh::data::Action::ACTION_TYPE_STAGE_LAYOUT &&
                  step->actionType != bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK))
      CancelLayerTimedEvents(resource->GetHostRecord()->layer);
  }
  slot->pending = resource;
}

void TriggerEngine::CancelLayerTimedEvents(int32_t layer) {
  if (layer < 0 || layer >= kLayerCount) return;
  const auto slots = slots_[static_cast<size_t>(layer)];
  for (const auto& slot : slots) {
    if (!slot->active) continue;
    auto operation = FindOperationById(OperationIdOf(*slot->active));
    if (!operation) continue;
    const auto events = operation->timedEvents;
    for (const auto& event : events) CancelTimedEvent(event);
  }
}

void TriggerEngine::AddDelayedActivation(DelayedActivation activation) { delayed_.push_back(std::move(activation)); }

std::shared_ptr<ResourceSlot> TriggerEngine::GetSlot(const TriggerableResource& resource, int* index, bool create) {
  const ResourceHostRecord& record = *resource.GetHostRecord();
  if (index) *index = -1;
  if (record.layer < 0 || record.layer >= kLayerCount) return nullptr;
  auto& list = slots_[static_cast<size_t>(record.layer)];
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->key == record.slotKey) {
      if (index) *index = static_cast<int>(i);
      return list[i];
    }
  }
  if (!create) return nullptr;
  if (index) *index = static_cast<int>(list.size());
  auto slot = std::make_shared<ResourceSlot>();
  slot->key = record.slotKey;
  list.push_back(slot);
  return slot;
}

std::shared_ptr<TriggerableResource> TriggerEngine::FindPendingResource(const std::shared_ptr<TriggerStep>& step,
                                                                       int32_t layer, const TavUUID& key) {
  CheckThread();
  if (layer < 0 || layer >= kLayerCount) return nullptr;
  for (const auto& slot : slots_[static_cast<size_t>(layer)]) {
    if (slot->key != key || !slot->pending) continue;
    if (!step) return slot->pending;
    auto operation = step->operation.lock();
    return operation && OperationIdOf(*slot->pending) == static_cast<uint32_t>(operation->Handle()) ? slot->pending
                                                                                                  : nullptr;
  }
  return nullptr;
}

std::pair<std::shared_ptr<TriggerOperation>, std::shared_ptr<TriggerStep>> TriggerEngine::FindResourceOwner(
    const TriggerableResource& resource) {
  auto operation = FindOperationById(OperationIdOf(resource));
  if (!operation) return {};
  const TypedResourceHandle wanted = resource.Handle();
  for (const auto& step : operation->steps)
    for (const auto& candidate : step->resources)
      if (candidate->Handle() == wanted) return {operation, step};
  return {};
}

namespace {
int32_t& StateIn(TriggerStep& step, const TriggerableResource& resource) {
  static int32_t none = -1;
  const size_t index = resource.Handle().resourceIndex;
  return index < step.resourceStates.size() ? step.resourceStates[index] : (none = -1);
}
}  // namespace

void TriggerEngine::ActivateResource(std::shared_ptr<TriggerableResource> resource) {
  if (!resource) return (void)ReportHandledException("Tried to activate null resource");
  auto [operation, step] = FindResourceOwner(*resource);
  if (!step) return (void)ReportHandledException("Tried to activate non-pending resource");
  auto slot = GetSlot(*resource, nullptr, true);
  if (slot->active == resource) {
    // Again on air: the host sees it leave and come back; the step's counts stay as they are.
    ReportHandledException("Tried to activate an already active resource");
    resource->OnDeactivated();
    host_->ResourceStateChanged(*resource->GetHostRecord(), DEACTIVATED, nullptr);
    host_->ResourceStateChanged(*resource->GetHostRecord(), ACTIVATED, nullptr);
    resource->OnActivated();
    return;
  }
  if (StateIn(*step, *resource) != PREROLLING) ReportHandledException("Tried to activate non-pending resource");
  if (slot->active) DeactivateResource(slot->active);
  if (slot->pending) {
    if (slot->pending == resource)
      slot->pending.reset();
    else
      CancelSlot(slot);
    if (slot->pending) ReportHandledException("Pending must be cleared.");
  }
  // Only a pending resource counts as pending: a resource activated twice, or one a caller holds
  // after it was let go, must not drive the pending count below zero, or the step never completes
  // once the resource leaves the air, and the shut-down's drain waits for it for ever.
  if (std::exchange(StateIn(*step, *resource), ACTIVATED) == PREROLLING) --step->pendingResources;
  ++step->activeResources;
  slot->active = resource;
  host_->ResourceStateChanged(*resource->GetHostRecord(), ACTIVATED, nullptr);
  resource->OnActivated();
  auto owner = step->operation.lock();
  if (!owner) return (void)ReportHandledException("Owner cannot be null.");
  if (slot->key == uuid::Null() && owner->options.from_playlist_library()) HandOverForegroundLibrary(*resource, *owner);
}

void TriggerEngine::HandOverForegroundLibrary(const TriggerableResource& resource, TriggerOperation& owner) {
  std::erase_if(libraryOperations_, [&](const std::weak_ptr<TriggerOperation>& weak) {
    auto operation = weak.lock();
    return !operation || operation.get() == &owner;
  });
  for (const auto& weak : libraryOperations_)
    if (auto operation = weak.lock()) operation->options.set_from_playlist_library(false);
  if (foregroundLibrary_.owner.cueId != uuid::Null())
    if (auto previous = FindOperationById(foregroundLibrary_.owner.triggerHandle); previous && previous.get() != &owner)
      previous->options.set_from_playlist_library(false);
  foregroundLibrary_ = *resource.GetHostRecord();
}

const ResourceHostRecord* TriggerEngine::GetForegroundLibraryRecord() const {
  return foregroundLibrary_.owner.cueId == uuid::Null() ? nullptr : &foregroundLibrary_;
}

void TriggerEngine::DeactivateResource(std::shared_ptr<TriggerableResource> resource) {
  if (!resource) return (void)ReportHandledException("Tried to deactivate null resource");
  auto [operation, step] = FindResourceOwner(*resource);
  if (!operation) return (void)ReportHandledException("Owner cannot be null.");
  if (!step) return (void)ReportHandledException("Tried to deactivate inactive resource");
  if (StateIn(*step, *resource) != ACTIVATED) ReportHandledException("Tried to deactivate inactive resource");
  auto slot = GetSlot(*resource, nullptr, true);
  if (slot->active != resource) ReportHandledException("Slot and resource don't match");
  if (slot->key == uuid::Null() && foregroundLibrary_.owner.cueId != uuid::Null() &&
      foregroundLibrary_.owner.cueId == resource->GetHostRecord()->owner.cueId)
    foregroundLibrary_.owner.cueId = uuid::Null();
  const int32_t layer = resource->GetHostRecord()->layer;
  if (CarriesAutoAdvance(layer) && autoAdvance_[static_cast<size_t>(layer)]) {
    autoAdvance_[static_cast<size_t>(layer)] = false;
    ReportLayer(layer, kUpdateAutoAdvance, 0);
  }
  // A slide leaving the air takes its cue's pending completion with it.
  if (resource->Kind() == triggering::resources::ResourceKind::Slide && (layer == 2 || layer == 4) &&
      operation->completionTargetType != bh::data::Cue::COMPLETION_TARGET_TYPE_NONE) {
    const auto events = operation->timedEvents;
    for (const auto& event : events) CancelTimedEvent(event);
  }
  slot->active.reset();
  resource->OnDeactivated();
  host_->ResourceStateChanged(*resource->GetHostRecord(), DEACTIVATED, nullptr);
  StateIn(*step, *resource) = DEACTIVATED;
  --step->activeResources;
  if (step->activeResources == 0 && step->pendingResources == 0 && step->state == TriggerState::Active) {
    step->state = TriggerState::Completed;
    ++operation->completedSteps;
  }
  UpdateOperation(operation);
}

void TriggerEngine::CancelSlot(const std::shared_ptr<ResourceSlot>& slot) {
  if (!slot || !slot->pending) return (void)ReportHandledException("Tried to cancel empty slot");
  auto resource = slot->pending;
  auto [operation, step] = FindResourceOwner(*resource);
  if (!operation) {
    slot->pending.reset();
    return;
  }
  if (!step) return (void)ReportHandledException("Tried to cancel a non-pending resource");
  if (StateIn(*step, *resource) != PREROLLING) ReportHandledException("Tried to cancel a non-pending resource");
  for (size_t i = 0; i < delayed_.size();) {
    if (delayed_[i].resource == resource) {
      auto cancel = std::move(delayed_[i].cancel);
      delayed_.erase(delayed_.begin() + static_cast<std::ptrdiff_t>(i));
      if (cancel) cancel();
    } else {
      ++i;
    }
  }
  slot->pending.reset();
  ReleasePending(*step, *resource);
  if (step->pendingResources == 0 && step->jobsRequested == step->jobsFinished) {
    const TriggerState state = step->state;
    if (state == TriggerState::Canceled || state == TriggerState::Failed || state == TriggerState::Resolving ||
        state == TriggerState::Prerolling)
      for (const auto& job : step->runningJobs) job->Cancel();
    if (state == TriggerState::Ready || state == TriggerState::Resolved) --operation->settledSteps;
    if (static_cast<int32_t>(state) >= 0 && static_cast<int32_t>(state) <= 4) {
      step->state = TriggerState::Canceled;
      ++operation->canceledSteps;
    }
    if (state == TriggerState::Active && step->holdTime > 0) {
      step->state = TriggerState::Canceled;
      ++operation->canceledSteps;
    } else if (state == TriggerState::Active && step->activeResources == 0) {
      // Nothing of it pending and nothing on air (a delayed activation cancelled): it is over, as
      // after its last deactivation.
      step->state = TriggerState::Completed;
      ++operation->completedSteps;
    }
  }
  UpdateOperation(operation);
}

// The host heard the resource preroll; it hears it go too, or it would wait for an activation
// that never comes.
void TriggerEngine::ReleasePending(TriggerStep& step, TriggerableResource& resource) {
  StateIn(step, resource) = RELEASED;
  --step.pendingResources;
  host_->ResourceStateChanged(*resource.GetHostRecord(), RELEASED, nullptr);
  resource.OnReleased();
}

void TriggerEngine::ClearSlot(int32_t layer, const std::shared_ptr<ResourceSlot>& slot, bool cancelPending) {
  if (!slot) return;
  if (slot->active) RemoveActiveResource(slot->active);
  if (slot->pending && cancelPending) CancelSlot(slot);
  if (layer == 6) ClearSlot(13, slot->key, cancelPending);
  if (layer == 5)
    if (auto prop = FindPropCueIdOfAction(uuid::ToMessage(slot->key)))
      if (TavUUID key{}; uuid::FromMessage(*prop, &key)) ClearSlot(13, key, cancelPending);
}

void TriggerEngine::ClearSlot(int32_t layer, const TavUUID& key, bool cancelPending) {
  if (layer < 0 || layer >= kLayerCount) return;
  for (const auto& slot : slots_[static_cast<size_t>(layer)])
    if (slot->key == key) return ClearSlot(layer, slot, cancelPending);
}

void TriggerEngine::ClearLayer(int32_t layer) {
  if (layer < 0 || layer >= kLayerCount) return;
  const auto slots = slots_[static_cast<size_t>(layer)];  // clearing may add companion slots
  for (const auto& slot : slots) {
    bool cancel = false;
    if (slot->pending) {
      auto owner = FindOperationById(OperationIdOf(*slot->pending));
      if (!owner) {
        cancel = true;
      } else {
        const auto& current = currentOperation_;
        const bool keep =
            current && (current == owner ||
                        std::abs(current->assignedTriggerTime - owner->assignedTriggerTime) <= kEpsilon ||
                        current->creationTime < owner->creationTime);
        cancel = !keep;
      }
    }
    if (slot->active) ClearSlot(layer, slot, false);
    if (cancel && slot->pending) CancelSlot(slot);
  }
}

void TriggerEngine::ClearLayersExcept(int32_t keep) {
  for (int32_t layer = 0; layer <= 8; ++layer)
    if (layer != keep) ClearLayer(layer);
}

void TriggerEngine::ClearAllLayers() {
  for (int32_t layer = 0; layer < kLayerCount; ++layer) ClearLayer(layer);
}

void TriggerEngine::ClearPendingResources(const std::shared_ptr<TriggerOperation>& operation) {
  for (const auto& step : operation->steps) ClearStepPendingResources(step);
}

void TriggerEngine::ClearStepPendingResources(const std::shared_ptr<TriggerStep>& step) {
  const auto resources = step->resources;
  for (const auto& resource : resources) {
    if (StateIn(*step, *resource) != PREROLLING || !resource->IsTriggerable()) continue;
    auto slot = GetSlot(*resource, nullptr, false);
    if (slot && slot->pending == resource) {
      CancelSlot(slot);
    } else {
      ReleasePending(*step, *resource);
    }
  }
  if (step->pendingResources != 0) ReportHandledException("Must clear all pending resources.");
}

void TriggerEngine::ClearActiveResources(const std::shared_ptr<TriggerOperation>& operation) {
  for (const auto& step : operation->steps) ClearStepActiveResources(step);
}

void TriggerEngine::ClearStepActiveResources(const std::shared_ptr<TriggerStep>& step) {
  const auto resources = step->resources;
  for (const auto& resource : resources)
    if (StateIn(*step, *resource) == ACTIVATED && resource->IsTriggerable()) RemoveActiveResource(resource);
  if (step->activeResources != 0) ReportHandledException("A step still has active resources after clearing them.");
}

void TriggerEngine::RemoveActiveResource(const std::shared_ptr<TriggerableResource>& resource) {
  // Without a renderer only the bookkeeping goes on.
  if (resource && resource->Kind() == triggering::resources::ResourceKind::Slide)
    if (auto renderer = faces_.renderer.lock()) {
      auto slide = std::static_pointer_cast<triggering::resources::SlideResource>(resource);
      if (auto shown = slide->RenderSlide()) renderer->ClearSlide(shown.get(), slide->Transition());
    }
  if (resource && resource->Kind() == triggering::resources::ResourceKind::TestPattern)
    if (auto renderer = faces_.renderer.lock())
      if (auto* pattern = static_cast<triggering::resources::TestPatternResource&>(*resource).Pattern())
        renderer->ClearTestPattern(pattern);
  DeactivateResource(resource);
}

std::shared_ptr<TriggerableResource> TriggerEngine::FindResource(int32_t layer, const TavUUID& key,
                                                                 const std::string* name) {
  CheckThread();
  if (layer < 0 || layer >= kLayerCount) return nullptr;
  const auto& list = slots_[static_cast<size_t>(layer)];
  for (const auto& slot : list)
    if (slot->key == key) return slot->active;
  if (name)
    for (const auto& slot : list)
      if (slot->active)
        if (const std::string* own = slot->active->GetName(); own && *own == *name) return slot->active;
  // A prop's slide answers to the prop's own UUID too.
  if (layer == TavLayerIndexProps)
    for (const auto& propSlot : slots_[TavLayerIndexTimers]) {
      if (!propSlot->active || propSlot->active->Kind() != triggering::resources::ResourceKind::Prop) continue;
      const auto& prop = static_cast<const triggering::resources::PropResource&>(*propSlot->active);
      if (prop.PropId() != key) continue;
      for (const auto& slot : list)
        if (slot->key == prop.SlideAction()) return slot->active;
    }
  return nullptr;
}

void TriggerEngine::ForEachLayerSlot(int32_t layer, const std::function<void(ResourceSlot&)>& visit) {
  if (layer < 0 || layer >= kLayerCount) return;
  const auto slots = slots_[static_cast<size_t>(layer)];
  for (const auto& slot : slots) visit(*slot);
}

bool TriggerEngine::GetLayerAutoAdvanceFlag(int32_t layer) const {
  CheckThread();
  return layer >= 0 && layer < kLayerCount && autoAdvance_[static_cast<size_t>(layer)];
}

void TriggerEngine::ReportLayer(int32_t layer, uint32_t kind, uint32_t value) {
  ResourceHostRecord record;
  record.hostType = 1;
  record.layer = layer;
  ResourceUpdate update{kind, value, 0};
  host_->ResourceStateChanged(record, UPDATED, &update);
}

void TriggerEngine::NotifyResourceStateChanged(bool flag, int32_t layer,
                                               const std::shared_ptr<TriggerOperation>& operation) {
  if (!CarriesAutoAdvance(layer)) return;
  auto& stored = autoAdvance_[static_cast<size_t>(layer)];
  if (!flag && !stored) return;
  stored = flag;
  if (flag) {
    if (operation)
      operation->autoAdvanceLayer = layer;
    else
      ReportHandledException("Must have non-null op here");
  }
  ReportLayer(layer, kUpdateAutoAdvance, flag ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// The periodic update

void TriggerEngine::Update() {
  const FunctionTimer watch(kUpdateThreshold, [](const std::chrono::milliseconds& took) {
    LogWarning("TriggerEngine::Update() took %d ms. It exceeded the threshold of %d ms", static_cast<int>(took.count()),
               static_cast<int>(kUpdateThreshold.count()));
  });
  RunUpdate();
}

void TriggerEngine::RunUpdate() {
  CheckThread();
  currentTime_ = SteadySeconds(*clock_);
  const int64_t previousSystemTime = systemTime_;
  systemTime_ = SystemTicks();
  FireDueTimedEvents();
  RunExecuteQueue();
  RunDelayedActivations();
  UpdateActiveResources();
  newStageMessage_ = false;
  FeedRemoteStage(previousSystemTime);
  RemoveEmptySlots();
  DestroyFinishedOperations();
  if (shutdownRequested_.load()) {
    if (!operationsCancelled_) {
      operationsCancelled_ = true;
      // Each by its own record: a look-up by handle per operation made the pass quadratic, which a
      // table of many thousand operations (a host that queued faster than they ran) turned into
      // many seconds of the stop.
      const auto operations = operations_;
      for (const auto& operation : operations) CancelOperation(operation);
      DestroyFinishedOperations();
    }
    if (operations_.empty() && !shutdownFulfilled_) {
      shutdownFulfilled_ = true;
      if (loop_ && updateTimer_) loop_->RemoveTimer(updateTimer_);
      PublishSnapshot();
      shutdownPromise_.set_value(1);
      return;
    }
  }
  PublishSnapshot();
}

// ---------------------------------------------------------------------------------------------
// Timed events

std::shared_ptr<TimedEvent> TriggerEngine::AtAbsoluteTime(const std::shared_ptr<TriggerOperation>& operation,
                                                          double time, std::function<void()> followUp) {
  CheckThread();
  auto event = std::make_shared<TimedEvent>();
  event->operation = operation;
  event->time = time;
  event->followUp = std::move(followUp);
  const std::weak_ptr<TimedEvent> weak = event;
  event->fire = [this, weak] {
    auto held = weak.lock();
    if (!held) return;
    if (!held->operation.expired() && held->followUp) held->followUp();
    FinishTimedEvent(held);
  };
  event->cancel = [this, weak] {
    auto held = weak.lock();
    if (!held) return;
    if (auto onCancel = std::exchange(held->onCancel, nullptr)) onCancel();
    FinishTimedEvent(held);
  };
  operation->timedEvents.push_front(event);
  timedWatch_.push_back(event);
  return event;
}

std::shared_ptr<TimedEvent> TriggerEngine::AfterCurrentTime(const std::shared_ptr<TriggerOperation>& operation,
                                                            double delay, std::function<void()> followUp) {
  return AtAbsoluteTime(operation, SteadySeconds(*clock_) + delay, std::move(followUp));
}

void TriggerEngine::FireTimedEvent(const std::shared_ptr<TimedEvent>& event) {
  PostTimedEventFunction(event, event->fire);
}

void TriggerEngine::CancelTimedEvent(const std::shared_ptr<TimedEvent>& event) {
  PostTimedEventFunction(event, event->cancel);
}

// Never run inline: a follow-up must not run inside the operation that fired or cancelled it.
void TriggerEngine::PostTimedEventFunction(const std::shared_ptr<TimedEvent>& event,
                                           const std::function<void()>& function) {
  CheckThread();
  if (!event || event->done) return;
  if (auto operation = event->operation.lock()) ++operation->postedEventFunctions;
  event->done = true;
  if (loop_) loop_->Post(function);
}

void TriggerEngine::FinishTimedEvent(const std::shared_ptr<TimedEvent>& event) {
  CheckThread();
  auto operation = event->operation.lock();
  if (!operation) return;
  --operation->postedEventFunctions;
  operation->timedEvents.remove(event);
  UpdateOperation(operation);
}

void TriggerEngine::FireDueTimedEvents() {
  std::vector<std::shared_ptr<TimedEvent>> due;
  std::erase_if(timedWatch_, [&](const std::weak_ptr<TimedEvent>& weak) {
    auto event = weak.lock();
    if (!event || event->done) return true;
    if (!TimedEventDue(*event)) return false;
    due.push_back(std::move(event));
    return true;
  });
  for (const auto& event : due) FireTimedEvent(event);
}

void TriggerEngine::RunExecuteQueue() {
  while (!executeQueue_.empty()) {
    const QueueEntry entry = executeQueue_.top();
    auto operation = FindOperationById(entry.handle);
    if (!operation || operation->state == TriggerState::Canceled || operation->state == TriggerState::Failed) {
      LogInfo("[Handle %" PRIu64 "] Handle in execute queue no longer exists", entry.handle);
      executeQueue_.pop();
      continue;
    }
    if (entry.time > currentTime_) {
      if (queueNotes_.insert({entry.handle, 0}).second)
        LogInfo("Operation [Handle %" PRIu64 "] has not reached the assigned trigger time: %f\t currentTime: %f",
                entry.handle, entry.time, currentTime_);
      return;
    }
    if (static_cast<int32_t>(operation->state) > 3) {
      executeQueue_.pop();
      queueNotes_.erase({entry.handle, 0});
      queueNotes_.erase({entry.handle, 1});
      if (operation->state != TriggerState::Active) OnActive(operation);
      continue;
    }
    if (queueNotes_.insert({entry.handle, 1}).second)
      LogInfo("Operation [Handle %" PRIu64 "] is not ready", entry.handle);
    return;
  }
}

void TriggerEngine::RunDelayedActivations() {
  for (size_t i = 0; i < delayed_.size();) {
    auto entry = delayed_[i];
    auto [operation, step] = FindResourceOwner(*entry.resource);
    if (!step || StateIn(*step, *entry.resource) != PREROLLING)
      ReportHandledException("Unexpected state for delayed resource pending activation.");
    if (entry.activate && entry.activate()) {
      delayed_.erase(delayed_.begin() + static_cast<std::ptrdiff_t>(i));
      ActivateResource(entry.resource);
    } else {
      ++i;
    }
  }
}

void TriggerEngine::UpdateActiveResources() {
  std::vector<std::shared_ptr<TriggerableResource>> collected;
  {
    for (auto& list : slots_) {
      for (const auto& slot : list) {
        if (!slot->active) continue;
        if (!FindOperationById(OperationIdOf(*slot->active))) continue;
        if (slot->active->Update(*this, renderer_)) collected.push_back(slot->active);
      }
    }
  }
  for (const auto& resource : collected) resource->FinishUpdate(shutdownRequested_.load());
}

void TriggerEngine::RemoveEmptySlots() {
  for (auto& list : slots_) {
    for (size_t i = 1; i < list.size();) {
      if (!list[i]->active && !list[i]->pending) {
        list[i] = list.back();
        list.pop_back();
      } else {
        ++i;
      }
    }
  }
}

void TriggerEngine::DestroyFinishedOperations() {
  for (size_t i = 0; i < operations_.size();) {
    auto operation = operations_[i];
    const TriggerState state = operation->state;
    const bool finished =
        state == TriggerState::Canceled || state == TriggerState::Failed || state == TriggerState::Completed;
    if (!finished || operation->outstandingJobs != 0 || operation->postedEventFunctions != 0) {
      ++i;
      continue;
    }
    ClearPendingResources(operation);
    for (const auto& step : operation->steps) step->resources.clear();
    host_->OperationStateChanged(operation->context, kOperationEnded);
    if (auto callback = std::exchange(operation->stateCallback, nullptr))
      callback(operation->Handle(), kOperationEnded);
    LogInfo("[Handle %" PRIu64 "] Operation destroyed: %s", operation->Handle(), operation->name.c_str());
    operations_[i] = operations_.back();
    operations_.pop_back();
  }
}

void TriggerEngine::PublishSnapshot() {
  std::ostringstream out;
  out << "Operation table: " << operations_.size() << " live operations\n";
  int i = 0;
  for (const auto& operation : operations_) {
    out << "  Operation " << i++ << ": [" << TriggerStateName(operation->state) << "] (" << operation->Handle()
        << ") \"" << operation->name << "\"\n";
    int j = 0;
    for (const auto& step : operation->steps) {
      out << "    Step " << j++ << ": " << ActionTypeName(step->actionType) << " [" << TriggerStateName(step->state)
          << "]\n";
      for (size_t k = 0; k < step->resources.size(); ++k) {
        const auto& resource = step->resources[k];
        out << "      Resource " << k << ": " << triggering::resources::ResourceKindName(resource->Kind()) << " ["
            << (resource->IsTriggerable() ? ResourceStateName(step->resourceStates[k]) : "Passive") << "]\n";
      }
    }
  }
  std::lock_guard lock(snapshotMutex_);
  snapshot_ = out.str();
}

std::string TriggerEngine::DumpState() const {
  std::string text;
  {
    std::lock_guard lock(snapshotMutex_);
    text = snapshot_;
  }
  LogError("$-- TriggerEngine panic - dumping internal state --$");
  LogError("----------------------------------------------------");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) LogError("%s", line.c_str());
  return "$-- TriggerEngine panic - dumping internal state --$\n"
         "----------------------------------------------------\n" +
         text;
}

// ---------------------------------------------------------------------------------------------
// Operations their caller follows and activates

TriggerEngine::Operations TriggerEngine::PrerollCue(const bh::data::Cue& cue, const bh::data::TriggerSource& source,
                                                    double time, const bh::data::TriggerOptions& options,
                                                    OperationStateCallback callback,
                                                    std::shared_ptr<const bh::data::TriggerCue> triggerCue,
                                                    uint64_t handle, uint64_t clientData) {
  CheckThread();
  // A cue without actions has nothing to run and nothing to ask the host.
  if (cue.actions().empty()) return {};
  if (handle == 0) handle = AcquireTriggerHandle();
  const CuePreroll preroll{&source, time, std::move(callback)};
  return BuildCueOperations(handle, cue, options, clientData, std::move(triggerCue), &preroll);
}

TriggerEngine::Operations TriggerEngine::PrerollAction(const bh::data::Action& action,
                                                       const bh::data::TriggerSource& source, double time,
                                                       const bh::data::TriggerOptions& options,
                                                       OperationStateCallback callback, uint64_t handle,
                                                       uint64_t clientData) {
  return PrerollActionList({&action}, source, time, options, std::move(callback), handle, clientData, false);
}

TriggerEngine::Operations TriggerEngine::PrerollActions(const std::vector<bh::data::Action>& actions,
                                                        const bh::data::TriggerSource& source, double time,
                                                        const bh::data::TriggerOptions& options,
                                                        OperationStateCallback callback, uint64_t handle,
                                                        uint64_t clientData) {
  std::vector<const bh::data::Action*> list;
  for (const auto& action : actions) list.push_back(&action);
  return PrerollActionList(list, source, time, options, std::move(callback), handle, clientData, true);
}

TriggerEngine::Operations TriggerEngine::PrerollActionList(const std::vector<const bh::data::Action*>& actions,
                                                           const bh::data::TriggerSource& source, double time,
                                                           const bh::data::TriggerOptions& options,
                                                           OperationStateCallback callback, uint64_t handle,
                                                           uint64_t clientData, bool asList) {
  CheckThread();
  if (actions.empty()) return {};
  if (handle == 0) handle = AcquireTriggerHandle();
  ClientContext context;
  (void)uuid::FromMessage(actions.front()->uuid(), &context.actionId);
  context.clientData = clientData;
  context.triggerHandle = handle;
  triggering::ClientChannel asking(context, host_);
  (void)asking.RequestClientContext(handle, *actions.front(), source, time, &context.clientData);
  auto operation = MakeOperation(context, actions.front()->name(), static_cast<int32_t>(actions.size()));
  operation->options = options;
  operation->stateCallback = callback;
  operation->managedByCaller = true;
  PlaylistFlags flags = asList ? ScanPlaylistActions(actions) : PlaylistFlags{};
  const auto kept = CreateSteps(nullptr, actions, operation, flags, asList);
  if (asList) {
    triggering::ClientChannel channel(operation->context, host_);
    for (size_t i = 1; i < actions.size(); ++i) channel.SendAction(*actions[i]);
  }
  Operations result{operation};
  AppendPairedOperations(result, operation, kept, flags, true, callback);
  if (operation->stepCount <= 0) result.erase(result.begin());
  return result;
}

void TriggerEngine::ReportMediaOnLayer(uint64_t handle, int32_t layer) {
  CheckThread();
  auto operation = FindOperationById(handle);
  if (!operation) return;
  for (const auto& step : operation->steps) {
    if (!step || step->actionType != bh::data::Action::ACTION_TYPE_MEDIA) continue;
    for (const auto& resource : step->resources) {
      if (resource->Kind() != triggering::resources::ResourceKind::Media || resource->GetHostRecord()->layer != layer)
        continue;
      ResourceUpdate update{4, static_cast<uint32_t>(layer), 0};
      host_->ResourceStateChanged(*resource->GetHostRecord(), UPDATED, &update);
      return;
    }
  }
}

void TriggerEngine::LinkPrerollComplete(uint64_t handle, double time) {
  CheckThread();
  auto operation = FindOperationById(handle);
  if (!operation) return;
  operation->waitsForNetwork = false;
  operation->linkActivationTime = time;
  UpdateOperation(operation);
}

void TriggerEngine::NotifySequenceEngine(uint32_t destination) {
  if (auto sequences = sequences_.lock()) sequences->PauseDestination(static_cast<int32_t>(destination));
}

bool TriggerEngine::MacroContainsActionType(int32_t type, std::vector<bh::data::CollectionElementType>& visited,
                                            const bh::data::Action_MacroType& macro) {
  if (!macro.has_identification()) return false;
  const auto& identification = macro.identification();
  for (const auto& seen : visited)
    if (uuid::Equals(seen.parameter_uuid(), identification.parameter_uuid())) return false;
  visited.push_back(identification);
  const auto document = DocumentStateStore::Instance().macros_document.Get();
  const bh::data::MacrosDocument_Macro* found = nullptr;
  for (const auto& candidate : document.macros())
    if (found == nullptr && uuid::Equals(candidate.uuid(), identification.parameter_uuid())) found = &candidate;
  if (found == nullptr) return false;
  for (const auto& action : found->actions()) {
    if (action.type() == type) return true;
    if (action.has_macro() && MacroContainsActionType(type, visited, action.macro())) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Completion targets

namespace {

triggering::ICompletionMedia* AsCompletionMedia(const std::shared_ptr<TriggerableResource>& resource) {
  return dynamic_cast<triggering::ICompletionMedia*>(resource.get());
}

bool IsMediaAction(int32_t type) {
  // 12 and 13: the foreground and background media actions of older documents.
  return type == bh::data::Action::ACTION_TYPE_MEDIA || type == 12 || type == 13;
}

}  // namespace

bool TriggerEngine::TimedEventDue(const TimedEvent& event) const {
  if (event.kind == TimedEvent::kEngineTime) return event.time <= currentTime_;
  auto resource = event.media.lock();
  auto* media = AsCompletionMedia(resource);
  if (media == nullptr) return false;
  if (event.kind == TimedEvent::kPlaybackComplete) return media->IsFinished();
  if (media->IsTransportable()) return media->PlaybackTime() >= event.time || media->IsFinished();
  auto operation = event.operation.lock();
  return operation && currentTime_ > operation->assignedTriggerTime + event.time;
}

std::shared_ptr<TimedEvent> TriggerEngine::AfterPlaybackTime(const std::shared_ptr<TriggerOperation>& operation,
                                                             const std::shared_ptr<TriggerableResource>& media,
                                                             double time, std::function<void()> followUp) {
  auto event = AtAbsoluteTime(operation, time, std::move(followUp));
  event->kind = TimedEvent::kPlaybackTime;
  event->media = media;
  return event;
}

std::shared_ptr<TimedEvent> TriggerEngine::AfterPlaybackComplete(const std::shared_ptr<TriggerOperation>& operation,
                                                                 const std::shared_ptr<TriggerableResource>& media,
                                                                 std::function<void()> followUp) {
  auto event = AtAbsoluteTime(operation, 0, std::move(followUp));
  event->kind = TimedEvent::kPlaybackComplete;
  event->media = media;
  return event;
}

void TriggerEngine::EvaluateCompletionTarget(const std::shared_ptr<TriggerOperation>& operation) {
  if (operation->completionTargetType == bh::data::Cue::COMPLETION_TARGET_TYPE_NONE) return;
  std::shared_ptr<TriggerStep> mediaStep;
  std::shared_ptr<TriggerableResource> media;
  for (const auto& step : operation->steps) {
    if (!step || !IsMediaAction(step->actionType)) continue;
    mediaStep = step;
    for (const auto& resource : step->resources)
      if (AsCompletionMedia(resource) != nullptr) {
        media = resource;
        break;
      }
    break;
  }
  if (operation->completionActionType == bh::data::Cue::COMPLETION_ACTION_TYPE_AFTER_TIME)
    return EvaluateCompletionTargetAfterTime(operation, media, mediaStep);
  if (!media) return;
  auto* render = AsCompletionMedia(media);
  const double now = SteadySeconds(*clock_);
  double remaining = 0;
  if (render->IsTransportable()) {
    const double duration = render->Duration();
    remaining = std::max(0.0, duration - render->StartOffset());
    operation->completionMedia = media;
    operation->completionOffset = remaining - duration;
  } else {
    remaining = mediaStep->holdTime;
    operation->completionDueTime = now + remaining;
  }
  if (remaining < 0.5) {
    operation->completionMedia.reset();
    operation->completionDueTime = now + 0.5;
  }
  auto owner = FindResourceOwner(*media).first;
  if (!owner) return;
  const std::weak_ptr<TriggerableResource> weak = media;
  AfterPlaybackTime(owner, media, std::max(0.0, remaining - 1), [this, weak, remaining] {
    if (auto alive = weak.lock()) AfterMediaCompletion(alive, remaining, 0.5);
  });
}

void TriggerEngine::EvaluateCompletionTargetAfterTime(const std::shared_ptr<TriggerOperation>& operation,
                                                      const std::shared_ptr<TriggerableResource>& media,
                                                      const std::shared_ptr<TriggerStep>& mediaStep) {
  std::shared_ptr<rendering::ISlide> slide;
  for (const auto& step : operation->steps) {
    if (!step || step->actionType != bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE) continue;
    for (const auto& resource : step->resources)
      if (auto found = std::dynamic_pointer_cast<triggering::resources::SlideResource>(resource)) {
        slide = found->RenderSlide();
        break;
      }
    break;
  }
  const bool builds = slide && slide->HasBuilds() && slide->GetBuildCount() >= 2;
  auto* render = AsCompletionMedia(media);
  const double completion = operation->completionTime;
  if (render == nullptr || !render->IsForeground()) {
    AfterTimeNoForegroundMedia(operation, builds, slide, std::max(0.0, completion - 1));
  } else if (render->IsTransportable()) {
    operation->completionMedia = media;
    operation->completionOffset = completion;
    auto owner = FindResourceOwner(*media).first;
    if (!owner) return;
    const std::weak_ptr<TriggerableResource> weak = media;
    AfterPlaybackComplete(owner, media, [this, weak, slide, builds] {
      AfterTimeForegroundTransportableMedia(weak.lock(), slide, builds);
    });
  } else {
    const double hold = mediaStep->holdTime;
    operation->completionDueTime = SteadySeconds(*clock_) + hold + completion;
    const std::weak_ptr<TriggerOperation> weak = operation;
    AfterCurrentTime(operation, std::max(0.0, hold + completion - 1), [this, weak, builds, slide] {
      if (auto alive = weak.lock()) {
        alive->completionMedia.reset();
        if (builds) {
          TriggerGotoNextBuild(alive, slide, true);
        } else {
          PrepareAndSubmitCompletionTarget(alive, alive->completionDueTime);
        }
      }
    });
  }
}

void TriggerEngine::AfterTimeNoForegroundMedia(const std::shared_ptr<TriggerOperation>& operation, bool builds,
                                               const std::shared_ptr<rendering::ISlide>& slide, double delay) {
  operation->completionDueTime = SteadySeconds(*clock_) + operation->completionTime;
  if (builds) return TriggerGotoNextBuild(operation, slide, false);
  const std::weak_ptr<TriggerOperation> weak = operation;
  AfterCurrentTime(operation, delay, [this, weak] {
    if (auto alive = weak.lock()) PrepareAndSubmitCompletionTarget(alive, alive->completionDueTime);
  });
}

void TriggerEngine::AfterTimeForegroundTransportableMedia(const std::shared_ptr<TriggerableResource>& media,
                                                          const std::shared_ptr<rendering::ISlide>& slide,
                                                          bool builds) {
  if (!media) return (void)ReportHandledException("Resource cannot be null.");
  auto operation = FindResourceOwner(*media).first;
  if (!operation) return (void)ReportHandledException("Owner cannot be null.");
  const double wait = operation->completionOffset;
  const std::weak_ptr<TriggerOperation> weak = operation;
  if (builds) {
    AfterCurrentTime(operation, std::max(0.0, wait - 1), [this, weak, slide] {
      if (auto alive = weak.lock()) TriggerGotoNextBuild(alive, slide, true);
    });
    return;
  }
  const double due = SteadySeconds(*clock_) + wait;
  AfterCurrentTime(operation, std::max(0.0, wait - 1), [this, weak, due] {
    if (auto alive = weak.lock()) PrepareAndSubmitCompletionTarget(alive, due);
  });
}

void TriggerEngine::AfterMediaCompletion(const std::shared_ptr<TriggerableResource>& media, double remaining,
                                         double threshold) {
  auto operation = FindResourceOwner(*media).first;
  if (!operation) return;
  auto* render = AsCompletionMedia(media);
  const double now = SteadySeconds(*clock_);
  for (auto& target : PrepareCompletionTarget(operation)) {
    if (render != nullptr && render->IsTransportable() && render->IsFinished()) {
      SubmitOperation(target);
      continue;
    }
    target->assignedTriggerTime = operation->completionDueTime;
    std::shared_ptr<TimedEvent> event;
    if (remaining < threshold) {
      event = AtAbsoluteTime(operation, now + threshold, [this, target] { SubmitOperation(target); });
    } else {
      event = AfterPlaybackTime(operation, media, remaining, [this, target] { SubmitInternalOperation(target); });
    }
    event->onCancel = [this, handle = target->Handle()] { CancelOperation(handle); };
  }
}

void TriggerEngine::TriggerGotoNextBuild(const std::shared_ptr<TriggerOperation>& operation,
                                         const std::shared_ptr<rendering::ISlide>& slide, bool adjust) {
  if (!slide) return;
  const double now = SteadySeconds(*clock_);
  const int32_t current = std::max(0, slide->GetCurrentBuild());
  const int32_t count = slide->GetBuildCount();
  double step = slide->GetBuildStepDuration(current);
  const int32_t next = current + 1;
  if (adjust) step = std::max(0.0, step - (now - operation->buildTime));
  operation->completionDueTime = now + operation->completionTime + step;
  operation->buildTime = now;
  const std::weak_ptr<TriggerOperation> weak = operation;
  if (next < count) {
    AtAbsoluteTime(operation, operation->completionDueTime, [this, weak, slide, next] {
      auto alive = weak.lock();
      if (!alive) return;
      TriggerBuildIndex(alive->Handle(), slide->GetUUID(), next);
      TriggerGotoNextBuild(alive, slide, false);
    });
    return;
  }
  AfterCurrentTime(operation, std::max(0.0, step + operation->completionTime - 1), [this, weak] {
    if (auto alive = weak.lock()) PrepareAndSubmitCompletionTarget(alive, alive->completionDueTime);
  });
}

void TriggerEngine::PrepareAndSubmitCompletionTarget(const std::shared_ptr<TriggerOperation>& operation, double due) {
  for (auto& target : PrepareCompletionTarget(operation)) {
    target->assignedTriggerTime = due;
    // Prepared too late: it goes at once.
    if (SteadySeconds(*clock_) > due) {
      SubmitOperation(target);
      continue;
    }
    auto event = AtAbsoluteTime(operation, due, [this, target] { SubmitInternalOperation(target); });
    // A target that was never submitted is in no table: the cancel finds nothing and it goes with the event.
    event->onCancel = [this, handle = target->Handle()] { CancelOperation(handle); };
  }
}

std::vector<std::shared_ptr<TriggerOperation>> TriggerEngine::PrepareCompletionTarget(
    const std::shared_ptr<TriggerOperation>& operation) {
  triggering::CompletionTargetTransfer transfer;
  transfer.handle = AcquireTriggerHandle();
  host_->TriggerTransfer(operation->context, &transfer);
  const std::unique_ptr<void, void (*)(void*)> cueBytes(transfer.cue, std::free);
  const std::unique_ptr<void, void (*)(void*)> optionBytes(transfer.options, std::free);
  if (transfer.cue == nullptr || transfer.cueSize == 0) return {};
  auto target = std::make_shared<bh::data::TriggerCue>();
  if (!target->ParseFromArray(transfer.cue, transfer.cueSize)) {
    LogError("Couldn't parse completion target cue.");
    return {};
  }
  bh::data::TriggerOptions given;
  const bool haveOptions =
      transfer.options != nullptr && transfer.optionsSize > 0 && given.ParseFromArray(transfer.options, transfer.optionsSize);
  bh::data::TriggerOptions options = std::move(operation->options);
  operation->options.Clear();
  options.set_suppress_auto_start_video(false);
  options.set_suppress_media_background(false);
  if (haveOptions) options.set_content_destination(given.content_destination());
  auto targets = CreateCueOperations(transfer.handle, target->cue(), options, transfer.clientValue, target);
  for (const auto& created : targets)
    if (created->options.from_playlist_library()) libraryOperations_.push_back(created);
  return targets;
}

}  // namespace tav
