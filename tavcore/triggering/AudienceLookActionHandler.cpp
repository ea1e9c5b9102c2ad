#include "tavcore/triggering/AudienceLookActionHandler.h"

#include <algorithm>

#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/AudienceLookResource.h"
#include "tavcore/triggering/ExecuteContext.h"
#include "tavcore/triggering/TriggerEngine.h"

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

void AudienceLookActionHandler::Preroll(ActionContext& context) {
  if (!workspace_.has_live_audience_look())
    LogWarning("Workspace triggered with no live look. May produce unexpected results");
  TavUUID id{};
  (void)uuid::FromMessage(workspace_.live_audience_look().uuid(), &id);
  look_ = std::make_shared<triggering::resources::AudienceLookResource>(id, context.operation->context,
                                                                       workspace_.live_audience_look());
  context.engine.AddResource(context.step, look_);
  // Audience screens give their looks a size, described from the workspace: the render side
  // installs its screens only when the settings execute.
  if (auto factory = context.engine.Faces().factory.lock()) {
    auto& looks = look_->ScreenLooks();
    for (const auto& screen : workspace_.tav_screens()) {
      rendering::TavScreenInfo info;
      if (!factory->ScreenInfoFromScreen(screen, &info) || info.type != 1) continue;
      const TavUUID id = info.uuid;
      auto found = std::find_if(looks.begin(), looks.end(), [&](const ScreenLook& look) { return look.screen == id; });
      if (found == looks.end()) continue;
      found->width = info.width;
      found->height = info.height;
    }
  }
  context.engine.AddPendingResource(look_);
}

void AudienceLookActionHandler::Execute(ActionContext& context) {
  ActionExecuteContext execute(context);
  // The screens the look names exist on the render side only once the workspace is there.
  execute.ApplyWorkspace(workspace_);
  // A look that is not there would take every screen off the presentation layers it was given.
  if (workspace_.has_live_audience_look())
    execute.ActivateAudienceLook(look_);
  else if (look_)
    context.engine.ActivateResource(look_);
}

}  // namespace tav
