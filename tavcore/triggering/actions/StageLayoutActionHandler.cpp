#include "tavcore/triggering/actions/StageLayoutActionHandler.h"

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/triggering/engine/ExecuteContext.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/actions/SlideTriggerHelper.h"
#include "tavcore/triggering/engine/TriggerAnalytics.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

namespace {

constexpr int32_t kStageAnalyticsLayer = 3;

// Whether the stage screen already shows this slide.
bool StageScreenShows(TriggerEngine& engine, const TavUUID& screen, const std::string& slide) {
  auto shown = engine.FindResource(TavLayerIndexStage, screen, nullptr);
  return shown && shown->Kind() == triggering::resources::ResourceKind::Slide &&
         std::static_pointer_cast<triggering::resources::SlideResource>(shown)->SlideData().uuid().string() == slide;
}

}  // namespace

const bh::data::Stage_Layout* FindStageLayout(const bh::data::Stage_Document& document,
                                              const RemoteStageScreenAssignment& assignment) {
  for (const auto& layout : document.layouts())
    if (TavUUID id{}; uuid::FromMessage(layout.uuid(), &id) && id == assignment.layout_uuid) return &layout;
  if (!assignment.layout_name.empty())
    for (const auto& layout : document.layouts())
      if (layout.name() == assignment.layout_name) return &layout;
  for (const auto& layout : document.layouts())
    if (layout.name().empty()) return &layout;
  return nullptr;
}

bool StageLayoutActionHandler::Create(ActionContext& context) {
  forceRetrigger_ = context.operation->options.force_retrigger();
  TavUUID firstStage{};
  if (auto factory = context.engine.Faces().factory.lock()) {
    stageScreens_ = factory->GetStageScreenCount();
    const int32_t screens = factory->GetScreenCount();
    for (int32_t i = 0; i < screens; ++i)
      if (rendering::TavScreenInfo info; factory->GetScreenInfo(i, &info) && info.type == 2) {
        firstStage = info.uuid;
        break;
      }
  }
  if (!context.action || !context.action->has_stage()) return true;
  for (const auto& entry : context.action->stage().stage_screen_assignments()) {
    RemoteStageScreenAssignment record;
    if (!uuid::FromMessage(entry.layout().parameter_uuid(), &record.layout_uuid)) record.layout_uuid = uuid::Null();
    record.layout_name = entry.layout().parameter_name();
    if (!entry.layout().parameter_uuid().string().empty() && !record.layout_name.empty()) ++namedLayouts_;
    if (!uuid::FromMessage(entry.screen().parameter_uuid(), &record.screen_uuid) || record.screen_uuid == uuid::Null())
      record.screen_uuid = firstStage;
    record.screen_name = entry.screen().parameter_name();
    assignments_.push_back(std::move(record));
  }
  return true;
}

void StageLayoutActionHandler::Resolve(ActionContext& context) {
  if (assignments_.empty()) return;
  std::shared_ptr<triggering::ClientChannel> channel = context.engine.MakeChannel(*context.operation);
  context.engine.QueueStepJob(
      context.step, [channel] { return channel->RequestStageDocument(); },
      [this, engine = &context.engine, operation = context.operation, step = context.step] {
        ActionContext own{*engine, operation, step, step->action.get(), nullptr};
        OnDocument(own);
      });
}

void StageLayoutActionHandler::OnDocument(ActionContext& context) {
  TriggerEngine& engine = context.engine;
  document_ = DocumentStateStore::Instance().stage_document.Get();
  const bool recorded = !context.operation->options.ignore_analytics();
  ResourceFactory factory(engine, context.operation, context.step);
  std::shared_ptr<triggering::ClientChannel> channel = engine.MakeChannel(*context.operation);
  for (const RemoteStageScreenAssignment& assignment : assignments_) {
    const bh::data::Stage_Layout* layout = FindStageLayout(document_, assignment);
    if (!layout) continue;
    const bh::data::Slide& slide = layout->slide();
    if (TavUUID id{}; !uuid::FromMessage(slide.uuid(), &id)) continue;
    if (!forceRetrigger_ && StageScreenShows(engine, assignment.screen_uuid, slide.uuid().string())) continue;
    const ResourceHandle handle = factory.CreateStageSlide(assignment.screen_uuid, assignment.screen_name, &slide);
    if (handle == kNoResource) continue;
    triggering::PrepareSlideResource(context, handle, slide, *channel);
    if (recorded) triggering::RecordSlideAnalytics(engine.Analytics(), slide, kStageAnalyticsLayer);
    slides_.push_back(handle);
  }
  for (ResourceHandle handle : slides_) triggering::PrerollSlide(context, handle, {});
  if (!recorded || !engine.Analytics()) return;
  bh::analytics::Event event;
  event.mutable_trigger_action_stage()->set_layouts(namedLayouts_);
  event.mutable_trigger_action_stage()->set_total_stage_screens(stageScreens_);
  engine.Analytics()(event);
}

void StageLayoutActionHandler::Execute(ActionContext& context) {
  if (assignments_.empty()) return;
  ActionExecuteContext execute(context);
  for (ResourceHandle handle : slides_) execute.TriggerSlide(handle, std::nullopt, nullptr, false, 0, false);
  if (auto stage = context.engine.RemoteStage()) {
    stage->SetStageLayouts(document_);
    stage->SetScreenAssignments(assignments_);
  }
}

}  // namespace tav
