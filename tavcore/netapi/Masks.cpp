#include "tavApiV1.pb.h"
#include "tavMask.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/ResourceLookup.h"
#include "tavcore/runtime/DocumentStateStore.h"

namespace ipc_v1::masks {

namespace {

struct MaskKeys {
  const bh::data::UUID& Uuid(const bh::data::TavMask& mask) const { return mask.base_slide().uuid(); }
  const std::string& Name(const bh::data::TavMask& mask) const { return mask.name(); }
};

void FillMask(bh::data::API_v1_Identifier* out, const bh::data::TavMask& mask, int64_t position) {
  FillIdentifier(out, mask.base_slide().uuid().string(), position, mask.name());
}

}  // namespace

bool HandleRequest(const bh::data::API_v1_Masks_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Masks_Request;
  switch (request.Request_case()) {
    case Request::kMasks: {
      auto& list = *response.mutable_masks_response()->mutable_masks();
      DocumentStateStore::Instance().masks.Read([&](const std::vector<bh::data::TavMask>& masks) {
        for (size_t i = 0; i < masks.size(); ++i) FillMask(list.add_masks(), masks[i], static_cast<int64_t>(i));
      });
      return true;
    }
    case Request::kGetMask:
      DocumentStateStore::Instance().masks.Read([&](const std::vector<bh::data::TavMask>& masks) {
        const int64_t found = tav::FindResourceFlat(request.get_mask().id(), masks, MaskKeys{});
        if (found == tav::kNotFound)
          SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
        else
          FillMask(response.mutable_masks_response()->mutable_get_mask()->mutable_id(), masks[found], found);
      });
      return true;
    default:
      return false;
  }
}

}  // namespace ipc_v1::masks
