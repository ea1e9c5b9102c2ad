#include "action.pb.h"
#include "propDocument.pb.h"
#include "propSlide.pb.h"
#include "tavApiV1.pb.h"
#include "tavCore.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/ResourceLookup.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/ITriggerController.h"

namespace ipc_v1::prop {

namespace {

constexpr int32_t kPropsLayer = 5;

struct PropItemReference {
  const bh::data::UUID& operator()(const bh::data::PropDocument_PropCollection_Item& item) const {
    return item.prop_cue_uuid();
  }
};

int64_t FindProp(const bh::data::PropDocument& document, const std::string& id) {
  return tav::FindResourceByText(id, document.cues(), document.prop_collections(), PropItemReference{});
}

int64_t FindCollection(const bh::data::PropDocument& document, const std::string& id) {
  return tav::FindResourceByText(id, document.prop_collections(), document.prop_collections(), tav::NoItemReference{});
}

}  // namespace

void FillPropData(const bh::data::Cue& prop, int64_t position, bh::data::API_v1_PropData& out) {
  FillIdentifier(out.mutable_id(), prop.uuid().string(), position, prop.name());
  if (prop.actions_size() > 0 && prop.actions(0).slide().Slide_case() == bh::data::Action_SlideType::kProp) {
    out.set_auto_clear_enabled(prop.actions(0).slide().prop().auto_clear_enabled());
    out.set_auto_clear_duration(prop.actions(0).slide().prop().auto_clear_duration());
  }
  out.set_is_active(RuntimeStateStore::Instance().active_props.Read([&](const std::vector<bh::data::UUID>& active) {
    for (const auto& uuid : active)
      if (tav::uuid::Equals(uuid, prop.uuid())) return true;
    return false;
  }));
}

void FillPropCollection(const bh::data::PropDocument& document,
                        const bh::data::PropDocument_PropCollection& collection, int64_t position,
                        bh::data::API_v1_PropCollection& out) {
  FillIdentifier(out.mutable_id(), collection.uuid().string(), position, collection.name());
  for (int i = 0; i < collection.items_size(); ++i) {
    const int64_t found = tav::FindByUuid(document.cues(), collection.items(i).prop_cue_uuid());
    if (found == tav::kNotFound)
      out.add_props()->mutable_id()->set_index(static_cast<uint32_t>(i));
    else
      FillPropData(document.cues(static_cast<int>(found)), i, *out.add_props());
  }
  out.set_single_prop_enabled(collection.single_prop_enabled());
}

void SetPauseState(bool pause, const std::string& id, bh::data::NetworkAPI_v1_Action& response) {
  std::optional<bh::data::UUID> uuid;
  DocumentStateStore::Instance().prop_document.Read([&](const bh::data::PropDocument& document) {
    const int64_t found = FindProp(document, id);
    if (found != tav::kNotFound) uuid = document.cues(static_cast<int>(found)).uuid();
  });
  if (!uuid) {
    SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
    return;
  }
  const auto controller = tav::InterfaceRegistry::Current().Get<tav::triggering::ITriggerController>();
  if (!controller) {
    SetError(response, bh::data::API_v1_Error_Response::INTERNAL_ERROR);
    return;
  }
  bh::data::PropPauseRequest request;
  *request.mutable_prop_id() = *uuid;
  if (pause)
    request.mutable_pause();
  else
    request.mutable_resume();
  (void)controller->PauseProp(request, 0);
  if (pause)
    response.mutable_prop_response()->mutable_pause_prop();
  else
    response.mutable_prop_response()->mutable_resume_prop();
}

bool HandleRequest(bh::data::API_v1_Prop_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Prop_Request;
  using Error = bh::data::API_v1_Error_Response;
  auto& store = DocumentStateStore::Instance().prop_document;
  // Left to the host, with the client's identifier replaced by the UUID of what it names.
  const auto handOn = [&](std::string* id, bool collection) {
    store.Read([&](const bh::data::PropDocument& document) {
      const int64_t found = collection ? FindCollection(document, *id) : FindProp(document, *id);
      if (found == tav::kNotFound) return;
      *id = collection ? document.prop_collections(static_cast<int>(found)).uuid().string()
                       : document.cues(static_cast<int>(found)).uuid().string();
    });
    return false;
  };
  switch (request.Request_case()) {
    case Request::kProps:
      store.Read([&](const bh::data::PropDocument& document) {
        auto& out = *response.mutable_prop_response()->mutable_props();
        for (int i = 0; i < document.cues_size(); ++i) FillPropData(document.cues(i), i, *out.add_props());
      });
      SetUpdateIdentifier(response, "/v1/props");
      return true;
    case Request::kGetProp:
      store.Read([&](const bh::data::PropDocument& document) {
        const int64_t found = FindProp(document, request.get_prop().id());
        if (found == tav::kNotFound)
          SetError(response, Error::NOT_FOUND);
        else
          FillPropData(document.cues(static_cast<int>(found)), found,
                       *response.mutable_prop_response()->mutable_get_prop()->mutable_prop());
      });
      return true;
    case Request::kPutProp: return handOn(request.mutable_put_prop()->mutable_id(), false);
    case Request::kDeleteProp: return handOn(request.mutable_delete_prop()->mutable_id(), false);
    case Request::kTriggerProp: return handOn(request.mutable_trigger_prop()->mutable_id(), false);
    case Request::kGetThumbnail: return handOn(request.mutable_get_thumbnail()->mutable_id(), false);
    case Request::kPutPropCollection: return handOn(request.mutable_put_prop_collection()->mutable_id(), true);
    case Request::kDeletePropCollection: return handOn(request.mutable_delete_prop_collection()->mutable_id(), true);
    case Request::kClearProp: {
      std::optional<TavUUID> action;
      store.Read([&](const bh::data::PropDocument& document) {
        const int64_t found = FindProp(document, request.clear_prop().id());
        if (found == tav::kNotFound) return;
        const bh::data::Cue& prop = document.cues(static_cast<int>(found));
        if (prop.actions_size() > 0) action = tav::uuid::ToOptional(prop.actions(0).uuid());
      });
      if (!action) {
        SetError(response, Error::NOT_FOUND);
        return true;
      }
      const auto controller = tav::InterfaceRegistry::Current().Get<tav::triggering::ITriggerController>();
      if (!controller) {
        SetError(response, Error::INTERNAL_ERROR);
        return true;
      }
      controller->ClearLayer(kPropsLayer, *action, 0);
      response.mutable_prop_response()->mutable_clear_prop();
      return true;
    }
    case Request::kGetPropCollections:
      store.Read([&](const bh::data::PropDocument& document) {
        auto& out = *response.mutable_prop_response()->mutable_get_prop_collections()->mutable_prop_collections();
        for (int i = 0; i < document.prop_collections_size(); ++i)
          FillPropCollection(document, document.prop_collections(i), i, *out.add_collections());
      });
      SetUpdateIdentifier(response, "/v1/prop_collections");
      return true;
    case Request::kGetPropCollection:
      store.Read([&](const bh::data::PropDocument& document) {
        const int64_t found = FindCollection(document, request.get_prop_collection().id());
        if (found == tav::kNotFound)
          SetError(response, Error::NOT_FOUND);
        else
          FillPropCollection(
              document, document.prop_collections(static_cast<int>(found)), found,
              *response.mutable_prop_response()->mutable_get_prop_collection()->mutable_prop_collection());
      });
      return true;
    case Request::kPauseProp: SetPauseState(true, request.pause_prop().id(), response); return true;
    case Request::kResumeProp: SetPauseState(false, request.resume_prop().id(), response); return true;
    default:
      return false;
  }
}

}  // namespace ipc_v1::prop
