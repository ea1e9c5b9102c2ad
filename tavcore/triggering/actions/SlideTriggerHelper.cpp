#include "tavcore/triggering/actions/SlideTriggerHelper.h"

#include <algorithm>

#include "tavcore/runtime/Log.h"
#include "tavcore/triggering/actions/ClearActionHandler.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::triggering {

void PrepareSlideResource(ActionContext& context, ResourceHandle slide, const bh::data::Slide& data,
                          IClientChannel& channel) {
  ElementRenderInfoMap map;
  TavUUID id{};
  if (uuid::FromMessage(data.uuid(), &id)) {
    for (const auto& element : data.elements()) {
      TavUUID elementId{};
      if (uuid::FromMessage(element.element().uuid(), &elementId))
        (void)channel.RequestTextRenderInfo(&id, &elementId, context.operation->Handle(), map);
    }
  }
  ResourceFactory(context.engine, context.operation, context.step).UpdateSlide(slide, data, map);
}

void PrerollSlide(ActionContext& context, ResourceHandle handle, std::function<void(ActionContext&)> callback) {
  TriggerEngine& engine = context.engine;
  auto slide = engine.ResolveSlideHandle(handle);
  if (!slide) return;
  // The slide prerolls after whatever its slot shows now: a scrolling element can carry on from it.
  const ResourceHostRecord& record = *slide->GetHostRecord();
  std::shared_ptr<TriggerableResource> previous = engine.FindResource(record.layer, record.slotKey, nullptr);
  std::shared_ptr<IClientChannel> channel = engine.MakeChannel(*context.operation);
  auto done = [engine = &engine, operation = context.operation, step = context.step, callback = std::move(callback)] {
    ActionContext fresh{*engine, operation, step};
    if (callback) callback(fresh);
  };
  engine.QueueStepJob(
      context.step, [slide, previous, channel] { return slide->PrerollAfter(channel.get(), previous); },
      std::move(done));
}

void PrerollSecondarySlide(ActionContext& context, ResourceHandle slide, int32_t destination, const TavUUID& owner,
                           std::function<void(ActionContext&, ResourceHandle)> callback) {
  std::shared_ptr<IClientChannel> channel = context.engine.MakeChannel(*context.operation);
  auto done = [engine = &context.engine, operation = context.operation, step = context.step, slide, destination,
               owner, channel, callback = std::move(callback)] {
    ActionContext fresh{*engine, operation, step};
    auto copy = ResourceFactory(*engine, operation, step).CreateSecondarySlide(slide, destination, owner);
    if (!copy) return;
    if (auto primary = engine->ResolveSlideHandle(slide)) copy->Transition() = primary->Transition();
    (void)copy->PrerollAfter(channel.get(), nullptr);
    engine->AddPendingResource(copy);
    if (callback) callback(fresh, HandleValue(copy->Handle()));
  };
  context.engine.QueueStepJob(context.step, [] { return true; }, std::move(done));
}

void RequestMaskSlide(ActionContext& context, std::function<void(ActionContext&)> callback) {
  auto done = [engine = &context.engine, operation = context.operation, step = context.step,
               callback = std::move(callback)] {
    ActionContext fresh{*engine, operation, step};
    callback(fresh);
  };
  context.engine.QueueStepJob(context.step, [] { return true; }, std::move(done));
}

std::optional<zeCOLOR> PresentationBackground(const bh::data::Presentation& presentation) {
  if (!presentation.background().is_enabled() || !presentation.background().has_color()) return std::nullopt;
  const bh::data::Color& color = presentation.background().color();
  return zeCOLOR{color.red(), color.green(), color.blue(), color.alpha()};
}

AudienceLook LiveAudienceLook(TriggerEngine& engine) {
  auto live = engine.FindResource(resources::AudienceLookResource::kLayer, uuid::Null(), nullptr);
  return live && live->Kind() == resources::ResourceKind::AudienceLook
             ? std::static_pointer_cast<resources::AudienceLookResource>(live)
             : nullptr;
}

namespace {
AudienceLook PendingAudienceLook(ActionContext& context) {
  auto pending =
      context.engine.FindPendingResource(context.step, resources::AudienceLookResource::kLayer, uuid::Null());
  return pending && pending->Kind() == resources::ResourceKind::AudienceLook
             ? std::static_pointer_cast<resources::AudienceLookResource>(pending)
             : nullptr;
}
}  // namespace

AudienceLook OperationAudienceLook(ActionContext& context) {
  if (auto pending = PendingAudienceLook(context)) return pending;
  return LiveAudienceLook(context.engine);
}

AudienceLook OtherAudienceLook(ActionContext& context, const AudienceLook& look) {
  if (!look) return nullptr;
  if (auto pending = PendingAudienceLook(context); pending && pending != look) return pending;
  auto live = LiveAudienceLook(context.engine);
  return live != look ? live : nullptr;
}

zeTransition MakeLookTransition(const resources::AudienceLookResource* look) {
  bh::data::Transition transition;
  transition.mutable_effect()->set_render_id("EC52A828-AD85-4602-B70C-1DEE7C904DB6");
  if (look) transition.set_duration(look->Look().transition_duration());
  return TransitionFromMessage(transition);
}

std::optional<zeTransition> EffectiveTransition(const std::optional<zeTransition>& requested,
                                                const std::optional<zeTransition>& duration) {
  if (!requested) {
    LogError("originalTransition is not expected to be null. Using duration transition");
    return duration;
  }
  if (requested->duration == 0) return duration;
  zeTransition result = *requested;
  // A missing duration transition leaves the requested length.
  if (duration) result.duration = duration->duration;
  return result;
}

bool OperationHasSlideAction(const ActionContext& context) {
  if (!context.operation) return false;
  for (const auto& step : context.operation->steps)
    if (step && step->actionType == bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE) return true;
  return false;
}

bool OperationClearsSlides(const ActionContext& context) {
  if (!context.operation) return false;
  for (const auto& step : context.operation->steps) {
    if (!step) continue;
    if (step->actionType == bh::data::Action::ACTION_TYPE_CLEAR)
      if (const auto* clear = dynamic_cast<const ClearActionHandler*>(step->handler))
        return clear->All() || clear->Layer() == TavLayerIndexPresentation;
    if (step->actionType == bh::data::Action::ACTION_TYPE_CLEAR_GROUP)
      if (const auto* group = dynamic_cast<const ClearGroupActionHandler*>(step->handler))
        return group->Layers().contains(TavLayerIndexPresentation);
  }
  return false;
}

void SlideTriggerHelper::SetSlide(ResourceHandle slide, const std::optional<zeTransition>& transition,
                                  bool triggerMainSlide) {
  slide_ = slide;
  actionTransition_ = transition;
  triggerMainSlide_ = triggerMainSlide;
}

void SlideTriggerHelper::BeginPreroll(ActionContext& context) {
  const AudienceLook live = LiveAudienceLook(context.engine);
  look_ = OperationAudienceLook(context);
  lookTransition_ = MakeLookTransition(look_.get());
  operationHasSlideAction_ = OperationHasSlideAction(context);
  screenLooks_ = look_ ? look_->ScreenLooks() : std::vector<ScreenLook>{};
  const auto enabled = [this](const ScreenLook& look) {
    return destination_ == 1 ? look.announcementsEnabled : look.presentationEnabled;
  };
  for (const ScreenLook& now : screenLooks_) {
    const ScreenLook* before = nullptr;
    if (live)
      for (const ScreenLook& entry : live->ScreenLooks())
        if (entry.screen == now.screen) {
          before = &entry;
          break;
        }
    const bool wasEnabled = before && enabled(*before);
    int32_t code;
    if (enabled(now))
      code = wasEnabled && before->templateSlide == now.templateSlide ? 0 : (wasEnabled || before ? 2 : 0);
    else
      code = wasEnabled ? 3 : 1;
    if (LookChangeCode(now.screen) < 0) lookChangeCodes_.emplace_back(now.screen, code);
  }
}

int32_t SlideTriggerHelper::LookChangeCode(const TavUUID& screen) const {
  for (const auto& [known, code] : lookChangeCodes_)
    if (known == screen) return code;
  return -1;
}

void SlideTriggerHelper::AddSecondarySlide(ActionContext& context, const TavUUID& screen) {
  PrerollSecondarySlide(context, slide_, destination_, screen, [this](ActionContext&, ResourceHandle handle) {
    secondary_.push_back({handle, false, actionTransition_});
  });
}

void SlideTriggerHelper::PushSecondarySlide(bool lookChanged, ResourceHandle slide, bool drawsBackground) {
  std::optional<zeTransition> transition =
      lookChanged ? EffectiveTransition(actionTransition_, lookTransition_) : actionTransition_;
  // A look change on its own moves every screen with the look's transition.
  if (!operationHasSlideAction_) transition = lookTransition_;
  secondary_.push_back({slide, drawsBackground, std::move(transition)});
}

void SlideTriggerHelper::RequestAltSlide(ActionContext& context, const ScreenLook& screen,
                                         std::function<void(const bh::data::Slide&)> callback) {
  auto resource = context.engine.ResolveSlideHandle(slide_);
  if (!resource || !look_) return;
  struct Request {
    TavUUID look;
    ScreenLook screen;
    ResourceHostRecord identity;
    bh::data::Slide slide;
    bool replied = false;
  };
  auto request = std::make_shared<Request>(Request{look_->GetHostRecord()->resource, screen,
                                                   *resource->GetHostRecord(), {}, false});
  std::shared_ptr<ClientChannel> channel = context.engine.MakeChannel(*context.operation);
  auto done = [this, engine = &context.engine, operation = context.operation, step = context.step, request, channel,
               callback = std::move(callback)] {
    if (!request->replied) {
      LogError("Error request for alt slide with look ID: %s and screen ID: %s", uuid::ToString(request->look).c_str(),
               uuid::ToString(request->screen.screen).c_str());
      return;
    }
    if (callback) callback(request->slide);
    ActionContext fresh{*engine, operation, step};
    HandleAltSlideResponse(fresh, request->slide, channel, request->screen.screen);
  };
  context.engine.QueueStepJob(
      context.step,
      [request, channel] {
        request->replied =
            channel->RequestAltSlide(&request->look, &request->screen.screen, request->screen.width,
                                     request->screen.height, &request->identity, &request->slide);
        return true;
      },
      std::move(done));
}

void SlideTriggerHelper::HandleAltSlideResponse(ActionContext& context, const bh::data::Slide& slide,
                                                const std::shared_ptr<ClientChannel>& channel, const TavUUID& screen) {
  // The screen owns the slide and is where the render side draws it.
  const ResourceHandle handle =
      ResourceFactory(context.engine, context.operation, context.step).CreateSlide(slide, destination_, screen);
  auto resource = context.engine.ResolveSlideHandle(handle);
  if (!resource) return;
  context.engine.AddPendingResource(resource);
  PrepareSlideResource(context, handle, slide, *channel);
  const bool drawsBackground = slide.draws_background_color();
  const bool lookChanged = LookChangeCode(screen) == 2;
  RequestCCLISlide(context, handle, [this, handle, drawsBackground, lookChanged](ActionContext&) {
    PushSecondarySlide(lookChanged, handle, drawsBackground);
  });
}

void SlideTriggerHelper::RequestCCLISlide(ActionContext& context, ResourceHandle slide,
                                          std::function<void(ActionContext&)> callback) {
  const ResourceHandle handle = slide == kNoResource ? slide_ : slide;
  auto resource = context.engine.ResolveSlideHandle(handle);
  if (!resource || !resource->RenderSlide()) return;
  const float* size = resource->RenderSlide()->GetSize();
  struct Request {
    ResourceHostRecord identity;
    int32_t width;
    int32_t height;
    bh::data::Slide slide;
    bool replied = false;
  };
  // The worker fills the request; the loop reads it only after the job finished.
  auto request = std::make_shared<Request>(Request{*resource->GetHostRecord(), static_cast<int32_t>(size[0]),
                                                   static_cast<int32_t>(size[1]), {}, false});
  std::shared_ptr<ClientChannel> channel = context.engine.MakeChannel(*context.operation);
  auto done = [this, engine = &context.engine, operation = context.operation, step = context.step, handle, request,
               channel, callback = std::move(callback)] {
    ActionContext fresh{*engine, operation, step};
    if (callback) callback(fresh);
    HandleCCLISlideResponse(fresh, handle, request->replied ? &request->slide : nullptr, channel);
  };
  context.engine.QueueStepJob(
      context.step,
      [request, channel] {
        request->replied =
            channel->RequestCCLISlide(request->width, request->height, &request->identity, &request->slide);
        return true;
      },
      std::move(done));
}

void SlideTriggerHelper::HandleCCLISlideResponse(ActionContext& context, ResourceHandle slide,
                                                 const bh::data::Slide* reply,
                                                 const std::shared_ptr<ClientChannel>& channel) {
  if (reply != nullptr) PrepareSlideResource(context, slide, *reply, *channel);
  if (auto resource = context.engine.ResolveSlideHandle(slide)) resource->Transition() = actionTransition_;
  if (destination_ != 1) return PrerollSlide(context, slide, {});
  // Announcements show on every screen whose look enables them, each a copy of the slide.
  PrerollSlide(context, slide, [this](ActionContext& prerolled) {
    for (const auto& [screen, code] : lookChangeCodes_) {
      if (code != 0 && code != 2) continue;
      const bool lookChanged = code == 2;
      PrerollSecondarySlide(prerolled, slide_, destination_, screen,
                            [this, lookChanged](ActionContext&, ResourceHandle copy) {
                              PushSecondarySlide(lookChanged, copy, false);
                            });
    }
  });
}

int32_t SlideTriggerHelper::Trigger(ActionExecuteContext& context, const zeCOLOR* background, bool ignoreBackground,
                                    bool flag) {
  if (triggerMainSlide_) context.TriggerSlide(slide_, actionTransition_, background, ignoreBackground, 0, true);
  const int32_t main = context.GetSlideBuildCount(slide_);
  if (secondary_.empty()) return 0;
  int32_t largest = 0;
  for (const auto& slide : secondary_) {
    largest = std::max(largest, context.GetSlideBuildCount(slide.slide));
    const zeCOLOR own = context.GetSlideBackgroundColor(slide.slide);
    const zeCOLOR* chosen = background != nullptr && !slide.drawsBackground ? background : &own;
    context.TriggerSlide(slide.slide, slide.transition, chosen, ignoreBackground, main, flag);
  }
  return largest;
}

bool SlideTriggerHelper::TriggerBuildIndex(ActionExecuteContext& context, int32_t build, int32_t* reached) {
  bool all = true;
  for (const auto& slide : secondary_) {
    int32_t own = 0;
    all = context.TriggerBuildIndex(slide.slide, build, &own) && all;
    if (reached != nullptr) *reached = std::min(*reached, own);
  }
  return context.TriggerBuildIndex(slide_, build, reached) && all;
}

}  // namespace tav::triggering
