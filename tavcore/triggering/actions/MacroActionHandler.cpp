#include "tavcore/triggering/actions/MacroActionHandler.h"

#include <algorithm>
#include <climits>

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "cue.pb.h"
#include "macros.pb.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/DocumentLookups.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {
namespace {

enum class MediaKind { Tune, Sound, LiveVideo, Visual, Unknown };

MediaKind KindOfMedia(const bh::data::Action& action) {
  const auto& element = action.media().element();
  if (element.has_audio())
    return action.media().audio().audio_type() == bh::data::Action_MediaType_Audio::MEDIA_ACTION_AUDIO_TYPE_SOUND
               ? MediaKind::Sound
               : MediaKind::Tune;
  if (element.has_live_video()) return MediaKind::LiveVideo;
  if (element.has_image() || element.has_video() || element.has_web_content()) return MediaKind::Visual;
  return MediaKind::Unknown;
}

bool SameScreen(const bh::data::CollectionElementType& a, const bh::data::CollectionElementType& b) {
  if (!a.parameter_name().empty() || !b.parameter_name().empty()) {
    if (a.parameter_name() == b.parameter_name()) return true;
  }
  return uuid::Equals(a.parameter_uuid(), b.parameter_uuid());
}

bool SameNamed(const bh::data::CollectionElementType& a, const bh::data::CollectionElementType& b) {
  return uuid::Equals(a.parameter_uuid(), b.parameter_uuid()) || a.parameter_name() == b.parameter_name();
}

bool Matches(const bh::data::Action& a, const bh::data::Action& entry) {
  using A = bh::data::Action;
  if (a.type() == entry.type()) {
    switch (a.type()) {
      case A::ACTION_TYPE_STAGE_LAYOUT: {
        if (a.stage().slide_target() != entry.stage().slide_target()) return true;
        for (const auto& mine : a.stage().stage_screen_assignments())
          for (const auto& theirs : entry.stage().stage_screen_assignments())
            if (SameScreen(mine.screen(), theirs.screen())) return true;
        return false;
      }
      case A::ACTION_TYPE_MEDIA: {
        const MediaKind mine = KindOfMedia(a);
        if (mine == MediaKind::Unknown) {
          ReportHandledException("unknown media action not implemented");
          return false;
        }
        return mine != MediaKind::Sound && mine == KindOfMedia(entry);
      }
      case A::ACTION_TYPE_PROP:
        return SameNamed(a.prop().identification(), entry.prop().identification());
      case A::ACTION_TYPE_MESSAGE:
        return SameNamed(a.message().message_identificaton(), entry.message().message_identificaton());
      case A::ACTION_TYPE_AUDIENCE_LOOK:
      case A::ACTION_TYPE_MEDIA_BIN_PLAYLIST:
      case A::ACTION_TYPE_MACRO:
        return true;
      default:
        return false;
    }
  }
  if (a.type() == A::ACTION_TYPE_MEDIA_BIN_PLAYLIST && entry.type() == A::ACTION_TYPE_MEDIA)
    return KindOfMedia(entry) == MediaKind::Visual;
  if (a.type() == A::ACTION_TYPE_AUDIO_BIN_PLAYLIST && entry.type() == A::ACTION_TYPE_MEDIA) {
    const MediaKind theirs = KindOfMedia(entry);
    return theirs == MediaKind::Tune || theirs == MediaKind::Sound;
  }
  if (a.type() == A::ACTION_TYPE_MEDIA && entry.type() == A::ACTION_TYPE_MEDIA_BIN_PLAYLIST) {
    const MediaKind mine = KindOfMedia(a);
    return mine == MediaKind::Tune || mine == MediaKind::Sound || mine == MediaKind::Visual;
  }
  return false;
}

}  // namespace

bool ActionRepresentedIn(const bh::data::Action& action, const std::vector<bh::data::Action>& list) {
  return std::any_of(list.begin(), list.end(), [&](const bh::data::Action& entry) { return Matches(action, entry); });
}

bool MacroActionHandler::Create(ActionContext& context) {
  // The cue's first macro action serves them all; the later ones add no step of their own.
  for (const auto& handler : context.operation->handlers)
    if (handler.get() != this && dynamic_cast<MacroActionHandler*>(handler.get()) != nullptr) return false;
  if (context.action) macros_.push_back(context.action->macro().identification());
  if (context.cue) {
    bool first = true;
    for (const auto& action : context.cue->actions()) {
      cueActions_.push_back(action);
      if (!action.isenabled() || action.type() != bh::data::Action::ACTION_TYPE_MACRO) continue;
      if (!first) macros_.push_back(action.macro().identification());
      first = false;
    }
  }
  return true;
}

void MacroActionHandler::Resolve(ActionContext& context) {
  for (const auto& identification : std::vector(macros_)) Request(context, identification);
}

void MacroActionHandler::Request(ActionContext& context, const bh::data::CollectionElementType& identification) {
  for (const Record& record : records_)
    if (uuid::Equals(record.identification.parameter_uuid(), identification.parameter_uuid())) return;
  const size_t index = records_.size();
  records_.push_back(Record{identification, {}, false});
  TriggerEngine& engine = context.engine;
  std::shared_ptr<triggering::ClientChannel> channel = engine.MakeChannel(*context.operation);
  auto replied = std::make_shared<bool>(false);
  engine.QueueStepJob(
      context.step,
      [channel, identification, replied] {
        TavUUID id{};
        if (!uuid::FromMessage(identification.parameter_uuid(), &id)) return false;
        bh::data::MacrosDocument_Macro reply;
        *replied = channel->RequestMacro(&id, identification.parameter_name(), &reply);
        return *replied;
      },
      [this, &engine, operation = context.operation, step = context.step, index, replied] {
        ActionContext own{engine, operation, step, step->action.get(), nullptr};
        OnMacro(own, index, *replied);
      });
}

void MacroActionHandler::OnMacro(ActionContext& context, size_t index, bool replied) {
  if (!replied) return;
  const bh::data::CollectionElementType identification = records_[index].identification;
  auto macro = FindMacro(identification);
  std::vector<bh::data::CollectionElementType> nested;
  if (!macro) {
    LogWarning("MacroActionHandler could not find the proto for %s", identification.parameter_name().c_str());
  } else {
    for (const auto& action : macro->actions()) {
      if (action.type() == bh::data::Action::ACTION_TYPE_MACRO) {
        nested.push_back(action.macro().identification());
        continue;
      }
      if (records_[index].complete) ReportHandledException("macro was already marked as complete");
      records_[index].actions.push_back(action);
    }
  }
  // A macro nobody stored adds nothing, and the others still run.
  records_[index].complete = true;
  for (const auto& inner : nested) Request(context, inner);
  if (!std::all_of(records_.begin(), records_.end(), [](const Record& r) { return r.complete; })) return;
  for (const Record& record : records_)
    for (const auto& action : record.actions)
      if (!ActionRepresentedIn(action, cueActions_) && !ActionRepresentedIn(action, collected_))
        collected_.push_back(action);
  std::shared_ptr<triggering::ClientChannel> channel = context.engine.MakeChannel(*context.operation);
  for (const auto& action : collected_) channel->SendAction(action);
  context.engine.AddActionSteps(context.operation, collected_);
}

void MacroActionHandler::Preroll(ActionContext& context) {
  if (context.operation->options.ignore_analytics() || !context.engine.Analytics()) return;
  bh::analytics::Event event;
  auto* counts = event.mutable_trigger_action_macro();
  const auto capped = [](size_t n) { return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)); };
  size_t total = 0;
  for (const Record& record : records_) total += record.actions.size();
  counts->set_cue_action_count(capped(cueActions_.size()));
  counts->set_action_count(capped(collected_.size()));
  counts->set_total_action_count(capped(total));
  context.engine.Analytics()(event);
}

}  // namespace tav
