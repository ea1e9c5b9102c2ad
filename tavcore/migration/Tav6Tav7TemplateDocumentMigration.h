#pragma once
// Legacy template document (kind 1): every display slide becomes a template slide, a name and a
// slide without cue or actions; every element it converts is marked as coming from a template.
#include <memory>

#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "template.pb.h"

namespace tav {

class Tav6Tav7TemplateDocumentMigration : public Tav6Tav7DocumentMigration {
 public:
  using Tav6Tav7DocumentMigration::Tav6Tav7DocumentMigration;
  ~Tav6Tav7TemplateDocumentMigration() override;

  TavResult Migrate(const char* input, const char* output, MessageLog* log) override;
  TavResult WriteOutput(MessageLog* log) override;
  TavResult ConvertRoot(MessageLog* log) override;
  TavResult ConvertRootDisplaySlide(xmlNode* slideNode, MessageLog* log) override;
  void SetElementInfo(bh::data::Slide_Element* element, bool isText) override;

  const bh::data::Template_Document* Document() const { return document_.get(); }

 private:
  std::unique_ptr<bh::data::Template_Document> document_;
};

}  // namespace tav
