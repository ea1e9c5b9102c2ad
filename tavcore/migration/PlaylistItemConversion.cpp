// The nine kinds of legacy playlist item: documents, media, audio, headers, presentation scripts
// and the Planning Center items that link to them.
#include "action.pb.h"
#include "cue.pb.h"
#include "planningCenter.pb.h"
#include "playlist.pb.h"
#include "tavcore/migration/CNumbers.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7PlaylistDocumentMigration.h"
#include "tavcore/migration/XMLAttribute.h"
#include "url.pb.h"

namespace tav {

using namespace migration;

namespace {

using PlanItem = bh::data::PlanningCenterPlan_PlanItem;

}  // namespace

void Tav6Tav7PlaylistDocumentMigration::SetFileURL(bh::data::URL* url, const std::string& path) {
  const bool absolute = (!path.empty() && path[0] == '/') || (path.size() >= 9 && path.rfind("file:///", 0) == 0);
  if (absolute)
    SetAbsoluteURL(url, path);
  else
    SetRelativeURL(url, path);
}

void Tav6Tav7PlaylistDocumentMigration::ConvertCueItemHeader(xmlNode* node, bh::data::PlaylistItem* item) {
  item->mutable_uuid()->set_string(NewUuid());
  XMLAttribute name(node, "displayName");
  if (name.Exists())
    item->set_name(name.Value);
  else
    LogError("Missing a displayName for BHCue in a playlist");
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertDocumentCueItem(xmlNode* node, bh::data::PlaylistItem* item) {
  ConvertCueItemHeader(node, item);
  if (XMLAttribute path(node, "filePath"); path.Exists())
    SetAbsoluteURL(item->mutable_presentation()->mutable_document_path(), path.Value);
  if (XMLAttribute arrangement(node, "selectedArrangementID"); arrangement.HasText())
    item->mutable_presentation()->mutable_arrangement()->set_string(arrangement.Value);
  return kOk;
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertMediaCueItem(xmlNode* node, bh::data::PlaylistItem* item,
                                                                 MessageLog* log) {
  ConvertCueItemHeader(node, item);
  bh::data::Cue* cue = item->mutable_cue();
  cue->set_isenabled(true);
  XMLAttribute identity(node, "UUID");
  if (!identity.Exists()) LogError("Missing a UUID for BHMediaCue in a playlist");
  cue->mutable_uuid()->set_string(identity.Exists() ? identity.Value : NewUuid());
  bh::data::Action* action = cue->add_actions();
  ConvertCueNode(node, action, log);
  action->mutable_uuid()->set_string(NewUuid());
  cue->set_name(action->name());
  if (XMLAttribute next(node, "nextCueUUID"); next.HasText()) cue->mutable_completion_target_uuid()->set_string(next.Value);
  cue->set_completion_action_type(bh::data::Cue::COMPLETION_ACTION_TYPE_LAST);
  return ConvertMediaCue(node, cue, action, log);
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertAudioCueItem(xmlNode* node, bh::data::PlaylistItem* item,
                                                                 MessageLog* log) {
  ConvertCueItemHeader(node, item);
  bh::data::Cue* cue = item->mutable_cue();
  cue->set_isenabled(true);
  XMLAttribute identity(node, "UUID");
  if (!identity.HasText()) LogError("Missing a UUID for BHMediaCue in a playlist. Will generate a new UUID.");
  cue->mutable_uuid()->set_string(identity.HasText() ? identity.Value : NewUuid());
  bh::data::Action* action = cue->add_actions();
  ConvertCueNode(node, action, log);
  action->mutable_uuid()->set_string(NewUuid());
  cue->set_name(action->name());
  return ConvertAudioCue(node, action, cue);
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertPresentationScriptCueItem(xmlNode* node,
                                                                              bh::data::PlaylistItem* item,
                                                                              MessageLog* log) {
  ConvertCueItemHeader(node, item);
  bh::data::Cue* cue = item->mutable_cue();
  cue->set_isenabled(true);
  XMLAttribute identity(node, "UUID");
  if (!identity.HasText()) LogError("Missing a UUID for BHPresentationScriptCue in a playlist");
  cue->mutable_uuid()->set_string(identity.HasText() ? identity.Value : NewUuid());
  bh::data::Action* action = cue->add_actions();
  action->set_type(bh::data::Action::ACTION_TYPE_EXTERNAL_PRESENTATION);
  ConvertCueNode(node, action, log);
  action->mutable_uuid()->set_string(NewUuid());
  cue->set_name(action->name());
  XMLAttribute path(node, "filePath");
  if (!path.Exists()) {
    LogError("Found a BHPresentationScriptCue without a filePath");
    return kMalformed;
  }
  SetFileURL(action->mutable_external_presentation()->mutable_url(), path.Value);
  return kOk;
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertHeaderCueItem(xmlNode* node, bh::data::PlaylistItem* item) {
  ConvertCueItemHeader(node, item);
  XMLAttribute color(node, "color");
  if (!color.HasText()) LogError("Missing attribute color for BHHeaderCue");
  bh::data::PlaylistItem_Header* header = item->mutable_header();
  if (TavResult result = ParseColorString(header->mutable_color(), color.HasText() ? color.Value : "1 1 1 1");
      result != kOk)
    return result;
  XMLAttribute timerUuid(node, "timerUUID");
  if (!timerUuid.HasText()) return kOk;
  bh::data::Action* action = header->add_actions();
  action->mutable_uuid()->set_string(NewUuid());
  action->set_type(bh::data::Action::ACTION_TYPE_TIMER);
  action->set_isenabled(true);
  bh::data::Action_TimerType* timer = action->mutable_timer();
  timer->mutable_timer_identification()->mutable_parameter_uuid()->set_string(timerUuid.Value);
  XMLAttribute typeAttribute(node, "timerType");
  int32_t type = typeAttribute.ToLong();
  if (!typeAttribute.Exists() || type < 0 || type > 2) {
    LogError("Missing attribute type for clock node");
    type = 0;
  }
  ConvertTimerConfiguration(node, type, true, timer->mutable_timer_configuration());
  return kOk;
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertPlanningCenterSongItem(xmlNode* node,
                                                                           bh::data::PlaylistItem* item) {
  bh::data::PlaylistItem_PlanningCenter* center = item->mutable_planning_center();
  if (XMLAttribute path(node, "filePath"); path.HasText())
    SetFileURL(center->mutable_linked_data()->mutable_presentation()->mutable_document_path(), path.Value);
  center->mutable_item()->set_item_type(PlanItem::PLAN_ITEM_TYPE_SONG);
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (NameIs(child, "item"))
      ConvertPlanItemFields(child, center->mutable_item());
    else if (NameIs(child, "BHDocumentCue"))
      ConvertDocumentCueItem(child, center->mutable_linked_data());
  }
  return kOk;
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertPlanningCenterLinkedItem(xmlNode* node,
                                                                             bh::data::PlaylistItem* item,
                                                                             int32_t type, MessageLog* log) {
  bh::data::PlaylistItem_PlanningCenter* center = item->mutable_planning_center();
  center->mutable_item()->set_item_type(static_cast<PlanItem::PlanItemType>(type));
  const bool header = type == PlanItem::PLAN_ITEM_TYPE_HEADER;
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    TavResult result = kOk;
    if (NameIs(child, "item"))
      ConvertPlanItemFields(child, center->mutable_item());
    else if (header && NameIs(child, "BHHeaderCue"))
      result = ConvertHeaderCueItem(child, center->mutable_linked_data());
    else if (!header && NameIs(child, "BHMediaCue"))
      result = ConvertMediaCueItem(child, center->mutable_linked_data(), log);
    else if (!header && NameIs(child, "BHDocumentCue"))
      result = ConvertDocumentCueItem(child, center->mutable_linked_data());
    if (result != kOk) return result;
  }
  return kOk;
}

void Tav6Tav7PlaylistDocumentMigration::ConvertPlanItemFields(xmlNode* node, PlanItem* planItem) {
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (NameIs(child, "attachments")) {
      for (xmlNode* attachment = child->children; attachment != nullptr; attachment = attachment->next)
        if (attachment->type == XML_ELEMENT_NODE && NameIs(attachment, "attachment"))
          ConvertAttachment(attachment, planItem);
      continue;
    }
    std::string text;
    if (!FirstChildText(child, &text)) continue;
    if (NameIs(child, "title")) {
      planItem->set_name(text);
    } else if (NameIs(child, "id")) {
      planItem->set_pco_id_num(CStrToUL32(text.c_str()));
      planItem->set_pco_id_str(text);
    } else if (NameIs(child, "song_id")) {
      planItem->mutable_linked_song()->set_pco_id_num(CStrToUL32(text.c_str()));
      planItem->mutable_linked_song()->set_pco_id_str(text);
    } else if (NameIs(child, "arrangement_id")) {
      planItem->mutable_linked_song()->set_arrangement_id_num(CStrToUL32(text.c_str()));
      planItem->mutable_linked_song()->set_arrangement_id_str(text);
    }
  }
}

void Tav6Tav7PlaylistDocumentMigration::ConvertAttachment(xmlNode* node, PlanItem* planItem) {
  PlanItem::Attachment* attachment = planItem->add_attachments();
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    std::string text;
    if (child->type != XML_ELEMENT_NODE || !FirstChildText(child, &text)) continue;
    if (NameIs(child, "url")) {
      SetAbsoluteURL(attachment->mutable_url(), text);
    } else if (NameIs(child, "id")) {
      attachment->set_pco_id_num(CStrToUL32(text.c_str()));
      attachment->set_pco_id_str(text);
    } else if (NameIs(child, "filename")) {
      attachment->set_name(text);
    } else if (NameIs(child, "updated_at")) {
      attachment->mutable_update_date()->set_seconds(ParseDateTime(text));
    } else if (NameIs(child, "created_at")) {
      attachment->mutable_created_date()->set_seconds(ParseDateTime(text));
    }
  }
}

}  // namespace tav
