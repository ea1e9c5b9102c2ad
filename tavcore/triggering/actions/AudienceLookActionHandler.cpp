#include "tavcore/triggering/actions/AudienceLookActionHandler.h"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cmath>

#include "analyticsTriggerCue.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/AudienceLookResource.h"
#include "tavcore/triggering/engine/DocumentLookups.h"
#include "tavcore/triggering/engine/ExecuteContext.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TriggerAnalytics.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

namespace triggering::resources {
namespace {
ResourceHostRecord LookRecord(const TavUUID& resource, const ClientContext& owner) {
  ResourceHostRecord record;
  record.resource = resource;
  record.hostType = AudienceLookResource::kHostType;
  record.layer = AudienceLookResource::kLayer;
  record.owner = owner;
  return record;
}
}  // namespace

AudienceLookResource::AudienceLookResource(const TavUUID& resource, const ClientContext& owner,
                                           bh::data::TavAudienceLook look)
    : TriggerableResource(ResourceKind::AudienceLook, LookRecord(resource, owner)), look_(std::move(look)) {
  for (const auto& entry : look_.screen_looks()) {
    ScreenLook screen;
    (void)uuid::FromMessage(entry.mask_uuid(), &screen.mask);
    (void)uuid::FromMessage(entry.template_slide_uuid(), &screen.templateSlide);
    (void)uuid::FromMessage(entry.tav_screen_uuid(), &screen.screen);
    screen.presentationEnabled = entry.presentation_foreground_enabled();
    screen.announcementsEnabled = entry.announcements_enabled();
    screenLooks_.push_back(screen);
  }
}
}  // namespace triggering::resources

namespace {

using google::protobuf::util::MessageDifferencer;
using triggering::resources::ResourceKind;
using triggering::resources::SlideResource;

void RemoveAll(std::vector<TavUUID>& list, const TavUUID& id) { std::erase(list, id); }

// The layers of a screen's own slots: video input, presentation and announcement media and
// slides, masks, stage and test patterns.
constexpr int32_t kScreenLayers[] = {0, 1, 2, 3, 4, 9, 10, 14};
constexpr int32_t kSlideLayer = 2, kAnnouncementLayer = 4, kMaskLayer = 9;
constexpr int32_t kPresentationAnalytics = bh::analytics::trigger::cue::PRESENTATION;
constexpr int32_t kMaskAnalytics = bh::analytics::trigger::cue::MASK;

std::shared_ptr<SlideResource> ShownSlide(TriggerEngine& engine, int32_t layer, const TavUUID& key) {
  auto shown = engine.FindResource(layer, key, nullptr);
  return shown && shown->Kind() == ResourceKind::Slide ? std::static_pointer_cast<SlideResource>(shown) : nullptr;
}

ResourceHandle HandleOf(const std::shared_ptr<SlideResource>& slide) {
  return slide ? HandleValue(slide->Handle()) : kNoResource;
}

const ScreenLook* FindScreen(const std::vector<ScreenLook>& looks, const TavUUID& screen) {
  auto found = std::find_if(looks.begin(), looks.end(), [&](const ScreenLook& look) { return look.screen == screen; });
  return found == looks.end() ? nullptr : &*found;
}

bool SameOptionalUuid(const bh::data::UUID& a, bool hasA, const bh::data::UUID& b, bool hasB) {
  return hasA == hasB && (!hasA || uuid::ToOptional(a) == uuid::ToOptional(b));
}

bool SameScreenLook(const bh::data::TavAudienceLook_TavScreenLook& a, const bh::data::TavAudienceLook_TavScreenLook& b) {
  return uuid::ToOptional(a.tav_screen_uuid()) == uuid::ToOptional(b.tav_screen_uuid()) &&
         a.live_video_enabled() == b.live_video_enabled() &&
         a.presentation_background_enabled() == b.presentation_background_enabled() &&
         a.presentation_foreground_enabled() == b.presentation_foreground_enabled() &&
         a.announcements_enabled() == b.announcements_enabled() && a.props_layer_enabled() == b.props_layer_enabled() &&
         a.messages_layer_enabled() == b.messages_layer_enabled() &&
         SameOptionalUuid(a.template_slide_uuid(), a.has_template_slide_uuid(), b.template_slide_uuid(),
                          b.has_template_slide_uuid()) &&
         SameOptionalUuid(a.mask_uuid(), a.has_mask_uuid(), b.mask_uuid(), b.has_mask_uuid());
}

bool SameLook(const bh::data::TavAudienceLook& a, const bh::data::TavAudienceLook& b) {
  if (a.name() != b.name() || std::abs(a.transition_duration() - b.transition_duration()) >= 0.1 ||
      a.screen_looks_size() != b.screen_looks_size())
    return false;
  for (int i = 0; i < a.screen_looks_size(); ++i)
    if (!SameScreenLook(a.screen_looks(i), b.screen_looks(i))) return false;
  return true;
}

// The slide of the handle shows the same content as the one on air in its own slot.
bool ShownAlready(TriggerEngine& engine, ResourceHandle handle) {
  auto slide = engine.ResolveSlideHandle(handle);
  if (!slide) return false;
  const ResourceHostRecord& record = *slide->GetHostRecord();
  auto shown = ShownSlide(engine, record.layer, record.slotKey);
  return shown && MessageDifferencer::Equals(shown->SlideData(), slide->SlideData());
}

std::optional<zeCOLOR> StoredBackground(const tav_data::SlideStateProperty& property) {
  return property.Read([](const tav_data::SlideStateProperty::Value& state) -> std::optional<zeCOLOR> {
    return state ? triggering::PresentationBackground(state->presentation()) : std::nullopt;
  });
}

}  // namespace

void AudienceLookActionHandler::TakeOverFrom(ActionHandler& older) {
  auto* look = dynamic_cast<AudienceLookActionHandler*>(&older);
  if (!look || !look->workspace_ || workspace_) return;
  workspace_ = std::move(look->workspace_);
  removedScreens_ = std::exchange(look->removedScreens_, {});
}

void AudienceLookActionHandler::SizeScreenLooks(ActionContext& context) {
  auto factory = context.engine.Faces().factory.lock();
  if (!factory || !look_) return;
  const auto size = [this](const rendering::TavScreenInfo& info) {
    if (info.type != 1) return;
    auto& looks = look_->ScreenLooks();
    auto found = std::find_if(looks.begin(), looks.end(), [&](const ScreenLook& l) { return l.screen == info.uuid; });
    if (found == looks.end()) return;
    found->width = info.width;
    found->height = info.height;
  };
  rendering::TavScreenInfo info;
  if (workspace_) {
    // The render side installs the workspace's screens only when the settings execute.
    for (const auto& screen : workspace_->tav_screens())
      if (factory->ScreenInfoFromScreen(screen, &info)) size(info);
    return;
  }
  for (int32_t i = 0; factory->GetScreenInfo(i, &info); ++i) size(info);
}

bool AudienceLookActionHandler::Create(ActionContext& context) {
  if (!workspace_) {
    if (context.action) identification_ = context.action->audience_look().identification();
    (void)uuid::FromMessage(identification_.parameter_uuid(), &lookId_);
    lookName_ = identification_.parameter_name();
    return true;
  }
  // A workspace the engine refuses installs nothing: its operation fails, and the host is told so as of
  // any other operation that could not run, not that the settings were applied.
  if (auto renderer = context.engine.Faces().renderer.lock();
      renderer && renderer->RefusesWorkspace(*workspace_))
    return false;
  if (!workspace_->has_live_audience_look())
    LogWarning("Workspace triggered with no live look. May produce unexpected results");
  if (auto factory = context.engine.Faces().factory.lock()) {
    rendering::TavScreenInfo info;
    for (int32_t i = 0; factory->GetScreenInfo(i, &info); ++i) removedScreens_.push_back(info.uuid);
  }
  for (const auto& screen : workspace_->tav_screens()) {
    TavUUID id{};
    if (uuid::FromMessage(screen.uuid(), &id)) RemoveAll(removedScreens_, id);
  }
  // Settings without a live look still go through, under the nil identity: the requests held back
  // until the first settings wait for them.
  TavUUID id{};
  (void)uuid::FromMessage(workspace_->live_audience_look().uuid(), &id);
  look_ = std::make_shared<triggering::resources::AudienceLookResource>(id, context.operation->context,
                                                                       workspace_->live_audience_look());
  context.engine.AddResource(context.step, look_);
  SizeScreenLooks(context);
  context.engine.AddPendingResource(look_);
  return true;
}

void AudienceLookActionHandler::Resolve(ActionContext& context) {
  if (!look_) {
    if (auto found = FindAudienceLook(identification_)) {
      TavUUID id = lookId_;
      (void)uuid::FromMessage(found->uuid(), &id);
      look_ = std::make_shared<triggering::resources::AudienceLookResource>(id, context.operation->context,
                                                                           std::move(*found));
      context.engine.AddResource(context.step, look_);
      SizeScreenLooks(context);
      context.engine.AddPendingResource(look_);
    } else {
      LogWarning("AudienceLookActionHandler could not find the proto for %s", lookName_.c_str());
    }
  }
  if (look_) {
    lookTransition_ = triggering::MakeLookTransition(look_.get());
  } else if (auto live = triggering::LiveAudienceLook(context.engine)) {
    lookTransition_ = triggering::MakeLookTransition(live.get());
  }
  presentation_.SetDestination(0);
  announcements_.SetDestination(1);
}

void AudienceLookActionHandler::GiveLookTransition(ActionContext& context, int32_t layer,
                                                   const TavUUID& screen) const {
  if (auto slide = ShownSlide(context.engine, layer, screen))
    slide->Transition() = triggering::EffectiveTransition(slide->Transition(), lookTransition_);
}

void AudienceLookActionHandler::RequestMask(ActionContext& context, const TavUUID& mask, const TavUUID& screen) {
  const std::string text = uuid::ToString(mask);
  auto found = FindMask(text);
  if (!found) return LogWarning("AudienceLookActionHandler could not find the proto for the mask: %s", text.c_str());
  if (!context.operation->options.ignore_analytics())
    triggering::RecordSlideAnalytics(context.engine.Analytics(), found->base_slide(), kMaskAnalytics);
  triggering::RequestMaskSlide(context, [this, slide = found->base_slide(), screen](ActionContext& done) {
    const ResourceHandle handle =
        ResourceFactory(done.engine, done.operation, done.step).CreateLookSlide(slide, screen);
    auto resource = done.engine.ResolveSlideHandle(handle);
    if (!resource) return;
    auto channel = done.engine.MakeChannel(*done.operation);
    triggering::PrepareSlideResource(done, handle, slide, *channel);
    maskSlides_.push_back(handle);
    done.engine.AddPendingResource(resource);
    triggering::PrerollSlide(done, handle, {});
  });
}

void AudienceLookActionHandler::Preroll(ActionContext& context) {
  TriggerEngine& engine = context.engine;
  presentation_.BeginPreroll(context);
  announcements_.BeginPreroll(context);
  const triggering::AudienceLook old = triggering::OtherAudienceLook(context, look_);
  const std::vector<ScreenLook> oldScreens = old ? old->ScreenLooks() : std::vector<ScreenLook>{};
  const std::vector<ScreenLook> newScreens = look_ ? look_->ScreenLooks() : std::vector<ScreenLook>{};
  looksDiffer_ = workspace_ || !old || !look_ || !MessageDifferencer::Equals(old->Look(), look_->Look());
  for (const ScreenLook& screen : oldScreens) {
    presentationScreensToClear_.push_back(screen.screen);
    announcementScreensToClear_.push_back(screen.screen);
    if (!(screen.mask == uuid::Null())) oldMasks_.push_back(screen.mask);
    // A screen the new look leaves without a mask keeps none.
    const ScreenLook* next = FindScreen(newScreens, screen.screen);
    if (!(screen.mask == uuid::Null()) && (!next || next->mask == uuid::Null()))
      maskScreensToClear_.push_back(screen.screen);
  }

  auto presentationSlide = ShownSlide(engine, kSlideLayer, uuid::Null());
  presentationSlide_ = HandleOf(presentationSlide);
  operationHasSlideAction_ = triggering::OperationHasSlideAction(context);
  const bool redress = !operationHasSlideAction_ && presentationSlide_ != kNoResource &&
                       !triggering::OperationClearsSlides(context);
  auto announcementSlide = ShownSlide(engine, kAnnouncementLayer, uuid::Null());
  if (announcementSlide)
    announcements_.SetSlide(HandleOf(announcementSlide),
                            triggering::EffectiveTransition(announcementSlide->Transition(), lookTransition_), false);
  if (presentationSlide) presentation_.SetSlide(presentationSlide_, presentationSlide->Transition(), false);

  const bool recorded = !context.operation->options.ignore_analytics();
  for (const ScreenLook& now : newScreens) {
    const TavUUID& screen = now.screen;
    RemoveAll(oldMasks_, now.mask);
    const ScreenLook* before = FindScreen(oldScreens, screen);
    bool alternate = true, secondary = false, maskChanged = true;
    if (before) {
      alternate = before->presentationEnabled && now.presentationEnabled ? !(before->templateSlide == now.templateSlide)
                                                                         : now.presentationEnabled;
      secondary = !before->announcementsEnabled && now.announcementsEnabled;
      maskChanged = !(before->mask == now.mask);
    }
    if (now.presentationEnabled)
      RemoveAll(presentationScreensToClear_, screen);
    else
      GiveLookTransition(context, kSlideLayer, screen);
    if (now.announcementsEnabled)
      RemoveAll(announcementScreensToClear_, screen);
    else
      GiveLookTransition(context, kAnnouncementLayer, screen);
    if (secondary && announcementSlide) announcements_.AddSecondarySlide(context, screen);
    if (redress && alternate)
      presentation_.RequestAltSlide(context, now, [&engine, recorded](const bh::data::Slide& slide) {
        if (recorded) triggering::RecordSlideAnalytics(engine.Analytics(), slide, kPresentationAnalytics);
      });
    if (maskChanged && !(now.mask == uuid::Null())) RequestMask(context, now.mask, screen);
  }
  if (look_ && recorded) triggering::RecordLookAnalytics(engine.Analytics(), look_->Look());
}

bool AudienceLookActionHandler::AlreadyShown(ActionContext& context) const {
  auto live = triggering::LiveAudienceLook(context.engine);
  if (!live || !look_ || !SameLook(look_->Look(), live->Look())) return false;
  for (const auto* helper : {&presentation_, &announcements_})
    for (const auto& slide : helper->SecondarySlides())
      if (!ShownAlready(context.engine, slide.slide)) return false;
  return std::all_of(maskSlides_.begin(), maskSlides_.end(),
                     [&](ResourceHandle mask) { return ShownAlready(context.engine, mask); });
}

void AudienceLookActionHandler::Execute(ActionContext& context) {
  TriggerEngine& engine = context.engine;
  // What the step built but did not put on air leaves its slots, so the step can end.
  const auto releaseUnused = [&] { engine.ClearStepPendingResources(context.step); };
  if (!workspace_ && AlreadyShown(context)) return releaseUnused();
  ActionExecuteContext execute(context);
  // The slides the look rearranges are no new trigger: what plays keeps its auto-advance.
  engine.SetCancelLayerTimers(false);
  const auto autoAdvance = execute.GetLayerAutoAdvance();
  for (const TavUUID& screen : removedScreens_)
    for (const int32_t layer : kScreenLayers) engine.ClearSlot(layer, screen, false);
  for (const TavUUID& mask : oldMasks_) engine.ClearSlot(kMaskLayer, mask, true);
  for (const TavUUID& screen : maskScreensToClear_) engine.ClearSlot(kMaskLayer, screen, true);
  for (const TavUUID& screen : presentationScreensToClear_) {
    engine.ClearSlot(kSlideLayer, screen, true);
    if (!operationHasSlideAction_) execute.AssignScreenSlide(presentationSlide_, screen);
  }
  for (const TavUUID& screen : announcementScreensToClear_) engine.ClearSlot(kAnnouncementLayer, screen, true);
  // The screens the look names exist on the render side only once the workspace is there.
  if (workspace_) execute.ApplyWorkspace(*workspace_);
  if (looksDiffer_ && look_) {
    // A look that is not there would take every screen off the presentation layers it was given.
    if (workspace_ && !workspace_->has_live_audience_look())
      engine.ActivateResource(look_);
    else
      execute.ActivateAudienceLook(look_);
  }
  const bool ignoreBackground = DocumentStateStore::Instance().preferences.Read(
      [](const bh::data::Preferences& preferences) { return preferences.screens().ignore_background_colors(); });
  auto& store = RuntimeStateStore::Instance();
  const auto presentationBackground = StoredBackground(store.presentation);
  presentation_.Trigger(execute, presentationBackground ? &*presentationBackground : nullptr, ignoreBackground, false);
  const auto announcementBackground = StoredBackground(store.announcement);
  announcements_.Trigger(execute, announcementBackground ? &*announcementBackground : nullptr, ignoreBackground, false);
  for (const ResourceHandle mask : maskSlides_) execute.TriggerSlide(mask, lookTransition_, nullptr, false, 0, false);
  execute.RestoreLayerAutoAdvance(autoAdvance);
  engine.SetCancelLayerTimers(true);
  releaseUnused();
}

}  // namespace tav
