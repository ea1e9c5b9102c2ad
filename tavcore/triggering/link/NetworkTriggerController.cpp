#include "tavcore/triggering/link/NetworkTriggerController.h"

#include <google/protobuf/io/coded_stream.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/clock/Clock.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/DocumentLookups.h"
#include "tavcore/triggering/engine/TimerActions.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::triggering {

namespace {

using LinkAction = bh::data::NetworkAPI_Action;
using TwoStep = bh::data::NetworkAPI_Action_API_TwoStepTrigger;
using LinkClear = bh::data::NetworkAPI_Action_API_Clear;
using ClearType = bh::data::Action_ClearType;
using TimerType = bh::data::Action_TimerType;

constexpr uint64_t kNanosPerSecond = 1'000'000'000;
constexpr uint64_t kAgreedLead = 10'000'000;  // ns added to the later latency

double SecondsOf(uint64_t ns) {
  return static_cast<double>(ns / kNanosPerSecond) + static_cast<double>(ns % kNanosPerSecond) / 1e9;
}

// Render times before 0 (and NaN) are 0 ns: the conversion of a negative value is undefined.
uint64_t NanosOf(double seconds) {
  if (!(seconds > 0.0)) return 0;
  const double ns = seconds * 1e9;
  return ns >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(ns);
}

std::optional<bh::data::NetworkIdentifier> IdentifierOf(const bh::data::TriggerOptions& options) {
  if (&options == &bh::data::TriggerOptions::default_instance() || !options.has_network_identifier())
    return std::nullopt;
  return options.network_identifier();
}

// The live-video playlist names the action's cue as the first action of one of its cue items.
bool IsLiveVideoCueAction(const bh::data::Action& action) {
  return DocumentStateStore::Instance().live_video_playlist.Read([&](const bh::data::Playlist& playlist) {
    if (!playlist.has_items()) return false;
    for (const auto& item : playlist.items().items())
      if (item.has_cue() && !item.cue().actions().empty() &&
          uuid::TextEquals(item.cue().actions(0).uuid().string(), action.uuid().string()))
        return true;
    return false;
  });
}

bool ClearLayerOf(const ClearType& clear, LinkClear::Layer* layer) {
  const bool announcements =
      clear.content_destination() == bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS;
  switch (clear.target_layer()) {
    case ClearType::CLEAR_TARGET_LAYER_ALL:
      *layer = announcements ? LinkClear::LAYER_ANNOUNCEMENT : LinkClear::LAYER_UNKNOWN;
      return true;
    case ClearType::CLEAR_TARGET_LAYER_AUDIO:
    case ClearType::CLEAR_TARGET_LAYER_AUDIO_EFFECTS:
      *layer = LinkClear::LAYER_AUDIO;
      return true;
    case ClearType::CLEAR_TARGET_LAYER_BACKGROUND:
      *layer = LinkClear::LAYER_MEDIA;
      return true;
    case ClearType::CLEAR_TARGET_LAYER_LIVE_VIDEO:
      *layer = LinkClear::LAYER_VIDEO_INPUT;
      return true;
    case ClearType::CLEAR_TARGET_LAYER_PROP:
      *layer = LinkClear::LAYER_PROP;
      return true;
    case ClearType::CLEAR_TARGET_LAYER_SLIDE:
      *layer = LinkClear::LAYER_PRESENTATION;
      return !announcements;
    case ClearType::CLEAR_TARGET_LAYER_MESSAGES:
      *layer = LinkClear::LAYER_MESSAGE;
      return true;
    default:
      return false;
  }
}

// The clear a received layer asks for, as a local clear action; other layers clear all globally.
struct ReceivedClear {
  LinkClear::Layer layer;
  ClearType::ClearTargetLayer target;
  bh::data::Action::ContentDestination destination;
};
constexpr ReceivedClear kReceivedClears[] = {
    {LinkClear::LAYER_VIDEO_INPUT, ClearType::CLEAR_TARGET_LAYER_LIVE_VIDEO,
     bh::data::Action::CONTENT_DESTINATION_GLOBAL},
    {LinkClear::LAYER_MEDIA, ClearType::CLEAR_TARGET_LAYER_BACKGROUND,
     bh::data::Action::CONTENT_DESTINATION_GLOBAL},
    {LinkClear::LAYER_PRESENTATION, ClearType::CLEAR_TARGET_LAYER_SLIDE,
     bh::data::Action::CONTENT_DESTINATION_GLOBAL},
    {LinkClear::LAYER_ANNOUNCEMENT, ClearType::CLEAR_TARGET_LAYER_ALL,
     bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS},
    {LinkClear::LAYER_PROP, ClearType::CLEAR_TARGET_LAYER_PROP, bh::data::Action::CONTENT_DESTINATION_GLOBAL},
    {LinkClear::LAYER_MESSAGE, ClearType::CLEAR_TARGET_LAYER_MESSAGES,
     bh::data::Action::CONTENT_DESTINATION_GLOBAL},
    {LinkClear::LAYER_AUDIO, ClearType::CLEAR_TARGET_LAYER_AUDIO,
     bh::data::Action::CONTENT_DESTINATION_GLOBAL},
};

void ClearActionOf(const LinkClear& clear, ClearType& out) {
  out.set_target_layer(ClearType::CLEAR_TARGET_LAYER_ALL);
  out.set_content_destination(bh::data::Action::CONTENT_DESTINATION_GLOBAL);
  if (clear.ClearInfo_case() != LinkClear::kLayer) return;
  for (const auto& row : kReceivedClears)
    if (row.layer == clear.layer()) {
      out.set_target_layer(row.target);
      out.set_content_destination(row.destination);
    }
}

bool BuildTwoStepMedia(TwoStep& step, const bh::data::Action& action, const bh::data::TriggerOptions& options,
                       const std::optional<bh::data::NetworkIdentifier>& identifier) {
  if (options.has_trigger_source() && options.trigger_source().has_playlist_location())
    return FillPresentationPath(options, *step.mutable_presentation());
  switch (action.media().MediaType_case()) {
    case bh::data::Action_MediaType::kAudio:
      return AppendIdentifierComponents(identifier, *step.mutable_audio()->mutable_index_path_components());
    case bh::data::Action_MediaType::kImage:
    case bh::data::Action_MediaType::kVideo:
      return AppendIdentifierComponents(identifier, *step.mutable_media()->mutable_index_path_components());
    case bh::data::Action_MediaType::kLiveVideo:
      if (IsLiveVideoCueAction(action))
        return CopyIdentifierComponent(identifier, *step.mutable_video_input()->mutable_video_input_id(), 1);
      return AppendIdentifierComponents(identifier, *step.mutable_media()->mutable_index_path_components());
    default:
      return false;
  }
}

bool BuildTimerMessages(bh::data::NetworkAPI& immediate, bh::data::NetworkAPI& deferred,
                        const TimerType& timer,
                        const std::optional<bh::data::NetworkIdentifier>& identifier) {
  LinkComponent component;
  if (!CopyIdentifierComponent(identifier, component, 0)) return false;
  auto& now = *immediate.mutable_action()->mutable_timer();
  auto& later = *deferred.mutable_action()->mutable_timer();
  switch (timer.action_type()) {
    case TimerType::ACTION_START:
      *later.mutable_start()->mutable_identifier() = component;
      break;
    case TimerType::ACTION_STOP:
      *later.mutable_stop()->mutable_identifier() = component;
      break;
    case TimerType::ACTION_RESET:
      *later.mutable_reset()->mutable_identifier() = component;
      break;
    case TimerType::ACTION_RESET_AND_START:
      *now.mutable_reset()->mutable_identifier() = component;
      *later.mutable_start()->mutable_identifier() = component;
      break;
    case TimerType::ACTION_STOP_AND_RESET:
      *now.mutable_stop()->mutable_identifier() = component;
      *later.mutable_reset()->mutable_identifier() = component;
      break;
    default: {
      auto& configure = *later.mutable_configure();
      *configure.mutable_identifier() = component;
      *configure.mutable_configuration() = timer.timer_configuration();
      break;
    }
  }
  if (now.TimerAction_case() == bh::data::NetworkAPI_Action_API_Timer::TIMERACTION_NOT_SET)
    immediate.mutable_action()->clear_timer();
  return true;
}

// The link messages of one action: what goes out at once and what goes out at activation.
bool BuildLinkMessages(bh::data::NetworkAPI& immediate, bh::data::NetworkAPI& deferred, uint64_t id,
                       const bh::data::Action& action, const bh::data::TriggerOptions& options) {
  const auto identifier = IdentifierOf(options);
  TwoStep step;
  bool built = false;
  switch (action.type()) {
    case bh::data::Action::ACTION_TYPE_MEDIA:
      built = BuildTwoStepMedia(step, action, options, identifier);
      break;
    case bh::data::Action::ACTION_TYPE_TIMER:
      return BuildTimerMessages(immediate, deferred, action.timer(), identifier);
    case bh::data::Action::ACTION_TYPE_CLEAR: {
      LinkClear::Layer layer{};
      if (!ClearLayerOf(action.clear(), &layer)) return false;
      deferred.mutable_action()->mutable_clear()->set_layer(layer);
      return true;
    }
    case bh::data::Action::ACTION_TYPE_PROP:
    case bh::data::Action::ACTION_TYPE_PROP_SLIDE: {
      if (!identifier) return false;
      auto& prop = *step.mutable_prop();
      built = CopyIdentifierComponent(identifier, *prop.mutable_identifier(), 0) &&
              AppendIdentifierComponents(tav::ToPropCollectionIdentifier(*identifier),
                                         *prop.mutable_index_path_components());
      break;
    }
    case bh::data::Action::ACTION_TYPE_MESSAGE: {
      auto& message = *step.mutable_message();
      *message.mutable_token_values() = action.message().content();
      built = CopyIdentifierComponent(identifier, *message.mutable_identifier(), 0);
      break;
    }
    case bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE:
      built = FillPresentationPath(options, *step.mutable_presentation());
      break;
    case bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK:
      return CopyIdentifierComponent(identifier,
                                     *deferred.mutable_action()->mutable_look()->mutable_identifier(), 0);
    case bh::data::Action::ACTION_TYPE_MACRO: {
      if (!identifier) return false;
      auto& macro = *deferred.mutable_action()->mutable_macro();
      return CopyIdentifierComponent(identifier, *macro.mutable_identifier(), 0) &&
             AppendIdentifierComponents(tav::ToMacroCollectionIdentifier(*identifier),
                                        *macro.mutable_index_path_components());
    }
    case bh::data::Action::ACTION_TYPE_CLEAR_GROUP:
      return CopyIdentifierComponent(
          identifier, *deferred.mutable_action()->mutable_clear()->mutable_group_identifier(), 0);
    default:
      return false;
  }
  if (!built) return false;
  step.set_id(id);
  step.set_operation(TwoStep::OPERATION_PREROLL);
  *immediate.mutable_action()->mutable_two_step_trigger() = step;
  step.set_operation(TwoStep::OPERATION_ACTIVATE);
  *deferred.mutable_action()->mutable_two_step_trigger() = std::move(step);
  return true;
}

bool HoldsCommand(const bh::data::NetworkAPI& message) {
  return message.has_action() && message.action().Command_case() != LinkAction::COMMAND_NOT_SET;
}

// The identifier of a prop or macro command: its index path when it has one, else the single one.
template <typename Command>
std::optional<bh::data::NetworkIdentifier> PathOrSingle(const Command& command) {
  if (!command.index_path_components().empty()) return ToNetworkIdentifier(command.index_path_components());
  return ToNetworkIdentifier(command.identifier());
}

std::optional<bh::data::NetworkIdentifier> LibraryPath(
    const bh::data::NetworkAPI_Action_API_Trigger_Presentation_LibraryPresentation& library) {
  bh::data::NetworkIdentifier path;
  for (const auto* component :
       {&library.library_component(), &library.presentation_component(), &library.cue_component()}) {
    auto one = ToNetworkIdentifier(*component);
    if (!one) return std::nullopt;
    *path.add_identifiers() = one->identifiers(0);
  }
  return path;
}

// What the trigger loop reports of a showing presentation.
struct ShowingSlide {
  uint64_t handle = 0;
  TavUUID presentation{};
  bool isSlide = false;
  int32_t buildIndex = 0;
  int32_t buildCount = 0;
  bh::data::TriggerOptions options;
};

bool MatchesPath(const ShowingSlide& showing, const bh::data::NetworkIdentifier& path,
                 bh::data::TriggerSource::LocationCase kind) {
  const auto& options = showing.options;
  if (options.trigger_source().Location_case() != kind) return false;
  const auto& identifier = options.network_identifier();
  if (path.identifiers_size() >= 2) return IdentifiersEqual(identifier, path);
  if (path.identifiers_size() == 1 && kind == bh::data::TriggerSource::kPlaylistLocation)
    return identifier.identifiers_size() >= 1 && showing.isSlide &&
           ComponentsEqual(identifier.identifiers(identifier.identifiers_size() - 1), path.identifiers(0));
  return false;
}

std::vector<bh::data::NetworkAPI> OneLinkMessage(bh::data::NetworkAPI&& message) {
  std::vector<bh::data::NetworkAPI> out;
  out.push_back(std::move(message));
  return out;
}

// What waits for a late member is kept a minute at most: a member that never answers leaves nothing.
constexpr int64_t kLateMemberKeptNs = 60'000'000'000;

template <typename Map, typename Stamp>
void PruneOlderThan(Map& map, int64_t now, Stamp stamp) {
  for (auto it = map.begin(); it != map.end();)
    it = now - stamp(it->second) > kLateMemberKeptNs ? map.erase(it) : ++it;
}

}  // namespace

struct NetworkTriggerController::Data {
  struct PendingLinkTrigger {
    uint64_t handle = 0;
    std::weak_ptr<event_loop::Timer> waitTimer;
    bool remotePrerolled = false;
    bh::data::NetworkAPI deferred;
  };
  struct RemoteLinkOperation {
    uint64_t remoteId = 0;
    bool done = false;
    bool succeeded = false;
    // The linked machine activated before this preroll finished: it goes on air once it has.
    bool activationWaits = false;
    double seconds = 0;
    int64_t activatedAt = 0;  // ns of the engine clock
  };
  // A linked machine's activation that came before its operations here existed (the host still
  // answering), by remote id.
  struct EarlyActivation {
    double seconds = 0;
    int64_t activatedAt = 0;
  };

  // Set and cleared on the loop thread; hub threads read them to take handles.
  std::atomic<IInternalTriggering*> engine{nullptr};
  std::atomic<ITriggerEngine*> engineFace{nullptr};
  std::shared_ptr<event_loop::IEventLoop> loop;
  std::shared_ptr<ITriggerHost> host;
  std::atomic<bool> linkEnabled{false};
  std::atomic<uint64_t> nextLinkId{1};
  std::atomic<uint64_t> clockRenderTime{0};
  std::atomic<uint64_t> linkLatency{0};
  std::atomic<int64_t> clockOffset{0};
  std::mutex mutex;
  std::unordered_map<uint64_t, PendingLinkTrigger> pendingTriggers;
  std::unordered_map<uint64_t, RemoteLinkOperation> remoteOperations;
  std::unordered_map<uint64_t, EarlyActivation> earlyActivations;
  // Link ids activated here before every linked machine had prerolled them, with the moment: a
  // member's late preroll_complete is told to the host.
  std::unordered_map<uint64_t, int64_t> activatedAhead;

  void StopWaitTimer(PendingLinkTrigger& pending) const {
    if (auto timer = pending.waitTimer.lock(); timer && loop) loop->RemoveTimer(timer);
    pending.waitTimer.reset();
  }
};

NetworkTriggerController::NetworkTriggerController() : data_(std::make_unique<Data>()) {}

NetworkTriggerController::~NetworkTriggerController() = default;

void NetworkTriggerController::Initialize(IInternalTriggering* engine, ITriggerEngine* engineFace,
                                          std::shared_ptr<event_loop::IEventLoop> loop,
                                          std::shared_ptr<ITriggerHost> host) {
  data_->engine = engine;
  data_->engineFace = engineFace;
  data_->loop = std::move(loop);
  data_->host = std::move(host);
}

void NetworkTriggerController::Shutdown() {
  std::vector<uint64_t> remote;
  {
    std::lock_guard lock(data_->mutex);
    for (const auto& [handle, operation] : data_->remoteOperations) remote.push_back(handle);
    for (auto& [id, pending] : data_->pendingTriggers) data_->StopWaitTimer(pending);
    data_->remoteOperations.clear();
    data_->pendingTriggers.clear();
    data_->earlyActivations.clear();
    data_->activatedAhead.clear();
  }
  // Cancelling tells this controller of the cancellation, which takes the mutex again.
  if (IInternalTriggering* engine = data_->engine)
    for (uint64_t handle : remote) engine->CancelOperation(handle);
  data_->engine = nullptr;
  data_->engineFace = nullptr;
}

// ------------------------------------------------------------------------------------ Sending side

void NetworkTriggerController::Send(Outgoing messages) const {
  if (messages.empty()) return;
  const auto hub = InterfaceRegistry::Current().Get<IIPCHub>();
  if (!hub) return;
  for (auto& message : messages) SendOne(*hub, message);
}

// An envelope that holds the message alone is the field's tag, the message's length and the
// message: written as such, once, into a buffer on the stack when it fits, with no envelope built.
void NetworkTriggerController::SendOne(IIPCHub& hub, const bh::data::NetworkAPI& message) const {
  using google::protobuf::io::CodedOutputStream;
  static_assert(bh::data::TavApiOut::kNetworkApiFieldNumber == 3);
  constexpr uint8_t kEnvelopeTag = (3 << 3) | 2;  // field 3, length-delimited
  const size_t size = message.ByteSizeLong();
  const size_t total = 1 + CodedOutputStream::VarintSize64(size) + size;
  uint8_t small[256];
  std::string large;
  uint8_t* bytes = small;
  if (total > sizeof small) {
    large.resize(total);
    bytes = reinterpret_cast<uint8_t*>(large.data());
  }
  bytes[0] = kEnvelopeTag;
  message.SerializeWithCachedSizesToArray(CodedOutputStream::WriteVarint64ToArray(size, bytes + 1));
  hub.SendCommand(kNetworkApiListener, 0, TavDataOut{bytes, total});
}

void NetworkTriggerController::AddPrerollComplete(Outgoing& out, uint64_t id, bool success) const {
  auto& complete = *out.emplace_back().mutable_action()->mutable_preroll_complete();
  complete.set_id(id);
  complete.set_failed(!success);
  complete.set_latency(data_->linkLatency.load());
}

void NetworkTriggerController::SendPrerollComplete(uint64_t id, bool success) const {
  Outgoing out;
  AddPrerollComplete(out, id, success);
  Send(std::move(out));
}

bool NetworkTriggerController::ForwardAction(uint64_t handle, const bh::data::Action& action,
                                             const bh::data::TriggerOptions& options) {
  if (!data_->linkEnabled.load()) return false;
  const uint64_t id = data_->nextLinkId.fetch_add(1);
  bh::data::NetworkAPI immediate;
  bh::data::NetworkAPI deferred;
  if (!BuildLinkMessages(immediate, deferred, id, action, options)) return false;
  // Recorded before the preroll goes out: a member on the same host can answer before Send returns.
  {
    std::lock_guard lock(data_->mutex);
    data_->pendingTriggers.try_emplace(id, Data::PendingLinkTrigger{handle, {}, false, std::move(deferred)});
  }
  const bool twoStep = immediate.action().has_two_step_trigger();
  if (HoldsCommand(immediate)) Send(OneLinkMessage(std::move(immediate)));
  return twoStep;
}

void NetworkTriggerController::ForwardClear(int32_t layer, const bh::data::NetworkIdentifier& identifier) {
  const std::optional<bh::data::NetworkIdentifier> named = identifier;
  bh::data::NetworkAPI message;
  if (layer == 6) {
    if (!CopyIdentifierComponent(
            named, *message.mutable_action()->mutable_message_()->mutable_clear()->mutable_identifier(), 0))
      return;
  } else if (layer == 5) {
    auto& clear = *message.mutable_action()->mutable_prop()->mutable_clear();
    if (!CopyIdentifierComponent(named, *clear.mutable_identifier(), 0)) return;
    AppendIdentifierComponents(tav::ToPropCollectionIdentifier(identifier),
                               *clear.mutable_index_path_components());
  } else {
    return;
  }
  Send(OneLinkMessage(std::move(message)));
}

void NetworkTriggerController::ForwardPresentationTrigger(const bh::data::TriggerOptions& options) {
  if (!data_->linkEnabled.load()) return;
  bh::data::NetworkAPI message;
  if (FillPresentationPath(options, *message.mutable_action()->mutable_trigger()->mutable_presentation()))
    Send(OneLinkMessage(std::move(message)));
}

void NetworkTriggerController::PrerollComplete(uint64_t handle) {
  Outgoing out;
  {
    std::lock_guard lock(data_->mutex);
    for (auto& [id, pending] : data_->pendingTriggers) {
      if (pending.handle != handle || pending.remotePrerolled || !data_->loop) continue;
      IInternalTriggering* engine = data_->engine;
      pending.waitTimer = data_->loop->CreateTimer(
          [engine, handle] {
            if (engine) engine->LinkPrerollComplete(handle, 0.0);
          },
          kLinkWait, true);
    }
    if (const auto found = data_->remoteOperations.find(handle); found != data_->remoteOperations.end()) {
      found->second.done = true;
      found->second.succeeded = true;
      AnswerWhenSettled(out, found->second.remoteId);
      if (found->second.activationWaits) {
        // Late rather than never: the leader went on air without this machine.
        LogWarning("Link trigger %llu goes on air %lld ms late here: its preroll finished after the linked "
                   "machine's activation",
                   static_cast<unsigned long long>(found->second.remoteId),
                   static_cast<long long>((tavplatform::clock::NowNs() - found->second.activatedAt) / 1'000'000));
        InternalActivate(handle, found->second.seconds);
        data_->remoteOperations.erase(found);
      }
    }
  }
  Send(std::move(out));
}

void NetworkTriggerController::AnswerWhenSettled(Outgoing& out, uint64_t remoteId) const {
  bool success = true;
  for (const auto& [handle, operation] : data_->remoteOperations) {
    if (operation.remoteId != remoteId) continue;
    if (!operation.done) return;
    success = success && operation.succeeded;
  }
  AddPrerollComplete(out, remoteId, success);
}

void NetworkTriggerController::ReceivePrerollComplete(uint64_t id, bool failed, uint64_t latency) {
  std::lock_guard lock(data_->mutex);
  const auto found = data_->pendingTriggers.find(id);
  if (found == data_->pendingTriggers.end()) {
    if (const auto ahead = data_->activatedAhead.find(id); ahead != data_->activatedAhead.end()) {
      const long long late = (tavplatform::clock::NowNs() - ahead->second) / 1'000'000;
      if (failed)
        LogWarning("A linked machine could not preroll link trigger %llu, which went on air here %lld ms ago",
                   static_cast<unsigned long long>(id), late);
      else
        LogWarning("A linked machine finished prerolling link trigger %llu %lld ms after it went on air here: "
                   "it shows there late",
                   static_cast<unsigned long long>(id), late);
      data_->activatedAhead.erase(ahead);
    }
    return;
  }
  auto& pending = found->second;
  double seconds = 0.0;
  if (!failed)
    seconds =
        SecondsOf(std::max(data_->linkLatency.load(), latency) + data_->clockRenderTime.load() + kAgreedLead);
  pending.remotePrerolled = true;
  if (!data_->loop) return;
  // The wait timer comes off in the job that releases: removing it from here would wake the loop
  // once for the removal and again for the job.
  data_->loop->Post([this, handle = pending.handle, seconds, timer = std::exchange(pending.waitTimer, {})] {
    if (const auto waiting = timer.lock()) data_->loop->RemoveTimer(waiting);
    if (IInternalTriggering* engine = data_->engine) engine->LinkPrerollComplete(handle, seconds);
  });
}

void NetworkTriggerController::OperationActivated(uint64_t handle, double renderTime) {
  Outgoing out;
  {
    std::lock_guard lock(data_->mutex);
    for (auto it = data_->pendingTriggers.begin(); it != data_->pendingTriggers.end();) {
      if (it->second.handle != handle) {
        ++it;
        continue;
      }
      auto& deferred = it->second.deferred;
      if (deferred.action().has_two_step_trigger()) {
        deferred.mutable_action()->mutable_two_step_trigger()->set_render_time(
            NanosOf(renderTime) + static_cast<uint64_t>(data_->clockOffset.load()));
        if (!it->second.remotePrerolled) NoteActivatedAhead(it->first);
      }
      if (HoldsCommand(deferred)) out.push_back(std::move(deferred));
      data_->StopWaitTimer(it->second);
      it = data_->pendingTriggers.erase(it);
    }
  }
  Send(std::move(out));
}

void NetworkTriggerController::OperationCanceled(uint64_t handle) {
  Outgoing out;
  {
    std::lock_guard lock(data_->mutex);
    for (auto it = data_->pendingTriggers.begin(); it != data_->pendingTriggers.end();) {
      if (it->second.handle != handle) {
        ++it;
        continue;
      }
      data_->StopWaitTimer(it->second);
      it = data_->pendingTriggers.erase(it);
    }
    if (const auto found = data_->remoteOperations.find(handle); found != data_->remoteOperations.end()) {
      found->second.done = true;
      const uint64_t remoteId = found->second.remoteId;
      bool open = false;
      for (const auto& [other, operation] : data_->remoteOperations)
        open = open || (operation.remoteId == remoteId && !operation.done);
      if (!open) AddPrerollComplete(out, remoteId, false);
      if (found->second.activationWaits) {
        LogWarning("Link trigger %llu was cancelled here before it could go on air",
                   static_cast<unsigned long long>(remoteId));
        data_->remoteOperations.erase(found);
      }
    }
  }
  Send(std::move(out));
}

bool NetworkTriggerController::SetLinkEnabled(bool enabled) { return data_->linkEnabled.exchange(enabled); }

void NetworkTriggerController::UpdateClockSync(uint64_t latency, double renderTime, int64_t clockOffset) {
  data_->linkLatency.store(latency);
  data_->clockRenderTime.store(NanosOf(renderTime));
  data_->clockOffset.store(clockOffset);
}

// ---------------------------------------------------------------------------------- Receiving side

bool NetworkTriggerController::LinkMessageReceived(const bh::data::NetworkAPI_Action& action) {
  switch (action.Command_case()) {
    case LinkAction::kClear:
      if (action.clear().has_group_identifier())
        RequestAndTrigger(ToNetworkIdentifier(action.clear().group_identifier()),
                          TavTriggerDataRequestType::ClearGroup, nullptr);
      else
        ReceiveClear(action.clear());
      return false;
    case LinkAction::kTrigger: {
      const auto& trigger = action.trigger();
      using Trigger = bh::data::NetworkAPI_Action_API_Trigger;
      using Presentation = bh::data::NetworkAPI_Action_API_Trigger_Presentation;
      switch (trigger.TriggerData_case()) {
        case Trigger::kPresentation: {
          const auto& presentation = trigger.presentation();
          if (presentation.PresentationSource_case() == Presentation::kPlaylistIndexPath) {
            const auto path = ToNetworkIdentifier(presentation.playlist_index_path().index_path_components());
            if (path)
              AdvanceOrElse(*path, bh::data::TriggerSource::kPlaylistLocation, nullptr, [this, path] {
                RequestAndTrigger(path, TavTriggerDataRequestType::PlaylistPresentation, nullptr);
              });
          } else if (presentation.PresentationSource_case() == Presentation::kLibraryIndexPath) {
            const auto path = LibraryPath(presentation.library_index_path());
            if (path)
              AdvanceOrElse(*path, bh::data::TriggerSource::kLibraryLocation, nullptr, [this, path] {
                RequestAndTrigger(path, TavTriggerDataRequestType::LibraryPresentation, nullptr);
              });
          }
          return false;
        }
        case Trigger::kMedia:
          RequestAndTrigger(ToNetworkIdentifier(trigger.media().index_path_components()),
                            TavTriggerDataRequestType::Media,
                            [](auto& item, const auto& id) { ResolveCue(item, id, CuePlaylist::Media); });
          return false;
        case Trigger::kVideoInput:
          RequestAndTrigger(ToNetworkIdentifier(trigger.video_input().video_input_id()),
                            TavTriggerDataRequestType::VideoInput,
                            [](auto& item, const auto& id) { ResolveCue(item, id, CuePlaylist::LiveVideo); });
          return false;
        case Trigger::kAudio:
          RequestAndTrigger(ToNetworkIdentifier(trigger.audio().index_path_components()),
                            TavTriggerDataRequestType::Audio,
                            [](auto& item, const auto& id) { ResolveCue(item, id, CuePlaylist::Audio); });
          return false;
        default:
          return true;
      }
    }
    case LinkAction::kProp:
      if (action.prop().has_trigger()) {
        if (const auto identifier = PathOrSingle(action.prop().trigger()))
          BuildAndTrigger(*identifier, TavTriggerDataRequestType::Prop, MakePropTrigger);
        return false;
      }
      if (action.prop().has_clear()) {
        if (const auto identifier = PathOrSingle(action.prop().clear())) ClearSlot(5, *identifier);
        return false;
      }
      return true;
    case LinkAction::kTimer:
      if (action.timer().TimerAction_case() == bh::data::NetworkAPI_Action_API_Timer::TIMERACTION_NOT_SET)
        return true;
      ReceiveTimer(action.timer());
      return false;
    case LinkAction::kMessage:
      if (action.message_().has_trigger()) {
        const auto& trigger = action.message_().trigger();
        if (const auto identifier = ToNetworkIdentifier(trigger.identifier()))
          BuildAndTrigger(*identifier, TavTriggerDataRequestType::Message,
                          [tokens = trigger.token_values()](auto& item, const auto& id) {
                            return FillMessage(item, id, tokens);
                          });
        return false;
      }
      if (action.message_().has_clear()) {
        if (const auto identifier = ToNetworkIdentifier(action.message_().clear().identifier()))
          ClearSlot(6, *identifier);
        return false;
      }
      return true;
    case LinkAction::kMacro:
      if (const auto identifier = PathOrSingle(action.macro()))
        BuildAndTrigger(*identifier, TavTriggerDataRequestType::Macro, FillMacroItem);
      return false;
    case LinkAction::kLook:
      RequestAndTrigger(
          ToNetworkIdentifier(action.look().identifier()), TavTriggerDataRequestType::Look,
          [look = action.look().identifier()](auto& item, const auto&) { FillAudienceLookItem(item, look); });
      return false;
    case LinkAction::kTwoStepTrigger:
      return ReceiveTwoStep(action.two_step_trigger());
    case LinkAction::kPrerollComplete: {
      const auto& complete = action.preroll_complete();
      ReceivePrerollComplete(complete.id(), complete.failed(), complete.latency());
      return false;
    }
    default:
      return true;
  }
}

void NetworkTriggerController::ReceiveClear(const bh::data::NetworkAPI_Action_API_Clear& clear) {
  bh::data::NetworkTriggerDataItem item;
  auto& action = *item.mutable_action();
  action.set_type(bh::data::Action::ACTION_TYPE_CLEAR);
  ClearActionOf(clear, *action.mutable_clear());
  uuid::WriteToMessage(uuid::Null(), action.mutable_uuid());
  IInternalTriggering* engine = data_->engine;
  if (!engine) return;
  InternalPreroll(engine->AcquireTriggerHandle(), std::move(item), std::nullopt, true, 0, nullptr);
}

void NetworkTriggerController::ReceiveTimer(const bh::data::NetworkAPI_Action_API_Timer& timer) {
  using Timer = bh::data::NetworkAPI_Action_API_Timer;
  if (timer.has_configure()) {
    const auto identifier = ToNetworkIdentifier(timer.configure().identifier());
    if (!identifier) return;
    if (const auto changed = tav::ConfigureStoredTimer(*identifier, timer.configure().configuration()))
      SendDataResponseToHost(tav::MakeTimerStateResponse(*changed, false));
    return;
  }
  const LinkComponent* component = nullptr;
  TimerType::TimerAction kind = TimerType::ACTION_START;
  switch (timer.TimerAction_case()) {
    case Timer::kStart:
      component = &timer.start().identifier();
      break;
    case Timer::kStop:
      component = &timer.stop().identifier(), kind = TimerType::ACTION_STOP;
      break;
    default:
      component = &timer.reset().identifier(), kind = TimerType::ACTION_STOP_AND_RESET;
      break;
  }
  if (const auto identifier = ToNetworkIdentifier(*component))
    BuildAndTrigger(*identifier, TavTriggerDataRequestType::Timer,
                    [kind](auto& item, const auto& id) { return FillTimerItem(item, id, kind); });
}

bool NetworkTriggerController::ReceiveTwoStep(const TwoStep& trigger) {
  const uint64_t id = trigger.id();
  if (trigger.operation() == TwoStep::OPERATION_ACTIVATE) {
    ActivateRemoteOperations(id, trigger.render_time());
    return false;
  }
  using Presentation = bh::data::NetworkAPI_Action_API_Trigger_Presentation;
  switch (trigger.TriggerData_case()) {
    case TwoStep::kPresentation: {
      const auto& presentation = trigger.presentation();
      std::optional<bh::data::NetworkIdentifier> path;
      bh::data::TriggerSource::LocationCase kind{};
      TavTriggerDataRequestType type{};
      if (presentation.PresentationSource_case() == Presentation::kPlaylistIndexPath) {
        path = ToNetworkIdentifier(presentation.playlist_index_path().index_path_components());
        kind = bh::data::TriggerSource::kPlaylistLocation;
        type = TavTriggerDataRequestType::PlaylistPresentation;
      } else if (presentation.PresentationSource_case() == Presentation::kLibraryIndexPath) {
        path = LibraryPath(presentation.library_index_path());
        kind = bh::data::TriggerSource::kLibraryLocation;
        type = TavTriggerDataRequestType::LibraryPresentation;
      } else {
        return true;
      }
      if (!path) return false;
      AdvanceOrElse(
          *path, kind, [this, id] { SendPrerollComplete(id, true); },
          [this, path, type, id] { RequestAndPreroll(path, type, id, nullptr); });
      return false;
    }
    case TwoStep::kMedia:
      RequestAndPreroll(ToNetworkIdentifier(trigger.media().index_path_components()),
                        TavTriggerDataRequestType::Media, id,
                        [](auto& item, const auto& path) { ResolveCue(item, path, CuePlaylist::Media); });
      return false;
    case TwoStep::kAudio:
      RequestAndPreroll(ToNetworkIdentifier(trigger.audio().index_path_components()),
                        TavTriggerDataRequestType::Audio, id,
                        [](auto& item, const auto& path) { ResolveCue(item, path, CuePlaylist::Audio); });
      return false;
    case TwoStep::kVideoInput:
      RequestAndPreroll(ToNetworkIdentifier(trigger.video_input().video_input_id()),
                        TavTriggerDataRequestType::VideoInput, id,
                        [](auto& item, const auto& path) { ResolveCue(item, path, CuePlaylist::LiveVideo); });
      return false;
    case TwoStep::kProp:
      if (const auto identifier = PathOrSingle(trigger.prop()))
        BuildAndPreroll(*identifier, TavTriggerDataRequestType::Prop, id, MakePropTrigger);
      return false;
    case TwoStep::kMessage:
      if (const auto identifier = ToNetworkIdentifier(trigger.message().identifier()))
        BuildAndPreroll(*identifier, TavTriggerDataRequestType::Message, id,
                        [tokens = trigger.message().token_values()](auto& item, const auto& path) {
                          return FillMessage(item, path, tokens);
                        });
      return false;
    default:
      return true;
  }
}

void NetworkTriggerController::RequestAndTrigger(const std::optional<bh::data::NetworkIdentifier>& identifier,
                                                 TavTriggerDataRequestType type, Filler filler) {
  IInternalTriggering* engine = data_->engine;
  if (!identifier || !engine) return;
  const uint64_t handle = engine->AcquireTriggerHandle();
  ClientChannel channel(ClientContext{}, data_->host);
  channel.RequestTriggerData(
      handle, *identifier, static_cast<int32_t>(type),
      [weak = weak_from_this(), handle, identifier = *identifier, filler = std::move(filler)](
          bool ok, bh::data::NetworkTriggerDataItem* item, uint64_t clientData) mutable {
        const auto self = weak.lock();
        if (!self || !ok) return;
        bh::data::NetworkTriggerDataItem taken;
        if (item) taken.Swap(item);
        if (filler) filler(taken, identifier);
        self->InternalPreroll(handle, std::move(taken), std::move(identifier), true, clientData, nullptr);
      });
}

void NetworkTriggerController::RequestAndPreroll(const std::optional<bh::data::NetworkIdentifier>& identifier,
                                                 TavTriggerDataRequestType type, uint64_t id, Filler filler) {
  IInternalTriggering* engine = data_->engine;
  if (!identifier || !engine) return;
  const uint64_t handle = engine->AcquireTriggerHandle();
  ClientChannel channel(ClientContext{}, data_->host);
  channel.RequestTriggerData(
      handle, *identifier, static_cast<int32_t>(type),
      [weak = weak_from_this(), handle, id, identifier = *identifier, filler = std::move(filler)](
          bool ok, bh::data::NetworkTriggerDataItem* item, uint64_t clientData) mutable {
        const auto self = weak.lock();
        if (!self) return;
        if (!ok) return self->SendPrerollComplete(id, false);
        bh::data::NetworkTriggerDataItem taken;
        if (item) taken.Swap(item);
        if (filler) filler(taken, identifier);
        self->InternalPreroll(
            handle, std::move(taken), std::move(identifier), false, clientData,
            [self, id](const Operations& operations) { self->RegisterRemoteOperations(id, operations); });
      });
}

void NetworkTriggerController::BuildAndTrigger(const bh::data::NetworkIdentifier& identifier,
                                               TavTriggerDataRequestType type, const LocalFiller& filler) {
  auto item = MakeLocalTriggerDataItem(identifier, type);
  if (filler(item, identifier)) InternalPreroll(0, std::move(item), identifier, true, 0, nullptr);
}

void NetworkTriggerController::BuildAndPreroll(const bh::data::NetworkIdentifier& identifier,
                                               TavTriggerDataRequestType type, uint64_t id,
                                               const LocalFiller& filler) {
  auto item = MakeLocalTriggerDataItem(identifier, type);
  if (!filler(item, identifier)) return SendPrerollComplete(id, false);
  InternalPreroll(0, std::move(item), identifier, false, 0,
                  [this, id](const Operations& operations) { RegisterRemoteOperations(id, operations); });
}

void NetworkTriggerController::RegisterRemoteOperations(uint64_t id, const Operations& operations) {
  if (operations.empty()) {
    std::lock_guard lock(data_->mutex);
    data_->earlyActivations.erase(id);
    return SendPrerollComplete(id, false);
  }
  std::lock_guard lock(data_->mutex);
  Data::RemoteLinkOperation entry{id, false, false};
  if (const auto early = data_->earlyActivations.find(id); early != data_->earlyActivations.end()) {
    entry.activationWaits = true;
    entry.seconds = early->second.seconds;
    entry.activatedAt = early->second.activatedAt;
    data_->earlyActivations.erase(early);
  }
  for (const auto& operation : operations) data_->remoteOperations.try_emplace(operation->Handle(), entry);
}

void NetworkTriggerController::ActivateRemoteOperations(uint64_t id, uint64_t renderTime) {
  std::lock_guard lock(data_->mutex);
  const int64_t offset = data_->clockOffset.load();
  // A render time below the offset would wrap to centuries ahead: it activates at once.
  const __int128 local = static_cast<__int128>(renderTime) - offset;
  const double seconds =
      local <= 0 ? 0.0 : SecondsOf(local > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(local));
  const int64_t now = tavplatform::clock::NowNs();
  bool found = false;
  for (auto it = data_->remoteOperations.begin(); it != data_->remoteOperations.end();) {
    if (it->second.remoteId != id) {
      ++it;
      continue;
    }
    found = true;
    // An operation still prerolling would ignore the activation: it goes on air once it is ready.
    if (!it->second.done) {
      it->second.activationWaits = true;
      it->second.seconds = seconds;
      it->second.activatedAt = now;
      ++it;
      continue;
    }
    InternalActivate(it->first, seconds);
    it = data_->remoteOperations.erase(it);
  }
  if (found) return;
  // Nothing prerolled yet (the host has not answered): its operations go on air as soon as they are ready.
  PruneOlderThan(data_->earlyActivations, now, [](const Data::EarlyActivation& e) { return e.activatedAt; });
  data_->earlyActivations.insert_or_assign(id, Data::EarlyActivation{seconds, now});
}

void NetworkTriggerController::NoteActivatedAhead(uint64_t id) {
  const int64_t now = tavplatform::clock::NowNs();
  PruneOlderThan(data_->activatedAhead, now, [](int64_t at) { return at; });
  data_->activatedAhead.insert_or_assign(id, now);
}

void NetworkTriggerController::AdvanceOrElse(const bh::data::NetworkIdentifier& path,
                                             bh::data::TriggerSource::LocationCase kind,
                                             std::function<void()> advanced, std::function<void()> otherwise) {
  const auto loop = data_->loop;
  if (!loop || !loop->IsRunning()) {
    ReportHandledException("Event loop must be running");
    return otherwise();
  }
  // One job on the loop decides and goes on from there: the hub thread neither waits for the loop
  // nor posts a second time (a synchronous host answer is prerolled by a post the loop runs next).
  loop->Post([this, path, kind, advanced = std::move(advanced), otherwise = std::move(otherwise)] {
    if (!AdvanceActivePresentation(path, kind))
      otherwise();
    else if (advanced)
      advanced();
  });
}

bool NetworkTriggerController::AdvanceActivePresentation(const bh::data::NetworkIdentifier& path,
                                                         bh::data::TriggerSource::LocationCase kind) {
  ITriggerEngine* face = data_->engineFace;
  if (!face) return false;
  for (const int32_t layer : {2, 4}) {
    const auto resource = face->FindResource(layer, uuid::Null(), nullptr);
    if (!resource) continue;
    const auto& record = *resource->GetHostRecord();
    const bh::data::TriggerOptions* options = face->GetTriggerOptions(record.owner.triggerHandle);
    if (!options) continue;
    ShowingSlide showing{record.owner.triggerHandle,
                         record.resource,
                         resource->Kind() == resources::ResourceKind::Slide,
                         0,
                         0,
                         *options};
    resource->BuildPosition(&showing.buildIndex, &showing.buildCount);
    if (!MatchesPath(showing, path, kind)) continue;
    const int32_t next = showing.buildIndex + 1;
    if (showing.buildCount < 1 || next >= showing.buildCount) return false;
    IInternalTriggering* engine = data_->engine;
    if (!engine) return false;
    engine->TriggerBuildIndex(showing.handle, showing.presentation, next);
    return true;
  }
  return false;
}

// --------------------------------------------------------------------------------- Loop jobs

// The item and identifier are the job's own: they move into it and the options are taken out of them.
void NetworkTriggerController::InternalPreroll(uint64_t handle, bh::data::NetworkTriggerDataItem item,
                                               std::optional<bh::data::NetworkIdentifier> identifier,
                                               bool activateWhenReady, uint64_t clientData,
                                               std::function<void(const Operations&)> onPrerolled) {
  if (!data_->loop) return;
  data_->loop->Post([this, handle, item = std::move(item), identifier = std::move(identifier), activateWhenReady,
                     clientData, onPrerolled = std::move(onPrerolled)]() mutable {
    IInternalTriggering* engine = data_->engine;
    if (!engine) return;
    OperationStateCallback completion;
    if (activateWhenReady)
      completion = [engine](uint64_t operation, int32_t state) {
        if (state == kOperationReady) engine->ActivateWithHandle(operation, 0.0, true);
      };
    bh::data::TriggerOptions options;
    if (item.has_trigger_options()) options.Swap(item.mutable_trigger_options());
    const bh::data::TriggerSource source = options.trigger_source();
    if (identifier) options.mutable_network_identifier()->Swap(&*identifier);
    Operations operations;
    if (item.has_action()) {
      operations = engine->PrerollAction(item.action(), source, 0, options, completion, handle, clientData);
    } else {
      std::shared_ptr<const bh::data::TriggerCue> triggerCue;
      if (item.has_trigger_cue())
        triggerCue = std::make_shared<const bh::data::TriggerCue>(item.trigger_cue());
      operations =
          engine->PrerollCue(item.cue(), source, 0, options, completion, triggerCue, handle, clientData);
    }
    // Recorded before they start: an operation that prerolls at once reports its completion while starting.
    if (onPrerolled) onPrerolled(operations);
    for (const auto& operation : operations) engine->SubmitOperation(operation);
  });
}

void NetworkTriggerController::InternalActivate(uint64_t handle, double seconds) {
  if (!data_->loop) return;
  data_->loop->Post([this, handle, seconds] {
    if (IInternalTriggering* engine = data_->engine) engine->ActivateWithHandle(handle, seconds, true);
  });
}

void NetworkTriggerController::ClearSlot(int32_t layer, const bh::data::NetworkIdentifier& identifier) {
  if (!data_->loop) return;
  data_->loop->Post([this, layer, identifier] {
    ITriggerEngine* face = data_->engineFace;
    if (!face) return;
    std::optional<TavUUID> key;
    face->ForEachLayerSlot(layer, [&](ResourceSlot& slot) {
      if (key || !slot.active) return;
      const auto* options = face->GetTriggerOptions(slot.active->GetHostRecord()->owner.triggerHandle);
      if (options && options->has_network_identifier() &&
          IdentifiersEqual(options->network_identifier(), identifier))
        key = slot.key;
    });
    if (key) face->ClearSlot(layer, *key, false);
  });
}

}  // namespace tav::triggering
