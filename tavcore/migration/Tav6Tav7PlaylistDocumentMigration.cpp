#include "tavcore/migration/Tav6Tav7PlaylistDocumentMigration.h"

#include "planningCenter.pb.h"
#include "playlist.pb.h"
#include "tavcore/migration/CNumbers.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/XMLAttribute.h"
#include "tavimo.pb.h"

namespace tav {

using namespace migration;

namespace {

// The children of every "children" array under a node; an array without a name ends the walk.
template <class PerChild>
TavResult ForEachChild(const XmlWalk& walk, xmlNode* node, PerChild&& perChild) {
  for (xmlNode* array = walk.First(node); array != nullptr; array = walk.Next(array)) {
    if (!NameIs(array, "array")) continue;
    XMLAttribute name(array, "bhXMLIvarName");
    if (!name.Exists()) {
      LogError("Found an array of elements without a property IvarName");
      return kMalformed;
    }
    if (!name.Equals("children")) continue;
    for (xmlNode* child = walk.First(array); child != nullptr; child = walk.Next(child))
      if (TavResult result = perChild(child); result != kOk) return result;
  }
  return kOk;
}

}  // namespace

TavResult Tav6Tav7PlaylistDocumentMigration::WriteOutput(MessageLog*) {
  target_->set_type(bh::data::PlaylistDocument::TYPE_PRESENTATION);
  return WriteMessage(*target_);
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertRoot(MessageLog* log) {
  tagIndex_.clear();
  return StampAndConvertRoot(log);
}

// Playlist nodes nest, each with its arrays of children: the walk goes through them child by child
// and takes each item and tag whole.
bool Tav6Tav7PlaylistDocumentMigration::IsWalkedThrough(const xmlNode* node) const {
  return NameIs(node, "BHPlaylistNode") || NameIs(node, "BHPCOPlaylistNode") ||
         NameIs(node, "BHPCOPlanCue") || Tav6Tav7DocumentMigration::IsWalkedThrough(node);
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertRootChild(xmlNode* child, MessageLog* log) {
  if (NameIs(child, "BHPlaylistNode")) return ConvertPlaylistNode(child, target_->mutable_root_node(), log);
  if (!NameIs(child, "array")) return Tav6Tav7DocumentMigration::ConvertRootChild(child, log);
  XMLAttribute name(child, "bhXMLIvarName");
  if (!name.Exists()) {
    LogError("Found an array without a bhXMLIvarName %s", NodeName(child));
    return kMalformed;
  }
  if (!name.Equals("tags")) return kOk;
  for (xmlNode* tag = walk_.First(child); tag != nullptr; tag = walk_.Next(tag)) {
    if (!NameIs(tag, "BHTag")) continue;
    if (TavResult result = ConvertTag(tag); result != kOk) return result;
  }
  return kOk;
}

bh::data::Playlist_Tag* Tav6Tav7PlaylistDocumentMigration::FindOrAddTag(const std::string& name) {
  auto [found, added] = tagIndex_.try_emplace(name, target_->tags_size());
  if (!added) return target_->mutable_tags(found->second);
  bh::data::Playlist_Tag* tag = target_->add_tags();
  tag->set_name(name);
  tag->mutable_uuid()->set_string(NewUuid());
  return tag;
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertTag(xmlNode* node) {
  XMLAttribute name(node, "name");
  if (!name.Exists()) {
    LogError("Found a BHTag without a name");
    return kMalformed;
  }
  // Tags are shared by name: one an item made first gets its colour here and keeps its UUID.
  bh::data::Playlist_Tag* tag = FindOrAddTag(name.Value);
  XMLAttribute color(node, "color");
  if (!color.Exists()) {
    LogError("Missing attribute color for BHTag");
    return kMalformed;
  }
  if (color.Value.empty()) return kOk;
  return ParseColorString(tag->mutable_color(), color.Value);
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertPlaylistNode(xmlNode* node, bh::data::Playlist* playlist,
                                                                 MessageLog* log) {
  XMLAttribute identity(node, "UUID");
  if (!identity.HasText())
    LogError("Invalid or missing attribute UUID on BHPlaylistNode. Will generate a new UUID.");
  playlist->mutable_uuid()->set_string(identity.HasText() ? identity.Value : NewUuid());
  if (XMLAttribute name(node, "displayName"); name.Exists()) playlist->set_name(name.Value);
  playlist->set_expanded(XMLAttribute(node, "isExpanded").ToBool());
  switch (XMLAttribute(node, "type").ToLong()) {
    case 0:
    case 1:
    case 2:
      return ConvertGroupChildren(node, playlist, log);
    case 3:
    case 5:
    case 9:
      return ConvertItemChildren(node, playlist, log);
    case 4:
      return ConvertSmartPlaylist(node, playlist, log);
    case 6:
    case 7: {
      const bool background = XMLAttribute(node, "type").ToLong() == 6;
      TavResult result = ConvertItemChildren(node, playlist, log);
      if (result == kOk) playlist->set_name(background ? "Background" : "Foreground");
      return result;
    }
    case 8:
      return ConvertPlanningCenterPlaylist(node, playlist, log);
    default:
      return kOk;
  }
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertGroupChildren(xmlNode* node, bh::data::Playlist* playlist,
                                                                  MessageLog* log) {
  auto* children = playlist->mutable_playlists()->mutable_playlists();
  return ForEachChild(walk_, node, [&](xmlNode* child) {
    if (!NameIs(child, "BHPlaylistNode") && !NameIs(child, "BHPCOPlaylistNode")) return kOk;
    TavResult result = ConvertPlaylistNode(child, children->Add(), log);
    if (result != kOk) children->RemoveLast();
    return result;
  });
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertItemChildren(xmlNode* node, bh::data::Playlist* playlist,
                                                                 MessageLog* log) {
  auto* items = playlist->mutable_items()->mutable_items();
  return ForEachChild(walk_, node, [&](xmlNode* child) {
    // An item that cannot be converted is left out; its siblings stay.
    if (IsPlaylistItemElement(child) && ConvertPlaylistItem(child, items->Add(), log) != kOk) items->RemoveLast();
    return kOk;
  });
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertSmartPlaylist(xmlNode* node, bh::data::Playlist* playlist,
                                                                  MessageLog* log) {
  XMLAttribute url(node, "smartDirectoryURL");
  if (!url.Exists()) {
    LogError("Couldn't find the smart directory URL on a smart BHPlaylistNode");
    return kMalformed;
  }
  if (url.Value.empty()) {
    LogError("Smart Directory on BHPlaylistNode is empty which can't work for a smart playlist");
    return kMalformed;
  }
  SetAbsoluteURL(playlist->mutable_smart_directory()->mutable_smart_directory(), url.Value);
  return ConvertItemChildren(node, playlist, log);
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertPlanningCenterPlaylist(xmlNode* node,
                                                                           bh::data::Playlist* playlist,
                                                                           MessageLog* log) {
  for (xmlNode* child = walk_.First(node); child != nullptr; child = walk_.Next(child)) {
    if (child->type != XML_ELEMENT_NODE || !NameIs(child, "BHPCOPlanCue")) continue;
    if (XMLAttribute name(child, "displayName"); name.Exists()) playlist->set_name(name.Value);
    return ConvertPlanningCenterPlan(child, playlist, log);
  }
  return kOk;
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertPlanningCenterPlan(xmlNode* planCue, bh::data::Playlist* playlist,
                                                                       MessageLog* log) {
  bh::data::PlanningCenterPlan* plan = playlist->mutable_pco_plan();
  if (XMLAttribute updated(planCue, "lastUpdated"); updated.HasText())
    plan->mutable_update_date()->set_seconds(ParseDateTime(updated.Value));
  for (xmlNode* child = walk_.First(planCue); child != nullptr; child = walk_.Next(child)) {
    if (NameIs(child, "array")) {
      XMLAttribute name(child, "bhXMLIvarName");
      if (!name.Exists()) {
        LogError("Found an array of elements without a property IvarName");
        return kMalformed;
      }
      if (!name.Equals("itemCues")) continue;
      for (xmlNode* entry = walk_.First(child); entry != nullptr; entry = walk_.Next(entry)) {
        if (!IsPlaylistItemElement(entry)) continue;
        auto* items = playlist->mutable_items()->mutable_items();
        if (ConvertPlaylistItem(entry, items->Add(), log) != kOk) items->RemoveLast();
      }
    } else if (NameIs(child, "plan")) {
      for (xmlNode* field = child->children; field != nullptr; field = field->next) {
        std::string text;
        if (field->type != XML_ELEMENT_NODE || !FirstChildText(field, &text)) continue;
        if (NameIs(field, "series_title")) {
          plan->set_series_title(text);
        } else if (NameIs(field, "plan_title")) {
          plan->set_plan_title(text);
        } else if (NameIs(field, "id")) {
          plan->set_plan_id_num(CStrToUL32(text.c_str()));
          plan->set_plan_id_str(text);
        } else if (NameIs(field, "dates")) {
          plan->set_date_list(text);
        }
      }
    }
  }
  return kOk;
}

bool Tav6Tav7PlaylistDocumentMigration::IsPlaylistItemElement(const xmlNode* node) {
  static const char* const kNames[] = {"BHPCOPlanSongItemCue", "BHPCOPlanMediaItemCue", "BHPCOPlanHeaderItemCue",
                                       "BHPCOPlanItemCue",     "BHDocumentCue",         "BHAudioCue",
                                       "BHMediaCue",           "BHHeaderCue",           "BHPresentationScriptCue"};
  if (node->type != XML_ELEMENT_NODE) return false;
  for (const char* name : kNames)
    if (NameIs(node, name)) return true;
  return false;
}

TavResult Tav6Tav7PlaylistDocumentMigration::ConvertPlaylistItem(xmlNode* node, bh::data::PlaylistItem* item,
                                                                 MessageLog* log) {
  XMLAttribute tags(node, "tags");
  if (tags.HasText()) {
    // Pieces are taken as written: a leading comma or two in a row name the empty tag, and
    // nothing follows a trailing comma.
    const std::string& text = tags.Value;
    size_t start = 0;
    while (start < text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      item->add_tags()->CopyFrom(FindOrAddTag(text.substr(start, comma - start))->uuid());
      start = comma + 1;
    }
  }
  XMLAttribute identity(node, "UUID");
  if (!identity.HasText()) LogError("Found a playlist child item without a UUID. Generating a new one.");
  item->mutable_uuid()->set_string(identity.HasText() ? identity.Value : NewUuid());
  XMLAttribute name(node, "displayName");
  if (name.Exists())
    item->set_name(name.Value);
  else
    LogError("Found a playlist child item without a displayName");

  using PlanItem = bh::data::PlanningCenterPlan_PlanItem;
  if (NameIs(node, "BHPCOPlanSongItemCue")) return ConvertPlanningCenterSongItem(node, item);
  if (NameIs(node, "BHPCOPlanMediaItemCue"))
    return ConvertPlanningCenterLinkedItem(node, item, PlanItem::PLAN_ITEM_TYPE_MEDIA, log);
  if (NameIs(node, "BHPCOPlanHeaderItemCue"))
    return ConvertPlanningCenterLinkedItem(node, item, PlanItem::PLAN_ITEM_TYPE_HEADER, log);
  if (NameIs(node, "BHPCOPlanItemCue"))
    return ConvertPlanningCenterLinkedItem(node, item, PlanItem::PLAN_ITEM_TYPE_ITEM, log);
  if (NameIs(node, "BHMediaCue")) return ConvertMediaCueItem(node, item, log);
  if (NameIs(node, "BHAudioCue")) return ConvertAudioCueItem(node, item, log);
  if (NameIs(node, "BHDocumentCue")) return ConvertDocumentCueItem(node, item);
  if (NameIs(node, "BHHeaderCue")) return ConvertHeaderCueItem(node, item);
  return ConvertPresentationScriptCueItem(node, item, log);
}

}  // namespace tav
