#include "tavcore/host/UuidText.h"

namespace tav::host {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool UuidFromText(std::string_view text, TavUUID& uuid) {
  uuid = TavUUID{};
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  TavUUID parsed{};
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    parsed.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  uuid = parsed;
  return true;
}

}  // namespace tav::host
