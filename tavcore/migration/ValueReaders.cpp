// Legacy value texts: colours, rectangles, pairs, shadows and stroke dictionaries.
#include <cmath>

#include "color.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/migration/CNumbers.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tavcore/migration/XMLAttribute.h"

namespace tav {

using namespace migration;

namespace {

// Takes the text before the first separator and removes it and the separator from the front.
bool TakeToken(std::string& rest, char separator, std::string* token) {
  const size_t at = rest.find(separator);
  if (at == std::string::npos) return false;
  *token = rest.substr(0, at);
  rest.erase(0, at + 1);
  return true;
}

std::string RemoveBraces(std::string text) {
  Tav6Tav7DocumentMigration::ReplaceAll(text, "{", "");
  Tav6Tav7DocumentMigration::ReplaceAll(text, "}", "");
  return text;
}

TavResult Fail(const char* format, const std::string& text) {
  LogError(format, text.c_str());
  return kMalformed;
}

}  // namespace

void Tav6Tav7DocumentMigration::ReplaceAll(std::string& subject, const std::string& search,
                                           const std::string& replacement) {
  if (search.empty() || search.size() > subject.size()) return;
  size_t position = 0;
  while (position + search.size() <= subject.size()) {
    const size_t found = subject.find(search, position);
    if (found == std::string::npos) return;
    subject.replace(found, search.size(), replacement);
    position = found + replacement.size();
  }
}

TavResult Tav6Tav7DocumentMigration::ParseColorString(bh::data::Color* color, std::string text) {
  std::string rest = text;
  std::string red, green, blue;
  if (text.empty() || !TakeToken(rest, ' ', &red)) return Fail("Failed to parse red value from string %s", text);
  const std::string afterRed = rest;
  if (!TakeToken(rest, ' ', &green)) return Fail("Failed to parse green value from string %s", afterRed);
  const std::string afterGreen = rest;
  if (!TakeToken(rest, ' ', &blue)) return Fail("Failed to parse blue value from string %s", afterGreen);
  const std::string alpha = rest;  // the whole rest, further spaces included
  float values[4];
  if (!ReadFiniteFloat(red, &values[0])) return Fail("Failed to parse red value from string %s", text);
  if (!ReadFiniteFloat(green, &values[1])) return Fail("Failed to parse green value from string %s", afterRed);
  if (!ReadFiniteFloat(blue, &values[2])) return Fail("Failed to parse blue value from string %s", afterGreen);
  if (!ReadFiniteFloat(alpha, &values[3])) return Fail("Failed to parse alpha value from string %s", alpha);
  color->set_red(values[0]);
  color->set_green(values[1]);
  color->set_blue(values[2]);
  color->set_alpha(values[3]);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ParseRectString(bh::data::Graphics_Rect* rect, std::string text) {
  const std::string all = RemoveBraces(std::move(text));
  std::string rest = all;
  std::string x, y, depth, width;
  if (all.empty() || !TakeToken(rest, ' ', &x)) return Fail("Failed to parse x value from string %s", all);
  const std::string afterX = rest;
  if (!TakeToken(rest, ' ', &y)) return Fail("Failed to parse y value from string %s", afterX);
  if (!TakeToken(rest, ' ', &depth)) return Fail("Failed to parse z value from string %s", rest);
  const std::string afterDepth = rest;
  if (!TakeToken(rest, ' ', &width)) return Fail("Failed to parse width value from string %s", afterDepth);
  const std::string height = rest.substr(0, rest.find(' '));
  double values[4];
  if (!ReadFiniteDouble(width, &values[0])) return Fail("Failed to parse width value from string %s", afterDepth);
  if (!ReadFiniteDouble(height, &values[1])) return Fail("Failed to parse height value from string %s", rest);
  if (!ReadFiniteDouble(x, &values[2])) return Fail("Failed to parse x value from string %s", all);
  if (!ReadFiniteDouble(y, &values[3])) return Fail("Failed to parse y value from string %s", afterX);
  auto clamp = [](double v) { return std::fabs(v) > 100000 ? 0.0 : v; };
  const double w = clamp(values[0]);
  const double h = clamp(values[1]);
  // A negative extent is stored from the opposite corner with a positive size.
  const double originX = clamp(w < 0 ? values[2] + w : values[2]);
  const double originY = clamp(h < 0 ? values[3] + h : values[3]);
  rect->mutable_origin()->set_x(originX);
  rect->mutable_origin()->set_y(originY);
  rect->mutable_size()->set_width(std::fabs(w));
  rect->mutable_size()->set_height(std::fabs(h));
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ParseSizeString(bh::data::Graphics_Size* size, std::string text) {
  const std::string all = RemoveBraces(std::move(text));
  std::string rest = all;
  std::string first;
  if (all.empty() || !TakeToken(rest, ',', &first)) return Fail("Failed to parse width from string %s", all);
  double width = 0, height = 0;
  if (!ReadFiniteDouble(first, &width)) return Fail("Failed to parse width from string %s", all);
  if (!ReadFiniteDouble(rest, &height)) return Fail("Failed to parse height from string %s", rest);
  size->set_width(width);
  size->set_height(height);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ParseShadowString(bh::data::Graphics_Shadow* shadow, std::string text) {
  std::string rest = text;
  std::string radius;
  double radiusValue = 0;
  if (text.empty() || !TakeToken(rest, '|', &radius) || !ReadFiniteDouble(radius, &radiusValue))
    return Fail("Failed to parse shadow blur radius value from string %s", text);
  shadow->set_radius(radiusValue);
  std::string colorText;
  if (!TakeToken(rest, '|', &colorText)) return Fail("Failed to parse shadow color value from string %s", rest);
  bh::data::Color* color = shadow->mutable_color();
  if (TavResult result = ParseColorString(color, colorText); result != kOk) return result;
  shadow->set_opacity(static_cast<double>(color->alpha()));
  color->set_alpha(1.0f);
  const std::string offset = RemoveBraces(rest);
  std::string rest2 = offset;
  std::string xText;
  double x = 0, y = 0;
  if (offset.empty() || !TakeToken(rest2, ',', &xText) || !ReadFiniteDouble(xText, &x) ||
      !ReadFiniteDouble(rest2, &y))
    return Fail("Failed to parse shadow offset from string %s", offset);
  // The legacy factor, a little below 180/pi: a quarter turn reads 89.999995.
  double angle = std::atan2(y, x) * 57.2957763671875;
  if (angle < 0) angle = std::fmod(angle, 360.0) + 360.0;
  shadow->set_angle(angle);
  shadow->set_offset(std::hypot(x, y));
  shadow->set_style(bh::data::Graphics_Shadow::STYLE_DROP);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertStrokeDictionary(xmlNode* dictionary, bh::data::Graphics_Stroke* stroke) {
  for (xmlNode* child = dictionary->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (NameIs(child, "NSColor")) {
      if (TavResult result = ParseColorString(stroke->mutable_color(), FirstChildText(child)); result != kOk)
        return result;
    } else if (NameIs(child, "NSNumber")) {
      const std::string text = FirstChildText(child);
      double width = 0;
      if (!ReadFiniteDouble(text, &width)) return Fail("Failed to parse stroke width from string %s", text);
      stroke->set_width(width);
    }
  }
  stroke->set_style(bh::data::Graphics_Stroke::STYLE_SOLID_LINE);
  return kOk;
}

}  // namespace tav
