#include "tavApiV1.pb.h"
#include "tavAudienceLook.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/ResourceLookup.h"
#include "tavcore/runtime/DocumentStateStore.h"

namespace ipc_v1::looks {

void FillLook(const bh::data::TavAudienceLook& look, int64_t position, bh::data::API_v1_Look& out) {
  FillIdentifier(out.mutable_id(), look.uuid().string(), position, look.name());
  for (const auto& screenLook : look.screen_looks()) {
    bh::data::API_v1_Screen& screen = *out.add_screens();
    screen.set_video_input(screenLook.live_video_enabled());
    screen.set_media(screenLook.presentation_background_enabled());
    screen.set_slide(screenLook.presentation_foreground_enabled());
    screen.set_announcements(screenLook.announcements_enabled());
    screen.set_props(screenLook.props_layer_enabled());
    screen.set_messages(screenLook.messages_layer_enabled());
    screen.set_presentation(screenLook.template_slide_uuid().string());
    screen.set_mask(screenLook.mask_uuid().string());
  }
}

namespace {

bool SameScreenLooks(const bh::data::TavAudienceLook& a, const bh::data::TavAudienceLook& b) {
  if (a.screen_looks_size() != b.screen_looks_size()) return false;
  for (int i = 0; i < a.screen_looks_size(); ++i)
    if (!tav_data::MessagesEqual(a.screen_looks(i), b.screen_looks(i))) return false;
  return true;
}

}  // namespace

bool HandleRequest(const bh::data::API_v1_Looks_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Looks_Request;
  auto& store = DocumentStateStore::Instance();
  switch (request.Request_case()) {
    case Request::kLooks: {
      auto& list = *response.mutable_looks_response()->mutable_looks();
      store.audience_looks.Read([&](const std::vector<bh::data::TavAudienceLook>& looks) {
        for (size_t i = 0; i < looks.size(); ++i) FillLook(looks[i], static_cast<int64_t>(i), *list.add_looks());
      });
      SetUpdateIdentifier(response, "/v1/looks");
      return true;
    }
    case Request::kGetLook:
      store.audience_looks.Read([&](const std::vector<bh::data::TavAudienceLook>& looks) {
        const int64_t found = tav::FindResourceFlat(request.get_look().id(), looks);
        if (found == tav::kNotFound)
          SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
        else
          FillLook(looks[found], found, *response.mutable_looks_response()->mutable_get_look()->mutable_look());
      });
      return true;
    case Request::kGetCurrentLook:
      store.live_audience_look.Read([&](const bh::data::TavAudienceLook& current) {
        const int64_t position = store.audience_looks.Read([&](const std::vector<bh::data::TavAudienceLook>& looks) {
          for (size_t i = 0; i < looks.size(); ++i)
            if (SameScreenLooks(looks[i], current)) return static_cast<int64_t>(i);
          return static_cast<int64_t>(looks.size());
        });
        FillLook(current, position, *response.mutable_looks_response()->mutable_get_current_look()->mutable_look());
      });
      SetUpdateIdentifier(response, "/v1/look/current");
      return true;
    default:
      return false;
  }
}

}  // namespace ipc_v1::looks
