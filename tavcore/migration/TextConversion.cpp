// Text elements and text crawlers: layout, line fill, text sources, crawlers, reveals and the RTF
// text with its page margins.
#include <cmath>
#include <cstring>

#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/migration/CNumbers.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tavcore/migration/XMLAttribute.h"

namespace tav {

using namespace migration;

TavResult Tav6Tav7DocumentMigration::ConvertTextLayout(xmlNode* node, bh::data::Graphics_Text* text) {
  XMLAttribute alignment(node, "verticalAlignment");
  if (!alignment.Exists()) LogError("Missing attribute verticalAlignment for textElementNode");
  switch (alignment.ToLong()) {
    case 1:
      text->set_vertical_alignment(bh::data::Graphics_Text::VERTICAL_ALIGNMENT_TOP);
      break;
    case 2:
      text->set_vertical_alignment(bh::data::Graphics_Text::VERTICAL_ALIGNMENT_BOTTOM);
      break;
    default:
      text->set_vertical_alignment(bh::data::Graphics_Text::VERTICAL_ALIGNMENT_MIDDLE);
      break;
  }
  XMLAttribute adjusts(node, "adjustsHeightToFit");
  if (!adjusts.Exists()) LogError("Missing attribute adjustsHeightToFit for textElementNode");
  text->set_scale_behavior(adjusts.ToBool() ? bh::data::Graphics_Text::SCALE_BEHAVIOR_ADJUST_CONTAINER_HEIGHT
                                            : bh::data::Graphics_Text::SCALE_BEHAVIOR_NONE);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertLineFill(xmlNode* node, bh::data::Graphics_Element* element) {
  XMLAttribute type(node, "lineBackgroundType");
  const int32_t kind = type.ToLong();
  if (!type.Exists() || kind == 0) return kOk;
  if (kind == 1) {
    XMLAttribute color(node, "lineBackgroundFillColor");
    const std::string text = color.Exists() ? color.Value : std::string("0 0 0 1 ");
    if (TavResult result = ParseColorString(element->mutable_fill()->mutable_color(), text); result != kOk)
      return result;
  } else if (kind == 2) {
    XMLAttribute image(node, "lineBackgroundImageURL");
    if (image.Exists()) {
      bh::data::Media* media = element->mutable_fill()->mutable_media();
      media->mutable_url()->set_absolute_string(image.Value);
      media->mutable_uuid()->set_string(NewUuid());
    }
  } else {
    LogError("Type for LineFill is unrecognized");
    return kOk;
  }
  element->mutable_fill()->set_enable(true);
  bh::data::Graphics_Text_LineFillMask* mask = element->mutable_text_line_mask();
  XMLAttribute vertical(node, "lineFillVerticalOffset");
  if (vertical.Exists()) mask->set_vertical_offset(vertical.ToDouble());
  XMLAttribute height(node, "additionalLineFillHeight");
  if (height.Exists()) mask->set_height_offset(height.ToDouble());
  mask->set_enabled(true);
  return kOk;
}

void Tav6Tav7DocumentMigration::ConvertTextSource(xmlNode* node, bh::data::Slide_Element* element) {
  XMLAttribute source(node, "textSourceName");
  if (!source.Exists()) return;
  element->add_data_links()->mutable_alternate_text()->set_other_element_name(source.Value);
  XMLAttribute removeReturns(node, "textSourceRemoveLineReturnsOption");
  if (removeReturns.Exists())
    element->mutable_element()->mutable_text()->set_transform(bh::data::Graphics_Text::TRANSFORM_SINGLE_LINE);
}

TavResult Tav6Tav7DocumentMigration::ConvertTextCrawler(xmlNode* node, bh::data::Slide_Element* element) {
  XMLAttribute typeAttribute(node, "textCrawlerType");
  int32_t type = typeAttribute.ToLong();
  if (!typeAttribute.Exists() || type < 0 || type > 2) {
    LogError("No attribute for textCrawlerType found for BHTextCrawlerElement");
    type = 0;
  }
  bh::data::Slide_Element_TextScroller* scroller = element->mutable_text_scroller();
  scroller->set_should_scroll(true);
  element->mutable_element()->mutable_text()->set_transform(bh::data::Graphics_Text::TRANSFORM_SINGLE_LINE);
  XMLAttribute source(node, "source");
  if (type == 2) {
    bh::data::Slide_Element_DataLink* link = element->add_data_links();
    if (source.Exists())
      link->mutable_file_feed()->mutable_url()->set_absolute_string(source.Value);
    else
      LogError("No attribute for textCrawlerSource found for BHTextCrawlerElement");
  } else if (type == 1) {
    bh::data::Slide_Element_DataLink* link = element->add_data_links();
    if (source.Exists()) {
      link->mutable_rss_feed()->mutable_url()->set_absolute_string(source.Value);
      XMLAttribute style(node, "rssParsingStyle");
      if (!style.Exists()) {
        LogError("No attribute for rssParsingStyle found for BHTextCrawlerElement");
        return kMalformed;
      }
      link->mutable_rss_feed()->set_content(bh::data::Slide_Element_DataLink_RSSFeed::CONTENT_TYPE_TITLE_ONLY);
    } else {
      LogError("No attribute for textCrawlerSource found for BHTextCrawlerElement");
    }
    XMLAttribute delimiter(node, "textCrawlerSectionDelimiter");
    if (!delimiter.Exists()) LogError("No attribute for textCrawlerSectionDelimiter found for BHTextCrawlerElement");
    link->mutable_rss_feed()->set_text_delimiter(delimiter.Value);
  } else {
    if (TavResult result = ConvertCrawlerText(node, element); result != kOk) return result;
  }
  XMLAttribute speed(node, "textCrawlerSpeed");
  if (!speed.Exists()) {
    LogError("No attribute for textCrawlerSpeed found for BHTextCrawlerElement");
    scroller->set_scroll_rate(0.25);
  } else {
    const double value = speed.ToDouble();
    scroller->set_scroll_rate(value > 0 && std::isfinite(10.0 / value) ? 10.0 / value : 0.0);
  }
  XMLAttribute loop(node, "loopBehavior");
  if (!loop.Exists()) LogError("No attribute for loopBehavior found for BHTextCrawlerElement");
  scroller->set_should_repeat(!loop.Equals("2"));
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertCrawlerText(xmlNode* node, bh::data::Slide_Element* element) {
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !NameIs(child, "NSString")) continue;
    XMLAttribute name(child, "bhXMLIvarName");
    if (!name.Exists()) {
      LogError("Found an NSString without a proper IvarName");
      return kMalformed;
    }
    if (name.Equals("RTFData"))
      element->mutable_element()->mutable_text()->set_rtf_data(DecodeBase64(FirstChildText(child)));
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertTextReveal(xmlNode* node, bh::data::Slide_Element* element,
                                                       MessageLog* log) {
  XMLAttribute revealType(node, "revealType");
  if (!revealType.Exists()) {
    LogError("No attribute for revealType found");
    return kNoReveal;
  }
  const int32_t value = revealType.ToLong();
  if (value == 1) {
    element->set_reveal_type(bh::data::Slide_Element::TEXT_REVEAL_TYPE_BULLET);
  } else if (value == 2) {
    element->set_reveal_type(bh::data::Slide_Element::TEXT_REVEAL_TYPE_UNDERLINE);
  } else {
    if (value != 0) LogWarning("Found unknown text reveal type %s", revealType.Value.c_str());
    element->set_reveal_type(bh::data::Slide_Element::TEXT_REVEAL_TYPE_NONE);
    return kNoReveal;
  }
  bh::data::Slide_Element_Build* build = element->mutable_build_in();
  build->set_start(bh::data::Slide_Element_Build::START_ON_CLICK);
  build->mutable_elementuuid()->set_string(element->element().uuid().string());
  build->mutable_uuid()->set_string(NewUuid());
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !NameIs(child, "BHTransition")) continue;
    if (ConvertTransition(child, build->mutable_transition(), log) == kOk) return kOk;
    break;
  }
  build->set_start(bh::data::Slide_Element_Build::START_WITH_PREVIOUS);
  if (effects_ == nullptr) return kOk;
  LegacyTransition fallback;
  fallback.type = 10;
  if (std::optional<EngineEffect> engine = effects_->MakeTransitionEffect(fallback)) {
    bh::data::Effect* effect = build->mutable_transition()->mutable_effect();
    effect->set_name(engine->name);
    effect->set_render_id(engine->identifier);
    effect->set_behavior_description(engine->description);
    effect->set_category(engine->category);
    effect->mutable_uuid()->set_string(NewUuid());
  }
  return kOk;
}

std::string Tav6Tav7DocumentMigration::DecodeBase64(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else
      break;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

namespace {

// The first "\<word>" followed by at least one digit, as the search "\\<word>\d+" finds it:
// position and length of the whole match, or npos.
std::pair<size_t, size_t> FindControlWord(const std::string& rtf, const char* word) {
  const std::string needle = std::string("\\") + word;
  for (size_t at = rtf.find(needle); at != std::string::npos; at = rtf.find(needle, at + 1)) {
    size_t end = at + needle.size();
    while (end < rtf.size() && rtf[end] >= '0' && rtf[end] <= '9') ++end;
    if (end > at + needle.size()) return {at, end - at};
  }
  return {std::string::npos, 0};
}

}  // namespace

TavResult Tav6Tav7DocumentMigration::ConvertRTFText(xmlNode* node, std::string rtf, bh::data::Graphics_Text* text) {
  XMLAttribute caps(node, "useAllCaps");
  if (caps.ToBool()) {
    bh::data::Graphics_Text_Attributes* attributes = text->mutable_attributes();
    attributes->set_capitalization(bh::data::Graphics_Text_Attributes::CAPITALIZATION_ALL_CAPS);
    bh::data::Graphics_Text_Attributes_CustomAttribute* custom = attributes->add_custom_attributes();
    custom->mutable_range()->set_start(0);
    custom->mutable_range()->set_end(-1);
    custom->set_capitalization(bh::data::Graphics_Text_Attributes::CAPITALIZATION_ALL_CAPS);
  }
  struct Margin {
    const char* word;
    void (bh::data::Graphics_EdgeInsets::*set)(double);
  };
  static const Margin kMargins[] = {{"margt", &bh::data::Graphics_EdgeInsets::set_top},
                                    {"margb", &bh::data::Graphics_EdgeInsets::set_bottom},
                                    {"margl", &bh::data::Graphics_EdgeInsets::set_left},
                                    {"margr", &bh::data::Graphics_EdgeInsets::set_right}};
  for (const Margin& margin : kMargins) {
    const auto [at, length] = FindControlWord(rtf, margin.word);
    if (at == std::string::npos) continue;
    const std::string digits = rtf.substr(at + 6, length - 6);
    const double twips = CStrToD(digits.c_str());
    // A number no double holds leaves that margin and the bytes as they are.
    if (!std::isfinite(twips)) continue;
    (text->mutable_margins()->*margin.set)(twips / 20);
    rtf.erase(at, length);
  }
  text->set_rtf_data(std::move(rtf));
  return kOk;
}

}  // namespace tav
