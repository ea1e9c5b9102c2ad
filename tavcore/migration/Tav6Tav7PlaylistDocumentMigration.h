#pragma once
// Legacy playlist document (kind 5): the tree of groups, playlists, smart and Planning Center
// playlists, the document's tags, and the nine kinds of playlist item.
#include <string>
#include <unordered_map>

#include "tavcore/migration/TargetDocumentMigration.h"

namespace bh::data {
class PlanningCenterPlan_PlanItem;
class Playlist;
class PlaylistDocument;
class PlaylistItem;
class Playlist_Tag;
class URL;
}  // namespace bh::data

namespace tav {

class Tav6Tav7PlaylistDocumentMigration : public TargetDocumentMigration<bh::data::PlaylistDocument> {
 public:
  using TargetDocumentMigration::TargetDocumentMigration;

  TavResult WriteOutput(MessageLog* log) override;
  TavResult ConvertRoot(MessageLog* log) override;
  TavResult ConvertRootChild(xmlNode* child, MessageLog* log) override;
  bool IsWalkedThrough(const xmlNode* node) const override;

  static bool IsPlaylistItemElement(const xmlNode* node);
  // Song items and presentation scripts: "/..." and "file:///..." are absolute, the rest relative.
  static void SetFileURL(bh::data::URL* url, const std::string& path);

 private:
  TavResult ConvertTag(xmlNode* node);
  bh::data::Playlist_Tag* FindOrAddTag(const std::string& name);
  TavResult ConvertPlaylistNode(xmlNode* node, bh::data::Playlist* playlist, MessageLog* log);
  TavResult ConvertGroupChildren(xmlNode* node, bh::data::Playlist* playlist, MessageLog* log);
  TavResult ConvertItemChildren(xmlNode* node, bh::data::Playlist* playlist, MessageLog* log);
  TavResult ConvertSmartPlaylist(xmlNode* node, bh::data::Playlist* playlist, MessageLog* log);
  TavResult ConvertPlanningCenterPlaylist(xmlNode* node, bh::data::Playlist* playlist, MessageLog* log);
  TavResult ConvertPlanningCenterPlan(xmlNode* planCue, bh::data::Playlist* playlist, MessageLog* log);
  TavResult ConvertPlaylistItem(xmlNode* node, bh::data::PlaylistItem* item, MessageLog* log);

  // Item kinds.
  void ConvertCueItemHeader(xmlNode* node, bh::data::PlaylistItem* item);
  TavResult ConvertDocumentCueItem(xmlNode* node, bh::data::PlaylistItem* item);
  TavResult ConvertMediaCueItem(xmlNode* node, bh::data::PlaylistItem* item, MessageLog* log);
  TavResult ConvertAudioCueItem(xmlNode* node, bh::data::PlaylistItem* item, MessageLog* log);
  TavResult ConvertPresentationScriptCueItem(xmlNode* node, bh::data::PlaylistItem* item, MessageLog* log);
  TavResult ConvertHeaderCueItem(xmlNode* node, bh::data::PlaylistItem* item);
  TavResult ConvertPlanningCenterSongItem(xmlNode* node, bh::data::PlaylistItem* item);
  TavResult ConvertPlanningCenterLinkedItem(xmlNode* node, bh::data::PlaylistItem* item, int32_t type,
                                            MessageLog* log);
  void ConvertPlanItemFields(xmlNode* node, bh::data::PlanningCenterPlan_PlanItem* planItem);
  void ConvertAttachment(xmlNode* node, bh::data::PlanningCenterPlan_PlanItem* planItem);

  // Tag name to its first place in the document's list.
  std::unordered_map<std::string, int> tagIndex_;
};

}  // namespace tav
