// Bezier path elements: points stored relative to the element's bounds.
#include <cmath>

#include "graphicsData.pb.h"
#include "tavcore/migration/CNumbers.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tavcore/migration/XMLAttribute.h"

namespace tav {

using namespace migration;

TavResult Tav6Tav7DocumentMigration::ConvertBezierPathElement(xmlNode* node, bh::data::Graphics_Element* element,
                                                              MessageLog*) {
  element->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_CUSTOM);
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !NameIs(child, "array")) continue;
    XMLAttribute name(child, "bhXMLIvarName");
    if (!name.Exists()) return kMalformed;
    if (name.Equals("points"))
      if (TavResult result = ConvertBezierPoints(child, element); result != kOk) return result;
  }
  XMLAttribute shouldClose(node, "shouldClose");
  if (!shouldClose.Exists()) LogError("No attribute for shouldClose found for BHBezierElement");
  element->mutable_path()->set_closed(shouldClose.Exists() ? shouldClose.ToBool() : true);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertBezierPoints(xmlNode* array, bh::data::Graphics_Element* element) {
  bh::data::Graphics_Path* path = element->mutable_path();
  path->clear_points();
  const double width = element->bounds().size().width();
  const double height = element->bounds().size().height();
  for (xmlNode* child = array->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !NameIs(child, "BHPoint")) continue;
    bh::data::Graphics_Path_BezierPoint* entry = path->add_points();
    XMLAttribute point(child, "point");
    if (!point.Exists()) {
      LogError("Missing actual control point");
      return kMalformed;
    }
    if (TavResult result = ParsePathPoint(point.Value, entry->mutable_point(), width, height); result != kOk)
      return result;
    XMLAttribute behind(child, "behindControlPoint");
    XMLAttribute front(child, "frontControlPoint");
    entry->set_curved(behind.Exists() || front.Exists());
    if (behind.Exists()) {
      if (TavResult result = ParsePathPoint(behind.Value, entry->mutable_q0(), width, height); result != kOk)
        return result;
    } else {
      *entry->mutable_q0() = entry->point();
    }
    if (front.Exists()) {
      if (TavResult result = ParsePathPoint(front.Value, entry->mutable_q1(), width, height); result != kOk)
        return result;
    } else {
      *entry->mutable_q1() = entry->point();
    }
  }
  return path->points_size() < 2 ? kMalformed : kOk;
}

TavResult Tav6Tav7DocumentMigration::ParsePathPoint(std::string text, bh::data::Graphics_Point* point, double width,
                                                    double height) {
  ReplaceAll(text, "{", "");
  ReplaceAll(text, "}", "");
  const size_t comma = text.find(',');
  if (text.empty() || comma == std::string::npos) {
    LogError("Failed to parse x value from string %s", text.c_str());
    return kMalformed;
  }
  const std::string xText = text.substr(0, comma);
  const std::string yText = text.substr(comma + 1);
  double x = 0, y = 0;
  if (!ReadFiniteDouble(xText, &x)) {
    LogError("Failed to parse x value from string %s", text.c_str());
    return kMalformed;
  }
  if (!ReadFiniteDouble(yText, &y)) {
    LogError("Failed to parse y value from string %s", yText.c_str());
    return kMalformed;
  }
  // Without a size there is nothing to scale by; 0 keeps the document free of NaN and infinity.
  auto scaled = [](double value, double extent) {
    const double result = extent != 0 ? value / extent : 0.0;
    return std::isfinite(result) ? result : 0.0;
  };
  point->set_x(scaled(x, width));
  point->set_y(scaled(y, height));
  return kOk;
}

}  // namespace tav
