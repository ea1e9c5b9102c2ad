#include "action.pb.h"
#include "macros.pb.h"
#include "tavApiV1.pb.h"
#include "tavCore.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/ResourceLookup.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/triggering/engine/DocumentLookups.h"
#include "tavcore/triggering/ITriggerController.h"

namespace ipc_v1::macro {

using Macro = bh::data::MacrosDocument_Macro;

namespace {

// Stage layout, prop, message, audience look, audio and media bin playlists, macro.
constexpr uint32_t kHostActionTypes = 0xB40142;

struct MacroItemReference {
  const bh::data::UUID& operator()(const bh::data::MacrosDocument_MacroCollection_Item& item) const {
    return item.macro_id();
  }
};

std::string ImageTypeName(int value) {
  const auto* descriptor = bh::data::MacrosDocument_Macro_ImageType_descriptor()->FindValueByNumber(value);
  // An unnamed value is reported by its number.
  if (descriptor == nullptr) return std::to_string(value);
  const std::string& name = descriptor->name();
  return name.size() > 9 ? name.substr(9) : std::string();
}

bool LeftToHost(const Macro& macro) {
  for (const auto& action : macro.actions()) {
    const int type = action.type();
    if (type >= 0 && type < 24 && (kHostActionTypes >> type) & 1u) return true;
  }
  return false;
}

}  // namespace

void FillMacro(const Macro& macro, int64_t position, bh::data::API_v1_Macro& out) {
  FillIdentifier(out.mutable_id(), macro.uuid().string(), position, macro.name());
  auto& color = *out.mutable_color();
  color.set_red(macro.color().red());
  color.set_green(macro.color().green());
  color.set_blue(macro.color().blue());
  color.set_alpha(macro.color().alpha());
  out.set_image_type(ImageTypeName(macro.image_type()));
}

void FillMacroCollection(const bh::data::MacrosDocument& document,
                         const bh::data::MacrosDocument_MacroCollection& collection, int64_t position,
                         bh::data::API_v1_Macro_Collection& out) {
  FillIdentifier(out.mutable_id(), collection.uuid().string(), position, collection.name());
  for (int i = 0; i < collection.items_size(); ++i) {
    const int64_t found = tav::FindByUuid(document.macros(), collection.items(i).macro_id());
    if (found == tav::kNotFound)
      out.add_macros()->mutable_id()->set_index(static_cast<uint32_t>(i));
    else
      FillMacro(document.macros(static_cast<int>(found)), i, *out.add_macros());
  }
}

bool HandleRequest(bh::data::API_v1_Macro_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Macro_Request;
  using Error = bh::data::API_v1_Error_Response;
  const auto findMacro = [](const bh::data::MacrosDocument& document, const std::string& id) {
    return tav::FindResourceByText(id, document.macros(), document.macro_collections(), MacroItemReference{});
  };
  bool handled = true;
  DocumentStateStore::Instance().macros_document.Read([&](const bh::data::MacrosDocument& document) {
    switch (request.Request_case()) {
      case Request::kMacros: {
        auto& out = *response.mutable_macro_response()->mutable_macros();
        for (int i = 0; i < document.macros_size(); ++i) FillMacro(document.macros(i), i, *out.add_macros());
        SetUpdateIdentifier(response, "/v1/macros");
        return;
      }
      case Request::kGetMacro: {
        const int64_t found = findMacro(document, request.get_macro().id());
        if (found == tav::kNotFound)
          SetError(response, Error::NOT_FOUND);
        else
          FillMacro(document.macros(static_cast<int>(found)), found,
                    *response.mutable_macro_response()->mutable_get_macro()->mutable_macro());
        return;
      }
      case Request::kTriggerMacro: {
        const int64_t found = findMacro(document, request.trigger_macro().id());
        if (found == tav::kNotFound) {
          SetError(response, Error::NOT_FOUND);
          return;
        }
        const Macro& macro = document.macros(static_cast<int>(found));
        if (LeftToHost(macro)) {
          request.mutable_trigger_macro()->set_id(macro.uuid().string());
          handled = false;
          return;
        }
        bh::data::Action action;
        TavUUID uuid{};
        tav::uuid::WriteToMessage(*tav::uuid::Create(&uuid), action.mutable_uuid());
        action.set_name("Trigger Macro");
        action.set_isenabled(true);
        action.set_type(bh::data::Action::ACTION_TYPE_MACRO);
        auto& identification = *action.mutable_macro()->mutable_identification();
        identification.set_parameter_name(macro.name());
        identification.mutable_parameter_uuid()->set_string(macro.uuid().string());
        bh::data::TriggerOptions options;
        options.mutable_network_identifier()->add_identifiers()->set_index(static_cast<int32_t>(found));
        options.set_request_client_context(true);
        const std::string actionBytes = action.SerializeAsString();
        const std::string optionsBytes = options.SerializeAsString();
        const auto controller = tav::InterfaceRegistry::Current().Get<tav::triggering::ITriggerController>();
        if (!controller) {
          SetError(response, Error::INTERNAL_ERROR);
          return;
        }
        (void)controller->TriggerPrerollAction(
            controller->AcquireTriggerHandle(), reinterpret_cast<const uint8_t*>(actionBytes.data()),
            static_cast<int32_t>(actionBytes.size()), reinterpret_cast<const uint8_t*>(optionsBytes.data()),
            static_cast<int32_t>(optionsBytes.size()), 0);
        response.mutable_macro_response()->mutable_trigger_macro();
        return;
      }
      case Request::kMacroCollections: {
        auto& out = *response.mutable_macro_response()->mutable_macro_collections()->mutable_macro_collections();
        for (int i = 0; i < document.macro_collections_size(); ++i)
          FillMacroCollection(document, document.macro_collections(i), i, *out.add_collections());
        SetUpdateIdentifier(response, "/v1/macro_collections");
        return;
      }
      case Request::kGetMacroCollection: {
        const int64_t found = tav::FindResourceByText(request.get_macro_collection().id(),
                                                      document.macro_collections(), document.macro_collections(),
                                                      tav::NoItemReference{});
        if (found == tav::kNotFound)
          SetError(response, Error::NOT_FOUND);
        else
          FillMacroCollection(
              document, document.macro_collections(static_cast<int>(found)), found,
              *response.mutable_macro_response()->mutable_get_macro_collection()->mutable_macro_collection());
        return;
      }
      case Request::kMacroIcon: {
        const int64_t found = findMacro(document, request.macro_icon().id());
        if (found == tav::kNotFound) {
          SetError(response, Error::NOT_FOUND);
          return;
        }
        const Macro& macro = document.macros(static_cast<int>(found));
        std::string bytes;
        if (macro.image_type() == Macro::ImageTypeCustom) {
          bytes = macro.image_data();
        } else if (const auto icon = tav::FindMacroIcon(macro.image_type())) {
          bytes = icon->image_data();
        }
        if (bytes.empty()) {
          SetError(response, Error::NOT_FOUND);
          return;
        }
        auto& out = *response.mutable_macro_response()->mutable_macro_icon();
        out.set_content_type("image/png");
        out.set_icon(bytes);
        return;
      }
      default:
        handled = false;
        return;
    }
  });
  return handled;
}

}  // namespace ipc_v1::macro
