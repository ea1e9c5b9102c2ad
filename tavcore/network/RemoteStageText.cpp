#include "tavcore/network/RemoteStageText.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace tav {

std::string StringFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) {
    va_end(args);
    throw std::length_error("StringFormat");
  }
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.pop_back();
  return text;
}

void AppendFixed(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;
  // Enough for the largest double written out in full with six decimals.
  char text[320];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  out.append(text, written.ptr);
}

std::string FixedText(double value) {
  std::string out;
  AppendFixed(out, value);
  return out;
}

std::string ColorText(double red, double green, double blue) {
  std::string out;
  AppendFixed(out, red);
  out += ' ';
  AppendFixed(out, green);
  out += ' ';
  AppendFixed(out, blue);
  return out;
}

std::string RectText(double x, double y, double width, double height) {
  std::string out = "{{";
  AppendFixed(out, x);
  out += ", ";
  AppendFixed(out, y);
  out += "}, {";
  AppendFixed(out, width);
  out += ", ";
  AppendFixed(out, height);
  out += "}}";
  return out;
}

}  // namespace tav
