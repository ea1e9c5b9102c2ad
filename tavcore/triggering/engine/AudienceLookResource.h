#pragma once
// The audience look on air: one shared slot (nil key) of layer 12, so a new look replaces the old.
#include <vector>

#include "tavAudienceLook.pb.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace tav {

// One screen of an audience look as the engine keeps it; the size stays 0 until the screen is known.
struct ScreenLook {
  TavUUID mask{};
  TavUUID templateSlide{};
  TavUUID screen{};
  int32_t width = 0;
  int32_t height = 0;
  bool presentationEnabled = false;
  bool announcementsEnabled = false;
};

}  // namespace tav

namespace tav::triggering::resources {

class AudienceLookResource final : public TriggerableResource {
 public:
  static constexpr int32_t kLayer = 12;
  static constexpr int32_t kHostType = 3;

  AudienceLookResource(const TavUUID& resource, const ClientContext& owner, bh::data::TavAudienceLook look);

  const bh::data::TavAudienceLook& Look() const { return look_; }
  // One per screen look of the message, in its order.
  std::vector<ScreenLook>& ScreenLooks() { return screenLooks_; }

 private:
  bh::data::TavAudienceLook look_;
  std::vector<ScreenLook> screenLooks_;
};

}  // namespace tav::triggering::resources
