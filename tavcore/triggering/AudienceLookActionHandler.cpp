#include "tavcore/triggering/AudienceLookActionHandler.h"

#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/AudienceLookResource.h"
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
    : TriggerableResource(ResourceKind::AudienceLook, LookRecord(resource, owner)), look_(std::move(look)) {}
}  // namespace triggering::resources

void AudienceLookActionHandler::Preroll(ActionContext& context) {
  TavUUID id{};
  (void)uuid::FromMessage(workspace_.live_audience_look().uuid(), &id);
  look_ = context.engine.AddResource(context.step, std::make_shared<triggering::resources::AudienceLookResource>(
                                                       id, context.operation->context,
                                                       workspace_.live_audience_look()));
  context.engine.AddPendingResource(look_);
}

void AudienceLookActionHandler::Execute(ActionContext& context) {
  if (look_) context.engine.ActivateResource(look_);
}

}  // namespace tav
