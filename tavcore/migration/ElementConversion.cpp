// Slide elements: dispatch by legacy class, the attributes every element shares, outlines, web
// elements, and the builds of a slide in group order.
#include <algorithm>
#include <vector>

#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tavcore/migration/XMLAttribute.h"
#include "url.pb.h"

namespace tav {

using namespace migration;

namespace {

enum class ElementClass { kShape, kText, kTextCrawler, kBezierPath, kLiveVideo, kHTML, kImage, kVideo, kNone };

ElementClass ClassOf(const xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE) return ElementClass::kNone;
  static const std::pair<const char*, ElementClass> kClasses[] = {
      {"BHShapeElement", ElementClass::kShape},           {"BHTextElement", ElementClass::kText},
      {"BHTextCrawlerElement", ElementClass::kTextCrawler}, {"BHBezierPathElement", ElementClass::kBezierPath},
      {"BHLiveVideoElement", ElementClass::kLiveVideo},   {"BHHTMLShapeElement", ElementClass::kHTML},
      {"BHImageElement", ElementClass::kImage},           {"BHVideoElement", ElementClass::kVideo}};
  for (const auto& [name, kind] : kClasses)
    if (NameIs(node, name)) return kind;
  return ElementClass::kNone;
}

struct ElementBuildEntry {
  std::string uuid;
  int32_t group = 0;
  int32_t rank = 0;
  double delay = 0;
  bh::data::Slide_Element_Build* build = nullptr;
};

// Removes one identifier from the slide's build order, from `from` on.
void ForgetBuildUuid(bh::data::Slide* slide, int from, const std::string& uuid) {
  auto* order = slide->mutable_element_build_order();
  for (int i = from; i < order->size(); ++i) {
    if (order->Get(i).string() != uuid) continue;
    order->DeleteSubrange(i, 1);
    return;
  }
}

}  // namespace

TavResult Tav6Tav7DocumentMigration::ConvertElement(xmlNode* array, bh::data::Slide* slide, double, bool,
                                                    MessageLog* log) {
  const int orderAtStart = slide->element_build_order_size();
  std::vector<ElementBuildEntry> entries;
  int32_t largestGroup = -1;

  for (xmlNode* node = array->children; node != nullptr; node = node->next) {
    const ElementClass kind = ClassOf(node);
    if (kind == ElementClass::kNone) continue;
    const bool isText = kind == ElementClass::kText || kind == ElementClass::kTextCrawler;
    const int orderBefore = slide->element_build_order_size();
    bh::data::Slide_Element* element = slide->add_elements();
    SetElementInfo(element, isText);
    TavResult result = ConvertShapeElement(node, slide, element, isText, log);
    bh::data::Graphics_Element* graphics = element->mutable_element();
    const char* failure = nullptr;
    if (result == kOk) {
      switch (kind) {
        case ElementClass::kShape:
          ConvertBezelRadius(node, element);
          break;
        case ElementClass::kText:
        case ElementClass::kTextCrawler:
          ConvertBezelRadius(node, element);
          ConvertTextLayout(node, graphics->mutable_text());
          result = ConvertLineFill(node, graphics);
          if (result != kOk) break;
          if (kind == ElementClass::kText) {
            ConvertTextSource(node, element);
          } else if ((result = ConvertTextCrawler(node, element)) != kOk) {
            failure = "Could not parse text crawler element";
          }
          break;
        case ElementClass::kBezierPath: {
          bh::data::Graphics_Rect* bounds = graphics->mutable_bounds();
          bounds->mutable_origin()->set_x(0);
          bounds->mutable_origin()->set_y(0);
          bounds->mutable_size()->set_width(slide->size().width());
          bounds->mutable_size()->set_height(slide->size().height());
          if ((result = ConvertBezierPathElement(node, graphics, log)) != kOk)
            failure = "Could not parse bezier path element";
          break;
        }
        case ElementClass::kLiveVideo:
        case ElementClass::kImage:
        case ElementClass::kVideo: {
          ConvertBezelRadius(node, element);
          bh::data::Media* media = graphics->mutable_fill()->mutable_media();
          if (kind == ElementClass::kLiveVideo)
            result = ConvertLiveVideoElement(node, element, media, log);
          else if (kind == ElementClass::kImage)
            result = ConvertImageElement(node, element, media, log);
          else
            result = ConvertVideoElement(node, nullptr, element, media, log);
          if (result == kOk)
            graphics->mutable_fill()->set_enable(true);
          else
            failure = "Could not parse live video element";
          break;
        }
        case ElementClass::kHTML:
          ConvertBezelRadius(node, element);
          ConvertHTMLElement(node, element);
          break;
        case ElementClass::kNone:
          break;
      }
    } else if (kind == ElementClass::kBezierPath) {
      failure = "Could not parse bezier path element";
    } else if (kind == ElementClass::kLiveVideo || kind == ElementClass::kImage || kind == ElementClass::kVideo ||
               kind == ElementClass::kHTML) {
      failure = "Could not parse live video element";
    }
    if (result != kOk) {
      if (failure) LogError("%s", failure);
      // A dropped element leaves no trace, its reveal's build included.
      slide->mutable_elements()->RemoveLast();
      slide->mutable_element_build_order()->DeleteSubrange(orderBefore,
                                                           slide->element_build_order_size() - orderBefore);
      continue;
    }

    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE || !NameIs(child, "BHTransition")) continue;
      XMLAttribute groupIndex(child, "groupIndex");
      if (!groupIndex.Exists()) LogError("Found an BHTransition without a proper groupIndex within a shape element");
      XMLAttribute delayAttribute(child, "slideBuildDelay");
      if (!delayAttribute.Exists())
        LogError("Found an BHTransition without a proper slideBuildDelay on an element build");
      ElementBuildEntry entry;
      entry.group = groupIndex.ToLong();
      entry.delay = delayAttribute.ToDouble();
      largestGroup = std::max(largestGroup, entry.group);
      XMLAttribute which(child, "bhXMLIvarName");
      bh::data::Slide_Element_Build* build;
      if (which.Equals("transitionOutObject")) {
        build = element->mutable_build_out();
      } else {
        if (!which.Exists())
          LogError("Found an BHTransition without a proper bhXMLIvarName to define whether this is a build in or "
                   "build out");
        else if (!which.Equals("transitionInObject"))
          LogError("Could not determine whether this transition was on a build in or a build out. Defaulting to build "
                   "in.");
        build = element->mutable_build_in();
      }
      // An identifier this build is about to replace no longer names a build.
      if (build->has_uuid() && !build->uuid().string().empty()) {
        const std::string old = build->uuid().string();
        ForgetBuildUuid(slide, orderAtStart, old);
        std::erase_if(entries, [&](const ElementBuildEntry& e) { return e.uuid == old; });
      }
      entry.uuid = NewUuid();
      build->mutable_uuid()->set_string(entry.uuid);
      build->mutable_elementuuid()->set_string(graphics->uuid().string());
      build->set_delaytime(0);
      if (TavResult failed = ConvertTransition(child, build->mutable_transition(), log); failed != kOk) {
        slide->mutable_element_build_order()->DeleteSubrange(orderAtStart,
                                                             slide->element_build_order_size() - orderAtStart);
        return failed;
      }
      XMLAttribute action(child, "slideBuildAction");
      using Build = bh::data::Slide_Element_Build;
      switch (action.ToLong()) {
        case 0:
          build->set_start(Build::START_WITH_SLIDE);
          build->set_delaytime(entry.delay);
          entry.rank = 1;
          break;
        case 1:
          build->set_start(Build::START_ON_CLICK);
          entry.rank = 0;
          break;
        case 2:
          build->set_start(Build::START_WITH_PREVIOUS);
          entry.rank = 2;
          break;
        case 3:
          build->set_start(Build::START_WITH_PREVIOUS);
          build->set_delaytime(entry.delay);
          entry.rank = 3;
          break;
        default:
          build->set_start(Build::START_AFTER_PREVIOUS);
          entry.rank = 2;
          break;
      }
      entry.build = build;
      entries.push_back(std::move(entry));
    }
  }

  if (largestGroup < 0) return kOk;
  // Builds without a group (negative indexes) take no place in the order.
  std::erase_if(entries, [](const ElementBuildEntry& e) { return e.group < 0; });
  std::stable_sort(entries.begin(), entries.end(), [](const ElementBuildEntry& a, const ElementBuildEntry& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.delay < b.delay;
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool firstOfGroup = i == 0 || entries[i - 1].group != entries[i].group;
    if (firstOfGroup && (entries[i].rank == 2 || entries[i].rank == 3))
      entries[i].build->set_start(bh::data::Slide_Element_Build::START_WITH_SLIDE);
    slide->add_element_build_order()->set_string(entries[i].uuid);
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertShapeElement(xmlNode* node, bh::data::Slide* slide,
                                                         bh::data::Slide_Element* slideElement, bool isText,
                                                         MessageLog* log) {
  bh::data::Graphics_Element* element = slideElement->mutable_element();
  XMLAttribute identity(node, "UUID");
  element->mutable_uuid()->set_string(identity.HasUUIDLength() ? identity.Value : NewUuid());

  XMLAttribute name(node, "displayName");
  if (!name.Exists()) LogError("Missing attribute displayName for shapeElementNode");
  element->set_name(name.Value);
  XMLAttribute fromTemplate(node, "fromTemplate");
  if (!fromTemplate.Exists()) LogError("Missing attribute fromTemplate for shapeElementNode");
  if (fromTemplate.ToBool())
    slideElement->set_info(slideElement->info() | bh::data::Slide_Element::INFO_IS_TEMPLATE_ELEMENT);
  XMLAttribute rotation(node, "rotation");
  if (!rotation.Exists()) LogError("Missing attribute rotation for shapeElementNode");
  element->set_rotation(rotation.Exists() ? 360.0 - rotation.ToDouble() : 0.0);
  XMLAttribute opacity(node, "opacity");
  if (!opacity.Exists()) LogError("Missing attribute opacity for shapeElementNode");
  element->set_opacity(opacity.Exists() ? opacity.ToDouble() : 1.0);
  XMLAttribute locked(node, "locked");
  if (!locked.Exists()) LogError("Missing attribute locked for shapeElementNode");
  element->set_locked(locked.ToBool());

  bh::data::Graphics_Fill* fill = element->mutable_fill();
  XMLAttribute fillColor(node, "fillColor");
  if (!fillColor.Exists()) LogError("No attribute for fillColor found");
  if (!fillColor.Exists() || fillColor.Value.empty() || ParseColorString(fill->mutable_color(), fillColor.Value) != kOk)
    ParseColorString(fill->mutable_color(), "1 1 1 1");
  XMLAttribute drawingFill(node, "drawingFill");
  if (!drawingFill.Exists()) LogError("Missing attribute drawingFill for shapeElementNode");
  fill->set_enable(drawingFill.Exists() ? drawingFill.ToBool() : true);
  XMLAttribute drawingStroke(node, "drawingStroke");
  if (!drawingStroke.Exists()) LogError("Missing attribute drawingStroke for shapeElementNode");
  element->mutable_stroke()->set_enable(drawingStroke.ToBool());
  XMLAttribute drawingShadow(node, "drawingShadow");
  if (!drawingShadow.Exists()) {
    LogError("Missing attribute drawingShadow for shapeElementNode");
    element->mutable_shadow()->set_enable(false);
  } else if (isText) {
    element->mutable_text()->mutable_shadow()->set_enable(drawingShadow.ToBool());
  } else {
    element->mutable_shadow()->set_enable(drawingShadow.ToBool());
  }

  if (isText && ConvertTextReveal(node, slideElement, log) == kOk && slideElement->build_in().has_uuid())
    slide->add_element_build_order()->set_string(slideElement->build_in().uuid().string());
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (NameIs(child, "BHRect3D")) {
      if (TavResult result = ParseRectString(element->mutable_bounds(), FirstChildText(child)); result != kOk)
        return result;
    } else if (NameIs(child, "shadow")) {
      bh::data::Graphics_Shadow* shadow = isText ? element->mutable_text()->mutable_shadow() : element->mutable_shadow();
      if (TavResult result = ParseShadowString(shadow, FirstChildText(child)); result != kOk) return result;
    } else if (NameIs(child, "dictionary")) {
      XMLAttribute which(child, "bhXMLIvarName");
      if (!which.Exists()) {
        LogError("Found an dictionary without a proper IvarName");
        return kMalformed;
      }
      if (which.Equals("stroke"))
        if (TavResult result = ConvertStrokeDictionary(child, element->mutable_stroke()); result != kOk) return result;
    } else if (NameIs(child, "NSString")) {
      XMLAttribute which(child, "bhXMLIvarName");
      if (!which.Exists()) {
        LogError("Found an NSString without a proper IvarName");
        return kMalformed;
      }
      if (which.Equals("RTFData"))
        ConvertRTFText(node, DecodeBase64(FirstChildText(child)), element->mutable_text());
    }
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertBezelRadius(xmlNode* node, bh::data::Slide_Element* slideElement) {
  XMLAttribute bezel(node, "bezelRadius");
  if (!bezel.Exists()) LogError("Missing attribute bezelRadius for shapeElementNode");
  const double radius = bezel.ToDouble();
  bh::data::Graphics_Path* path = slideElement->mutable_element()->mutable_path();
  bh::data::Graphics_Path_Shape* shape = path->mutable_shape();
  shape->set_type(radius > 0 ? bh::data::Graphics_Path_Shape::TYPE_ROUNDED_RECTANGLE
                             : bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  shape->mutable_rounded_rectangle()->set_roundness(radius / 100);
  static constexpr double kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& corner : kCorners) {
    bh::data::Graphics_Path_BezierPoint* point = path->add_points();
    for (bh::data::Graphics_Point* p : {point->mutable_point(), point->mutable_q0(), point->mutable_q1()}) {
      p->set_x(corner[0]);
      p->set_y(corner[1]);
    }
    point->set_curved(false);
  }
  path->set_closed(true);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertHTMLElement(xmlNode* node, bh::data::Slide_Element* slideElement) {
  bh::data::Graphics_Fill* fill = slideElement->mutable_element()->mutable_fill();
  bh::data::Media* media = fill->mutable_media();
  media->mutable_uuid()->set_string(NewUuid());
  fill->set_enable(true);
  bh::data::URL* url = media->mutable_web_content()->mutable_url();
  url->set_platform(bh::data::URL::PLATFORM_WEB);
  XMLAttribute address(node, "urlString");
  if (address.Exists())
    url->set_absolute_string(address.Value);
  else
    LogError("No attribute for urlString found for a BHHTMLElementNode");
  return kOk;
}

}  // namespace tav
