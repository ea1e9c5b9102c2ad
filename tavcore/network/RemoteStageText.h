#pragma once
// The number texts of the remote stage protocol. Fractions are written with a point whatever the
// host's locale, and a value that is no finite number as 0, so that clients always read a number.
#include <cstdint>
#include <string>

namespace tav {

// printf-style formatting into a text of exactly the formatted characters.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%f": six digits after the point.
void AppendFixed(std::string& out, double value);
std::string FixedText(double value);
// "%f %f %f" of red, green and blue.
std::string ColorText(double red, double green, double blue);
// "{{%f, %f}, {%f, %f}}" of x, y, width and height.
std::string RectText(double x, double y, double width, double height);

}  // namespace tav
