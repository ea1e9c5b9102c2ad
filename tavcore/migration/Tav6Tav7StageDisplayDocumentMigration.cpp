#include "tavcore/migration/Tav6Tav7StageDisplayDocumentMigration.h"

#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "stage.pb.h"
#include "tavcore/migration/CNumbers.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/XMLAttribute.h"
#include "timers.pb.h"

namespace tav {

using namespace migration;

namespace {

using DataLink = bh::data::Slide_Element_DataLink;
using TextAttributes = bh::data::Graphics_Text_Attributes;

constexpr const char* kUnexpectedInLayout = "Found a child item we were not expecting in a stage display layout node %s";

bool Enabled(xmlNode* node) { return XMLAttribute(node, "enabled").ToBool(); }

// Countdowns and timers show hours only when there are any, then minutes and seconds.
void SetCountdownFormat(bh::data::Timer_Format* format) {
  format->set_hour(bh::data::Timer_Format::STYLE_REMOVE_LONG);
  format->set_minute(bh::data::Timer_Format::STYLE_SHORT);
  format->set_second(bh::data::Timer_Format::STYLE_LONG);
  format->set_millisecond(bh::data::Timer_Format::STYE_NONE);
  format->set_is_wall_clock_time(false);
}

void SetLiveFill(bh::data::Graphics_Element* element) {
  bh::data::Graphics_Fill* fill = element->mutable_fill();
  fill->mutable_color();
  fill->set_enable(true);
}

}  // namespace

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertRoot(MessageLog* log) {
  StampApplicationInfo(target_->mutable_application_info());
  return ConvertArray(RootNode(), log);
}

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertArray(xmlNode* node, MessageLog* log) {
  for (xmlNode* child = walk_.First(node); child != nullptr; child = walk_.Next(child)) {
    if (!NameIs(child, "BHStageDisplayLayout")) {
      LogWarning("Found a child item we were not expecting %s", NodeName(child));
      continue;
    }
    if (TavResult result = ConvertLayout(child, target_->add_layouts(), log); result != kOk) return result;
  }
  return kOk;
}

void Tav6Tav7StageDisplayDocumentMigration::SetElementInfo(bh::data::Slide_Element* element, bool isText) {
  Tav6Tav7DocumentMigration::SetElementInfo(element, isText);
  element->mutable_element()->mutable_text()->set_scale_behavior(
      bh::data::Graphics_Text::SCALE_BEHAVIOR_SCALE_FONT_DOWN);
}

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertLayout(xmlNode* node, bh::data::Stage_Layout* layout,
                                                               MessageLog* log) {
  layout->mutable_uuid()->set_string(NewUuid());
  bh::data::Slide* slide = layout->mutable_slide();
  XMLAttribute identity(node, "uuid");
  if (!identity.HasUUIDLength()) LogError("Couldn't find a uuid on a stage display layout. Generating new UUID.");
  slide->mutable_uuid()->set_string(identity.HasUUIDLength() ? identity.Value : NewUuid());
  XMLAttribute name(node, "displayName");
  if (name.Exists())
    layout->set_name(name.Value);
  else
    LogError("Couldn't find a name on a stage display layout");
  slide->mutable_size()->set_width(1920.0);
  slide->mutable_size()->set_height(1080.0);
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    TavResult result = kOk;
    if (NameIs(child, "BHStageDisplayTextViewConfiguration")) {
      result = ConvertTextViewConfiguration(child, layout, log);
    } else if (NameIs(child, "BHStageDisplayViewConfiguration")) {
      result = ConvertViewConfiguration(child, layout, log);
    } else if (NameIs(child, "BHStageDisplayMessageTextViewConfiguration")) {
      result = ConvertMessageViewConfiguration(child, layout, log);
    } else if (NameIs(child, "array")) {
      for (xmlNode* timer = child->children; timer != nullptr && result == kOk; timer = timer->next) {
        if (NameIs(timer, "BHStageDisplayTextViewConfiguration"))
          result = ConvertTimerViewConfiguration(timer, layout, log);
        else
          LogWarning(kUnexpectedInLayout, NodeName(timer));
      }
    } else {
      LogWarning(kUnexpectedInLayout, NodeName(child));
    }
    if (result != kOk) return result;
  }
  return kOk;
}

TavResult Tav6Tav7StageDisplayDocumentMigration::UnitRectFromText(bh::data::Graphics_Rect* rect,
                                                                  const bh::data::Slide& slide, std::string text) {
  ReplaceAll(text, "{", "");
  ReplaceAll(text, "}", "");
  static const char* const kMessages[4] = {
      "Failed to parse x value from unit rect string %s", "Failed to parse y value from unit rect string %s",
      "Failed to parse width value from unit rect string %s", "Failed to parse height value from unit rect string %s"};
  double values[4];
  std::string rest = text;
  for (int i = 0; i < 4; ++i) {
    const std::string shown = rest;
    std::string piece = rest;
    if (i < 3) {
      const size_t comma = rest.find(',');
      if (comma == std::string::npos) {
        LogError(kMessages[i], shown.c_str());
        return kMalformed;
      }
      piece = rest.substr(0, comma);
      rest.erase(0, comma + 1);
    }
    // A component that is no number fails like a missing one.
    if (!ReadFiniteDouble(piece, &values[i])) {
      LogError(kMessages[i], shown.c_str());
      return kMalformed;
    }
  }
  const double width = slide.size().width();
  const double height = slide.size().height();
  rect->mutable_origin()->set_x(values[0] * width);
  rect->mutable_origin()->set_y(values[1] * height);
  rect->mutable_size()->set_width(values[2] * width);
  rect->mutable_size()->set_height(values[3] * height);
  return kOk;
}

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertConfigurationElement(xmlNode* node,
                                                                             bh::data::Slide_Element* slideElement,
                                                                             bh::data::Stage_Layout* layout,
                                                                             MessageLog*) {
  bh::data::Graphics_Element* element = slideElement->mutable_element();
  XMLAttribute name(node, "displayName");
  if (name.Exists())
    element->set_name(name.Value);
  else
    LogError("Couldn't find a name on a stage display layout configuration");
  XMLAttribute frame(node, "unitFrame");
  if (!frame.Exists()) LogError("Couldn't find the frame on a stage display layout configuration");
  if (TavResult result = UnitRectFromText(element->mutable_bounds(), layout->slide(),
                                          frame.Exists() ? frame.Value : "{{0.0, 0.0}, {1.0, 1.0}}");
      result != kOk)
    return result;
  element->mutable_uuid()->set_string(NewUuid());
  element->set_opacity(1.0);
  bh::data::Graphics_Path* path = element->mutable_path();
  path->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  static const double kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& corner : kCorners) {
    bh::data::Graphics_Path_BezierPoint* point = path->add_points();
    for (bh::data::Graphics_Point* p : {point->mutable_point(), point->mutable_q0(), point->mutable_q1()}) {
      p->set_x(corner[0]);
      p->set_y(corner[1]);
    }
  }
  path->set_closed(true);
  return kOk;
}

bh::data::Slide_Element* Tav6Tav7StageDisplayDocumentMigration::AddConfigurationElement(
    xmlNode* node, bh::data::Stage_Layout* layout, MessageLog* log, TavResult* result) {
  *result = kOk;
  if (!Enabled(node)) return nullptr;
  bh::data::Slide_Element* element = layout->mutable_slide()->add_elements();
  *result = ConvertConfigurationElement(node, element, layout, log);
  return *result == kOk ? element : nullptr;
}

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertTextAttributes(xmlNode* node, TextAttributes* attributes,
                                                                       MessageLog*) {
  XMLAttribute color(node, "textColor");
  if (color.HasText()) {
    if (TavResult result = ParseColorString(attributes->mutable_text_solid_fill(), color.Value); result != kOk)
      return result;
  }
  XMLAttribute alignment(node, "textAlignment");
  if (alignment.Exists()) {
    TextAttributes::Paragraph* paragraph = attributes->mutable_paragraph_style();
    paragraph->set_line_height_multiple(1.0);
    const int32_t value = alignment.ToLong();
    const bool kept = value == 0 || value == 1 || value == 3 || value == 4;
    paragraph->set_alignment(kept ? static_cast<TextAttributes::Alignment>(value) : TextAttributes::ALIGNMENT_CENTER);
  }
  XMLAttribute size(node, "fontSize");
  attributes->mutable_font()->set_size(size.Exists() ? size.ToDouble() : 200.0);
  attributes->mutable_font()->set_name("Arial");
  return kOk;
}

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertTextViewConfiguration(xmlNode* node,
                                                                              bh::data::Stage_Layout* layout,
                                                                              MessageLog* log) {
  TavResult result = kOk;
  bh::data::Slide_Element* element = AddConfigurationElement(node, layout, log, &result);
  if (element == nullptr) return result;
  XMLAttribute key(node, "Key");
  if (!key.Exists()) {
    LogError("Couldn't find a key representing the type on a stage display layout configuration");
    return kMalformed;
  }
  DataLink* link = element->add_data_links();
  enum Display { kText, kImage, kLive } display = kImage;
  XMLAttribute mode(node, "displayMode");
  const int32_t modeValue = mode.ToLong();
  if (mode.Exists() && modeValue >= 0 && modeValue <= 2)
    display = static_cast<Display>(modeValue);
  else
    LogError("Couldn't find a displayMode representing the display type on a stage display layout configuration");
  auto text = [&]() {
    SetElementInfo(element, true);
    return ConvertTextAttributes(node, element->mutable_element()->mutable_text()->mutable_attributes(), log);
  };
  auto slideText = [&](DataLink::SlideSourceType source, DataLink::SlideText::TextSourceOption option) {
    link->mutable_slide_text()->set_source_slide(source);
    link->mutable_slide_text()->set_source_option(option);
    return text();
  };
  const bool current = key.Equals("currentSlide");
  if (current || key.Equals("nextSlide")) {
    const auto source = current ? DataLink::SLIDE_SOURCE_TYPE_CURRENT_SLIDE : DataLink::SLIDE_SOURCE_TYPE_NEXT_SLIDE;
    if (display == kText) return slideText(source, DataLink::SlideText::TEXT_SOURCE_OPTION_TEXT);
    if (display == kImage) {
      link->mutable_slide_image()->set_source_slide(source);
      return kOk;
    }
    if (!current) {
      LogError("We don't allow for live slide on a next slide in tav6");
      return kMalformed;
    }
    link->mutable_output_screen()->mutable_screen_id()->set_string("LIVE-SLIDE-MIGRATION");
    SetLiveFill(element->mutable_element());
    return kOk;
  }
  if (key.Equals("currentSlideNotes"))
    return slideText(DataLink::SLIDE_SOURCE_TYPE_CURRENT_SLIDE, DataLink::SlideText::TEXT_SOURCE_OPTION_NOTES);
  if (key.Equals("nextSlideNotes"))
    return slideText(DataLink::SLIDE_SOURCE_TYPE_NEXT_SLIDE, DataLink::SlideText::TEXT_SOURCE_OPTION_NOTES);
  if (key.Equals("clock")) {
    DataLink::ClockText* clock = link->mutable_clock_text();
    clock->set_clock_format_string("${clock}");
    clock->mutable_format()->set_date_type(bh::data::Clock_Format::DATE_FORMATTER_STYLE_NONE);
    clock->mutable_format()->set_time_format(bh::data::Clock_Format::DATE_FORMATTER_STYLE_SHORT);
    clock->mutable_format()->set_military_time_enabled(false);
    return text();
  }
  if (key.Equals("videoCountdown")) {
    link->mutable_video_countdown()->set_timer_format_string("${timer}");
    SetCountdownFormat(link->mutable_video_countdown()->mutable_timer_format());
    return text();
  }
  LogError("We have a stage display key thats not accepted by text, key == %s", key.Value.c_str());
  return kMalformed;
}

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertViewConfiguration(xmlNode* node,
                                                                          bh::data::Stage_Layout* layout,
                                                                          MessageLog* log) {
  TavResult result = kOk;
  bh::data::Slide_Element* element = AddConfigurationElement(node, layout, log, &result);
  if (element == nullptr) return result;
  XMLAttribute key(node, "Key");
  if (!key.Exists()) {
    LogError("Couldn't find a key representing the type on a stage display layout configuration");
    return kOk;
  }
  DataLink* link = element->add_data_links();
  if (key.Equals("chordChart"))
    link->mutable_chord_chart();
  else if (key.Equals("pcoLive"))
    link->mutable_pco_live();
  SetLiveFill(element->mutable_element());
  return kOk;
}

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertMessageViewConfiguration(xmlNode* node,
                                                                                 bh::data::Stage_Layout* layout,
                                                                                 MessageLog* log) {
  TavResult result = kOk;
  bh::data::Slide_Element* element = AddConfigurationElement(node, layout, log, &result);
  if (element == nullptr) return result;
  SetElementInfo(element, true);
  DataLink::StageMessage* message = element->add_data_links()->mutable_stage_message();
  XMLAttribute flash(node, "flashOnChange");
  if (!flash.Exists()) LogError("Couldn't get if the stage message element should flash on change");
  message->set_should_flash(flash.Exists() ? flash.ToBool() : true);
  XMLAttribute color(node, "flashColor");
  if (!color.HasText()) LogError("Couldn't get the stage message flash color");
  if (!color.HasText() || ParseColorString(message->mutable_flash_color(), color.Value) != kOk)
    ParseColorString(message->mutable_flash_color(), "0.135 1 0.025 1");
  return ConvertTextAttributes(node, element->mutable_element()->mutable_text()->mutable_attributes(), log);
}

TavResult Tav6Tav7StageDisplayDocumentMigration::ConvertTimerViewConfiguration(xmlNode* node,
                                                                               bh::data::Stage_Layout* layout,
                                                                               MessageLog* log) {
  TavResult result = kOk;
  bh::data::Slide_Element* element = AddConfigurationElement(node, layout, log, &result);
  if (element == nullptr) return result;
  SetElementInfo(element, true);
  DataLink::TimerText* timer = element->add_data_links()->mutable_timer_text();
  SetCountdownFormat(timer->mutable_timer_format());
  timer->mutable_timer_uuid()->set_string(NewUuid());
  XMLAttribute name(node, "displayName");
  if (name.Exists())
    timer->set_timer_name(name.Value);
  else
    LogError("Couldn't get the timer name from a timer element on the stage display");
  return ConvertTextAttributes(node, element->mutable_element()->mutable_text()->mutable_attributes(), log);
}

}  // namespace tav
