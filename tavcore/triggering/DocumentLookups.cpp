#include "tavcore/triggering/DocumentLookups.h"

#include "action.pb.h"
#include "macros.pb.h"
#include "messages.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Uuid.h"

namespace tav {

std::optional<bh::data::TavAudienceLook> FindAudienceLook(const bh::data::CollectionElementType& identification,
                                                         TavUUID* live) {
  auto& store = DocumentStateStore::Instance();
  // The live look's lock is taken before the list's.
  return store.live_audience_look.Read([&](const bh::data::TavAudienceLook& current) {
    if (live != nullptr) {
      *live = TavUUID{};
      (void)uuid::FromMessage(current.uuid(), live);
    }
    return store.audience_looks.Read(
        [&](const std::vector<bh::data::TavAudienceLook>& looks) -> std::optional<bh::data::TavAudienceLook> {
          const auto& id = identification.parameter_uuid();
          const auto& name = identification.parameter_name();
          if (uuid::Equals(id, current.uuid())) return current;
          for (const auto& look : looks)
            if (uuid::Equals(id, look.uuid())) return look;
          if (name == current.name()) return current;
          for (const auto& look : looks)
            if (look.name() == name) return look;
          return std::nullopt;
        });
  });
}

std::optional<bh::data::TavAudienceLook> FindAudienceLookByIdentifier(const bh::data::NetworkIdentifier& identifier) {
  const auto* first = identifier.identifiers().empty() ? nullptr : &identifier.identifiers(0);
  return DocumentStateStore::Instance().audience_looks.Read(
      [&](const std::vector<bh::data::TavAudienceLook>& looks) -> std::optional<bh::data::TavAudienceLook> {
        const auto* found =
            SelectByIndexOrName(looks, first, [](const bh::data::TavAudienceLook& look) { return look.name(); });
        if (found == nullptr) return std::nullopt;
        return *found;
      });
}

std::optional<bh::data::TavMask> FindMask(const std::string& text) {
  bh::data::UUID wanted;
  wanted.set_string(text);
  return DocumentStateStore::Instance().masks.Read(
      [&](const std::vector<bh::data::TavMask>& masks) -> std::optional<bh::data::TavMask> {
        for (const auto& mask : masks)
          if (uuid::Equals(mask.base_slide().uuid(), wanted)) return mask;
        return std::nullopt;
      });
}

std::optional<bh::data::Message> FindMessageForAction(const bh::data::Action_MessageType& action) {
  const auto& id = action.message_identificaton();
  auto found = DocumentStateStore::Instance().message_document.Read(
      [&](const bh::data::MessageDocument& document) -> std::optional<bh::data::Message> {
        for (const auto& message : document.messages())
          if (uuid::Equals(message.uuid(), id.parameter_uuid())) return message;
        for (const auto& message : document.messages())
          if (message.title() == id.parameter_name()) return message;
        return std::nullopt;
      });
  if (found && !action.content().empty()) *found->mutable_token_values() = action.content();
  return found;
}

std::optional<bh::data::Message> FindMessageByIdentifier(const bh::data::NetworkIdentifier& identifier) {
  const auto* first = identifier.identifiers().empty() ? nullptr : &identifier.identifiers(0);
  return DocumentStateStore::Instance().message_document.Read(
      [&](const bh::data::MessageDocument& document) -> std::optional<bh::data::Message> {
        const auto* found =
            SelectByIndexOrName(document.messages(), first, [](const bh::data::Message& m) { return m.title(); });
        if (found == nullptr) return std::nullopt;
        return *found;
      });
}

std::optional<bh::data::MacrosDocument_Macro> FindMacro(const bh::data::CollectionElementType& identification) {
  return DocumentStateStore::Instance().macros_document.Read(
      [&](const bh::data::MacrosDocument& document) -> std::optional<bh::data::MacrosDocument_Macro> {
        for (const auto& macro : document.macros())
          if (uuid::Equals(macro.uuid(), identification.parameter_uuid())) return macro;
        for (const auto& macro : document.macros())
          if (macro.name() == identification.parameter_name()) return macro;
        return std::nullopt;
      });
}

}  // namespace tav
