#include "tavcore/migration/Tav6Tav7PropDocumentMigration.h"

#include "action.pb.h"
#include "cue.pb.h"
#include "propDocument.pb.h"
#include "propSlide.pb.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/SlideGroupWalk.h"
#include "tavcore/migration/XMLAttribute.h"

namespace tav {

using namespace migration;

TavResult Tav6Tav7PropDocumentMigration::ConvertRoot(MessageLog* log) { return StampAndConvertRoot(log); }

TavResult Tav6Tav7PropDocumentMigration::ConvertArray(xmlNode* array, MessageLog* log) {
  XMLAttribute name(array, "bhXMLIvarName");
  if (!name.Exists()) {
    LogError("Found an array without a bhXMLIvarName %s", NodeName(array));
    return kMalformed;
  }
  if (!name.Equals("groups")) return Tav6Tav7DocumentMigration::ConvertArray(array, log);
  return WalkGroups(walk_, array, true, [&](xmlNode* grouping) {
    return WalkGroupSlides(walk_, grouping, [&](xmlNode* slide) {
      return ConvertBHDisplaySlideElementToPropCue(slide, target_->add_cues(), log);
    });
  });
}

bool Tav6Tav7PropDocumentMigration::IsWalkedThrough(const xmlNode* node) const {
  return IsWalkedThroughInGroups(node);
}

// Props live in groups: a slide at the root has no place in the document.
TavResult Tav6Tav7PropDocumentMigration::ConvertRootDisplaySlide(xmlNode*, MessageLog*) { return kMalformed; }

TavResult Tav6Tav7PropDocumentMigration::ConvertBHDisplaySlideElementToPropCue(xmlNode* node, bh::data::Cue* cue,
                                                                               MessageLog* log) {
  ReadSlideCueIdentity(node, cue);
  bh::data::Action* action = cue->add_actions();
  action->set_name(cue->name());
  action->mutable_uuid()->set_string(NewUuid());
  ConvertSlideCueSettings(node, action, log, cue);
  action->set_type(bh::data::Action::ACTION_TYPE_PROP_SLIDE);
  bh::data::PropSlide* prop = action->mutable_slide()->mutable_prop();
  bh::data::Slide* slide = prop->mutable_base_slide();
  if (TavResult result = ConvertDisplaySlideAttributes(slide, cue, node, log); result != kOk) return result;
  // Contents first, transitions after: the reverse of a presentation slide.
  if (TavResult result = ConvertDisplaySlideChildren(node, slide, 0.0, cue, log); result != kOk) return result;
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (!NameIs(child, "BHTransition")) continue;
    prop->clear_transition();
    if (TavResult result = ConvertTransition(child, prop->mutable_transition(), log); result != kOk) return result;
  }
  return kOk;
}

}  // namespace tav
