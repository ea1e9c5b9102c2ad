#pragma once
// Legacy template document (kind 1): every display slide becomes a template slide, a name and a
// slide without cue or actions; every element it converts is marked as coming from a template.
#include "tavcore/migration/TargetDocumentMigration.h"

namespace bh::data {
class Slide_Element;
class Template_Document;
}  // namespace bh::data

namespace tav {

class Tav6Tav7TemplateDocumentMigration : public TargetDocumentMigration<bh::data::Template_Document> {
 public:
  using TargetDocumentMigration::TargetDocumentMigration;

  TavResult ConvertRoot(MessageLog* log) override;
  TavResult ConvertRootDisplaySlide(xmlNode* slideNode, MessageLog* log) override;
  void SetElementInfo(bh::data::Slide_Element* element, bool isText) override;
};

}  // namespace tav
