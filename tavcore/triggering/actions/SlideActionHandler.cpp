#include "tavcore/triggering/actions/SlideActionHandler.h"

#include "analyticsTriggerCue.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/actions/CueOrder.h"
#include "tavcore/triggering/engine/RemoteStageSlideData.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {
namespace {

using RenderSlideState = bh::data::TriggerTransferRenderState_SlideState;

constexpr int32_t kTimeline = RenderSlideState::Timeline;
constexpr int32_t kEditor = RenderSlideState::Editor;
constexpr int32_t kAnnouncementUsageLayer = bh::analytics::trigger::cue::ANNOUNCEMENT;
constexpr int32_t kPresentationUsageLayer = bh::analytics::trigger::cue::PRESENTATION;

// Index components of a network identifier; a name counts as 0.
std::vector<int32_t> IndexComponents(const bh::data::NetworkIdentifier& identifier) {
  std::vector<int32_t> components;
  for (const auto& component : identifier.identifiers())
    components.push_back(component.Component_case() == bh::data::NetworkIdentifier_IndexOrName::kIndex
                             ? component.index()
                             : 0);
  return components;
}

}  // namespace

bool SlideActionHandler::Create(ActionContext& context) {
  static const bh::data::Action_SlideType kNoSlide;
  const bh::data::Action_SlideType& type =
      context.action && context.action->ActionTypeData_case() == bh::data::Action::kSlide ? context.action->slide()
                                                                                          : kNoSlide;
  const bh::data::TriggerOptions& options = context.operation->options;
  destination_ = options.content_destination() == bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS ? 1 : 0;
  resetChordChart_ = options.reset_chord_chart();
  isCurrentPosition_ = options.from_playlist_library();
  const auto components = IndexComponents(options.network_identifier());
  if (options.trigger_source().has_playlist_location() && components.size() >= 2)
    currentPlaylistIndex_ = components[components.size() - 2];
  if (!components.empty()) currentCueIndex_ = components.back();
  if (options.from_timeline())
    triggerSource_ = kTimeline;
  else if (components.empty() || currentCueIndex_ < 0)
    triggerSource_ = kEditor;

  if (const bh::data::Cue* cue = context.cue) {
    currentCue_ = cue->uuid();
    if (cue->completion_action_type() == bh::data::Cue::COMPLETION_ACTION_TYPE_AFTER_TIME) {
      autoAdvanceActive_ = true;
      autoAdvanceTime_ = cue->completion_time();
    }
    for (const auto& action : cue->actions())
      if (action.ActionTypeData_case() == bh::data::Action::kMedia &&
          action.media().layer_type() == bh::data::Action::LAYER_TYPE_FOREGROUND)
        ignoreBackground_ = true;
  }

  triggerCue_ = context.operation->triggerCue;
  if (triggerCue_ && triggerCue_->has_presentation()) {
    const auto& presentationCue = triggerCue_->presentation();
    currentCueIndex_ = presentationCue.cue_index();
    // From the editor the cue stands in the plain cue-group order, whatever arrangement is selected.
    nextCue_ = CueIdentifierAtPosition(presentationCue.presentation(),
                                       triggerSource_ == kEditor ? bh::data::UUID() : presentationCue.arrangement_id(),
                                       presentationCue.cue_index() + 1);
    if (triggerCue_->has_playlist() && options.trigger_source().has_playlist_location()) {
      const auto& playlist = triggerCue_->playlist();
      const auto& location = options.trigger_source().playlist_location();
      if (playlist.ChildrenType_case() == bh::data::Playlist::kItems)
        for (int32_t i = 0; i < playlist.items().items_size(); ++i)
          if (uuid::Equals(playlist.items().items(i).uuid(), location.item_identifier())) {
            currentPlaylistIndex_ = i;
            break;
          }
    }
  }

  if (type.Slide_case() != bh::data::Action_SlideType::kPresentation) return false;
  const bh::data::PresentationSlide& presentation = type.presentation();
  ResourceFactory factory(context.engine, context.operation, context.step);
  slide_ = factory.CreateSlide(presentation.base_slide(), destination_, uuid::Null());
  const bh::data::URL& chart = presentation.chord_chart();
  hasChordChart_ = (chart.Storage_case() == bh::data::URL::kAbsoluteString && !chart.absolute_string().empty()) ||
                   (chart.Storage_case() == bh::data::URL::kRelativePath && !chart.relative_path().empty());
  if (presentation.has_transition()) transition_ = TransitionFromMessage(presentation.transition());
  if (slide_ == kNoResource) return false;
  BuildSlideState(slideState_);
  helper_.SetSlideState(slideState_);
  if (!options.ignore_analytics()) {
    const auto& sink = context.engine.Analytics();
    triggering::RecordSlideAnalytics(sink, presentation.base_slide(), destination_ == 1 ? kAnnouncementUsageLayer
                                                                                        : kPresentationUsageLayer);
    triggering::RecordSlideCueAnalytics(sink, presentation.base_slide(), context.cue);
  }
  return true;
}

void SlideActionHandler::BuildSlideState(std::optional<RenderSlideState>& state) const {
  if (!state) state.emplace();
  if (triggerCue_ && triggerCue_->has_presentation()) {
    *state->mutable_presentation() = triggerCue_->presentation().presentation();
    *state->mutable_presentation()->mutable_selected_arrangement() = triggerCue_->presentation().arrangement_id();
  } else {
    state->clear_presentation();
  }
  if (triggerCue_ && triggerCue_->has_playlist())
    *state->mutable_playlist() = triggerCue_->playlist();
  else
    state->clear_playlist();
  *state->mutable_current_cue() = currentCue_;
  *state->mutable_next_cue() = nextCue_;
  state->set_current_cue_index(currentCueIndex_);
  state->set_current_playlist_index(currentPlaylistIndex_);
  state->mutable_auto_advance()->set_active(autoAdvanceActive_);
  state->mutable_auto_advance()->set_remaining_time(autoAdvanceActive_ ? static_cast<float>(autoAdvanceTime_) : 0.0f);
  state->set_is_current_position(isCurrentPosition_);
  state->set_trigger_source(static_cast<RenderSlideState::TriggerSource>(triggerSource_));
}

void SlideActionHandler::Resolve(ActionContext&) { helper_.SetDestination(destination_); }

void SlideActionHandler::Preroll(ActionContext& context) {
  TriggerEngine& engine = context.engine;
  helper_.BeginPreroll(context);
  if (!ignoreBackground_)
    ignoreBackground_ = DocumentStateStore::Instance().preferences.Read(
        [](const bh::data::Preferences& preferences) { return preferences.screens().ignore_background_colors(); });
  const bh::data::Presentation* presentation =
      triggerCue_ && triggerCue_->has_presentation() ? &triggerCue_->presentation().presentation() : nullptr;
  if (!ignoreBackground_ && presentation) background_ = triggering::PresentationBackground(*presentation);
  if (!transition_) {
    if (presentation && presentation->has_transition())
      transition_ = TransitionFromMessage(presentation->transition());
    else
      transition_ = TransitionFromMessage(DocumentStateStore::Instance().global_foreground_transition.Get());
  }
  helper_.SetSlide(slide_, transition_, true);
  auto slide = engine.ResolveSlideHandle(slide_);
  if (!slide) return engine.CompleteStep(context.step, false);
  engine.AddPendingResource(slide);
  if (destination_ == 0) {
    const bool recorded = !context.operation->options.ignore_analytics();
    for (const ScreenLook& screen : helper_.GetScreenLooks())
      if (screen.presentationEnabled)
        helper_.RequestAltSlide(context, screen, [&engine, recorded](const bh::data::Slide& alternate) {
          if (recorded) triggering::RecordSlideAnalytics(engine.Analytics(), alternate, kPresentationUsageLayer);
        });
  }
  remoteStage_ = triggering::RequestRemoteStageSlideData(context, slide_);
  helper_.RequestCCLISlide(context);
}

void SlideActionHandler::Execute(ActionContext& context) {
  auto& property =
      destination_ == 1 ? RuntimeStateStore::Instance().announcement : RuntimeStateStore::Instance().presentation;
  property.Update([this](std::optional<RenderSlideState>& value) {
    BuildSlideState(value);
    return true;
  });
  context.engine.AwaitDelivery([&property] { property.changed.WaitForPendingRaise(); });
  ActionExecuteContext execute(context);
  const int32_t builds = helper_.Trigger(execute, background_ ? &*background_ : nullptr, ignoreBackground_, true);
  execute.SetSlideBuildCount(slide_, builds);
  triggering::TriggerRemoteStageSlideData(execute, remoteStage_);
  if (hasChordChart_ || resetChordChart_) {
    context.engine.SetChordChartSlide(slide_);
    triggering::RefreshChordChart(execute);
  }
}

bool SlideActionHandler::TriggerBuildIndex(int32_t build, int32_t* reached, ActionExecuteContext& context) {
  return helper_.TriggerBuildIndex(context, build, reached);
}

}  // namespace tav
