#pragma once
// Legacy props document (kind 2): every display slide of its groups becomes a cue whose action
// shows a prop slide; the groups only order the slides.
#include "tavcore/migration/TargetDocumentMigration.h"

namespace bh::data {
class Cue;
class PropDocument;
}  // namespace bh::data

namespace tav {

class Tav6Tav7PropDocumentMigration : public TargetDocumentMigration<bh::data::PropDocument> {
 public:
  using TargetDocumentMigration::TargetDocumentMigration;

  TavResult ConvertRoot(MessageLog* log) override;
  TavResult ConvertArray(xmlNode* array, MessageLog* log) override;
  TavResult ConvertRootDisplaySlide(xmlNode* slide, MessageLog* log) override;
  bool IsWalkedThrough(const xmlNode* node) const override;

 private:
  TavResult ConvertBHDisplaySlideElementToPropCue(xmlNode* node, bh::data::Cue* cue, MessageLog* log);
};

}  // namespace tav
