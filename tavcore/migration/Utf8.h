#pragma once
// Texts stored in documents must be valid UTF-8: the schema runtime writes anything but cannot read
// an invalid string back.
#include <string>
#include <string_view>

namespace tav::migration {

bool IsValidUtf8(std::string_view text);
// Invalid sequences become U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace tav::migration
