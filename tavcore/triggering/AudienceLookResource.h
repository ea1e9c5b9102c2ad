#pragma once
// The audience look on air: one shared slot (nil key) of layer 12, so a new look replaces the old.
#include "tavAudienceLook.pb.h"
#include "tavcore/triggering/TriggerableResource.h"

namespace tav::triggering::resources {

class AudienceLookResource final : public TriggerableResource {
 public:
  static constexpr int32_t kLayer = 12;
  static constexpr int32_t kHostType = 3;

  AudienceLookResource(const TavUUID& resource, const ClientContext& owner, bh::data::TavAudienceLook look);

  const bh::data::TavAudienceLook& Look() const { return look_; }

 private:
  bh::data::TavAudienceLook look_;
};

}  // namespace tav::triggering::resources
