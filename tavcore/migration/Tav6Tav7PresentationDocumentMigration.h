#pragma once
// Legacy presentation document (kind 0): the song or talk with its groups, arrangements, timeline
// and Bible reference; every display slide of a group becomes a cue whose first action shows it.
#include <string>

#include "tavcore/migration/TargetDocumentMigration.h"

namespace bh::data {
class Cue;
class Group;
class Presentation;
class PresentationSlide;
class Presentation_Arrangement;
class Presentation_CueGroup;
}  // namespace bh::data

namespace tav {

class Tav6Tav7PresentationDocumentMigration : public TargetDocumentMigration<bh::data::Presentation> {
 public:
  using TargetDocumentMigration::TargetDocumentMigration;

  TavResult WriteOutput(MessageLog* log) override;
  TavResult ConvertRoot(MessageLog* log) override;
  TavResult ConvertRootChild(xmlNode* child, MessageLog* log) override;
  TavResult ConvertArray(xmlNode* array, MessageLog* log) override;
  TavResult ConvertRootDisplaySlide(xmlNode* slide, MessageLog* log) override;
  TavResult ConvertSlideTimerCue(xmlNode* cueNode, bh::data::Cue* cue, MessageLog* log) override;
  bool IsWalkedThrough(const xmlNode* node) const override;

  // The notes of a slide as the RTF document the notes editor reads.
  static std::string EncodeNotesAsRTF(const std::string& notes);
  static void ConvertHotKey(const std::string& text, bh::data::Cue* cue);

 private:
  void ConvertCCLI();
  TavResult ConvertTimeline(xmlNode* node, MessageLog* log);
  void ConvertTimeCues(xmlNode* array, MessageLog* log);
  TavResult ConvertMediaTracks(xmlNode* array, xmlNode* timeline);
  TavResult ConvertBibleReference(xmlNode* node);
  void ConvertArrangements(xmlNode* array, MessageLog* log);
  TavResult ConvertArrangement(xmlNode* node, bh::data::Presentation_Arrangement* arrangement, MessageLog* log);
  TavResult ConvertGroups(xmlNode* array, MessageLog* log);
  void ConvertGroup(xmlNode* node, bh::data::Group* group, MessageLog* log);
  TavResult ConvertGroupSlides(xmlNode* node, bh::data::Presentation_CueGroup* cueGroup, MessageLog* log);
  TavResult ConvertBHDisplaySlideElementToCue(xmlNode* node, bh::data::Cue* cue, MessageLog* log);
  TavResult ConvertSlideTransitionAndContents(xmlNode* node, bh::data::PresentationSlide* slide, bh::data::Cue* cue,
                                              MessageLog* log);
};

}  // namespace tav
