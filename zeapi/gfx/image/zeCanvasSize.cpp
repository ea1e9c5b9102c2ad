#include "zeapi/gfx/image/zeCanvasSize.h"

#include <cstring>

namespace {

uint32_t Big32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }
int Little16(const uint8_t* p) { return p[0] | (p[1] << 8); }
int Little24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

bool WebPSize(const uint8_t* d, size_t size, int* width, int* height) {
  if (size < 30 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0) return false;
  const uint8_t* chunk = d + 12;
  if (std::memcmp(chunk, "VP8X", 4) == 0) {
    *width = Little24(d + 24) + 1;
    *height = Little24(d + 27) + 1;
    return true;
  }
  if (std::memcmp(chunk, "VP8L", 4) == 0 && d[20] == 0x2f) {
    const uint32_t bits = d[21] | (uint32_t{d[22]} << 8) | (uint32_t{d[23]} << 16) | (uint32_t{d[24]} << 24);
    *width = static_cast<int>(bits & 0x3fff) + 1;
    *height = static_cast<int>((bits >> 14) & 0x3fff) + 1;
    return true;
  }
  if (std::memcmp(chunk, "VP8 ", 4) == 0 && d[23] == 0x9d && d[24] == 0x01 && d[25] == 0x2a) {
    *width = Little16(d + 26) & 0x3fff;
    *height = Little16(d + 28) & 0x3fff;
    return true;
  }
  return false;
}

// The markers up to the first start of frame (any of SOF0 to SOF15 but DHT, JPG and DAC).
bool JpegSize(const uint8_t* d, size_t size, int* width, int* height) {
  size_t at = 2;
  while (at + 4 <= size && d[at] == 0xFF) {
    const uint8_t kind = d[at + 1];
    if (kind == 0xFF) {
      ++at;  // fill bytes before a marker
      continue;
    }
    if (kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC) {
      if (at + 9 > size) return false;
      *height = (d[at + 5] << 8) | d[at + 6];
      *width = (d[at + 7] << 8) | d[at + 8];
      return true;
    }
    if (kind == 0xDA || kind == 0xD9) return false;
    const size_t length = (size_t{d[at + 2]} << 8) | d[at + 3];
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

}  // namespace

namespace ze {

bool DeclaredCanvasSize(const uint8_t* d, size_t size, int* width, int* height) {
  if (!d) return false;
  if (size >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(d + 12, "IHDR", 4) == 0) {
    const uint32_t w = Big32(d + 16), h = Big32(d + 20);
    // PNG allows 2^31 - 1 a side: beyond an int nothing could hold it anyway.
    *width = static_cast<int>(w > 0x7fffffffu ? 0x7fffffffu : w);
    *height = static_cast<int>(h > 0x7fffffffu ? 0x7fffffffu : h);
    return true;
  }
  if (size >= 10 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) {
    *width = Little16(d + 6);
    *height = Little16(d + 8);
    return true;
  }
  if (WebPSize(d, size, width, height)) return true;
  if (size >= 4 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return JpegSize(d, size, width, height);
  return false;
}

std::string CanvasRefusal(int width, int height, int largest) {
  if (largest <= 0 || (width <= largest && height <= largest)) return {};
  return "its canvas of " + std::to_string(width) + " x " + std::to_string(height) +
         " is larger than the largest texture of the device (" + std::to_string(largest) + ")";
}

}  // namespace ze
