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

namespace {

void RemoveAll(std::vector<TavUUID>& list, const TavUUID& id) { std::erase(list, id); }

// The layers of a screen's own slots: video input, presentation and announcement media and
// slides, masks, stage and test patterns.
constexpr int32_t kScreenLayers[] = {0, 1, 2, 3, 4, 9, 10, 14};
constexpr int32_t kSlideLayer = 2, kAnnouncementLayer = 4, kMaskLayer = 9;

}  // namespace

void AudienceLookActionHandler::NoteWhatLeaves(ActionContext& context) {
  if (auto factory = context.engine.Faces().factory.lock()) {
    const int32_t count = factory->GetScreenCount();
    for (int32_t i = 0; i < count; ++i) {
      rendering::TavScreenInfo info;
      if (factory->GetScreenInfo(i, &info)) removedScreens_.push_back(info.uuid);
    }
  }
  for (const auto& screen : workspace_.tav_screens()) {
    TavUUID id{};
    if (uuid::FromMessage(screen.uuid(), &id)) RemoveAll(removedScreens_, id);
  }

  auto onAir = context.engine.FindResource(triggering::resources::AudienceLookResource::kLayer, uuid::Null(), nullptr);
  if (onAir && onAir->Kind() == triggering::resources::ResourceKind::AudienceLook) {
    for (const ScreenLook& old :
         std::static_pointer_cast<triggering::resources::AudienceLookResource>(onAir)->ScreenLooks()) {
      presentationScreensToClear_.push_back(old.screen);
      announcementScreensToClear_.push_back(old.screen);
      if (!(old.mask == uuid::Null())) oldMasks_.push_back(old.mask);
    }
  }
  for (const ScreenLook& look : look_->ScreenLooks()) {
    RemoveAll(oldMasks_, look.mask);
    if (look.presentationEnabled) RemoveAll(presentationScreensToClear_, look.screen);
    if (look.announcementsEnabled) RemoveAll(announcementScreensToClear_, look.screen);
  }
}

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
  NoteWhatLeaves(context);
  context.engine.AddPendingResource(look_);
}

void AudienceLookActionHandler::Execute(ActionContext& context) {
  ActionExecuteContext execute(context);
  for (const TavUUID& screen : removedScreens_)
    for (const int32_t layer : kScreenLayers) context.engine.ClearSlot(layer, screen, false);
  for (const TavUUID& mask : oldMasks_) context.engine.ClearSlot(kMaskLayer, mask, true);
  for (const TavUUID& screen : presentationScreensToClear_) context.engine.ClearSlot(kSlideLayer, screen, true);
  for (const TavUUID& screen : announcementScreensToClear_)
    context.engine.ClearSlot(kAnnouncementLayer, screen, true);
  // The screens the look names exist on the render side only once the workspace is there.
  execute.ApplyWorkspace(workspace_);
  // A look that is not there would take every screen off the presentation layers it was given.
  if (workspace_.has_live_audience_look())
    execute.ActivateAudienceLook(look_);
  else if (look_)
    context.engine.ActivateResource(look_);
}

}  // namespace tav
