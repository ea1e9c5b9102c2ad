#include "tavcore/triggering/SlideTriggerHelper.h"

#include <algorithm>

#include "tavcore/runtime/Log.h"
#include "tavcore/triggering/ClientChannel.h"
#include "tavcore/triggering/SlideResource.h"
#include "tavcore/triggering/TriggerEngine.h"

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

void SlideTriggerHelper::SetSlide(ResourceHandle slide, const std::optional<zeTransition>& transition,
                                  bool triggerMainSlide) {
  slide_ = slide;
  actionTransition_ = transition;
  triggerMainSlide_ = triggerMainSlide;
}

void SlideTriggerHelper::BeginPreroll(ActionContext& context) {
  auto live = context.engine.FindResource(resources::AudienceLookResource::kLayer, uuid::Null(), nullptr);
  look_ = live && live->Kind() == resources::ResourceKind::AudienceLook
              ? std::static_pointer_cast<resources::AudienceLookResource>(live)
              : nullptr;
  screenLooks_ = look_ ? look_->ScreenLooks() : std::vector<ScreenLook>{};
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
  RequestCCLISlide(context, handle, [this, handle, drawsBackground](ActionContext&) {
    secondary_.push_back({handle, drawsBackground, actionTransition_});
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
  PrerollSlide(context, slide, {});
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
