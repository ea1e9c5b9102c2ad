#include "tavcore/migration/Tav6Tav7TemplateDocumentMigration.h"

#include "slide.pb.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/XMLAttribute.h"
#include "template.pb.h"

namespace tav {

using namespace migration;

TavResult Tav6Tav7TemplateDocumentMigration::ConvertRoot(MessageLog* log) {
  return StampAndConvertRoot(log);
}

TavResult Tav6Tav7TemplateDocumentMigration::ConvertRootDisplaySlide(xmlNode* slideNode, MessageLog* log) {
  bh::data::Template_Slide* templateSlide = target_->add_slides();
  bh::data::Slide* slide = templateSlide->mutable_base_slide();
  XMLAttribute label(slideNode, "label");
  if (label.Exists())
    templateSlide->set_name(label.Value);
  else
    LogError("Missing attribute label for displaySlideNode");
  XMLAttribute identity(slideNode, "UUID");
  if (!identity.HasUUIDLength()) LogError("Missing attribute uuid for displaySlideNode. Will generate UUID.");
  slide->mutable_uuid()->set_string(identity.HasUUIDLength() ? identity.Value : NewUuid());
  // The size first, so that paths drawn in slide coordinates scale by it.
  if (TavResult result = ConvertDisplaySlideAttributes(slide, nullptr, slideNode, log); result != kOk) return result;
  return ConvertDisplaySlideChildren(slideNode, slide, 0.0, nullptr, log);
}

void Tav6Tav7TemplateDocumentMigration::SetElementInfo(bh::data::Slide_Element* element, bool isText) {
  element->set_info((isText ? 2u : 0u) + 1u);
}

}  // namespace tav
