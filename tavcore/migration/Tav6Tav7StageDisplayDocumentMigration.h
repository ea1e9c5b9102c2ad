#pragma once
// Legacy stage display document (kind 4): every layout becomes a 1920x1080 slide whose elements are
// linked to what the stage shows (slides, notes, clock, countdowns, messages, timers).
#include <string>

#include "tavcore/migration/TargetDocumentMigration.h"

namespace bh::data {
class Graphics_Rect;
class Graphics_Text_Attributes;
class Slide;
class Slide_Element;
class Stage_Document;
class Stage_Layout;
}  // namespace bh::data

namespace tav {

class Tav6Tav7StageDisplayDocumentMigration : public TargetDocumentMigration<bh::data::Stage_Document> {
 public:
  using TargetDocumentMigration::TargetDocumentMigration;

  TavResult ConvertRoot(MessageLog* log) override;
  TavResult ConvertArray(xmlNode* node, MessageLog* log) override;
  void SetElementInfo(bh::data::Slide_Element* element, bool isText) override;

  // A frame "{{x, y}, {w, h}}" in fractions of the slide, scaled to the slide's size.
  static TavResult UnitRectFromText(bh::data::Graphics_Rect* rect, const bh::data::Slide& slide, std::string text);

 private:
  TavResult ConvertLayout(xmlNode* node, bh::data::Stage_Layout* layout, MessageLog* log);
  TavResult ConvertTextViewConfiguration(xmlNode* node, bh::data::Stage_Layout* layout, MessageLog* log);
  TavResult ConvertViewConfiguration(xmlNode* node, bh::data::Stage_Layout* layout, MessageLog* log);
  TavResult ConvertMessageViewConfiguration(xmlNode* node, bh::data::Stage_Layout* layout, MessageLog* log);
  TavResult ConvertTimerViewConfiguration(xmlNode* node, bh::data::Stage_Layout* layout, MessageLog* log);
  TavResult ConvertConfigurationElement(xmlNode* node, bh::data::Slide_Element* element,
                                        bh::data::Stage_Layout* layout, MessageLog* log);
  TavResult ConvertTextAttributes(xmlNode* node, bh::data::Graphics_Text_Attributes* attributes, MessageLog* log);
  // The enabled configuration's new element, converted; null with `result` set when there is none.
  bh::data::Slide_Element* AddConfigurationElement(xmlNode* node, bh::data::Stage_Layout* layout, MessageLog* log,
                                                   TavResult* result);
};

}  // namespace tav
