#pragma once
// The canvas a picture file declares in its headers, read without decoding anything: a few bytes may
// declare a canvas of gigabytes, and one the device cannot hold as a texture is refused before a
// decoder is asked for it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ze {

// PNG (and APNG), GIF and WebP (a still's bitstream or an animation's canvas) from the file's first
// 30 bytes; a JPEG's frame header when the bytes reach it. False for other bytes or a header cut
// short. TGA has no signature: its readers take its size where they tell it by its image type.
bool DeclaredCanvasSize(const uint8_t* data, size_t size, int* width, int* height);

// A picture of more bytes than a 4096 x 4096 RGBA one: each copy of it counts, so its readers hold as
// few as they can (one frame ahead, one decoder thread, no CPU copy beside the GPU's where the decoded
// picture stays).
inline bool IsHugeCanvas(int width, int height) { return int64_t{width} * height * 4 > (int64_t{64} << 20); }

// Empty when a canvas of width x height fits a device whose largest texture side is `largest` (no
// limit when 0 or less); else the reason, which names both sizes.
std::string CanvasRefusal(int width, int height, int largest);

}  // namespace ze
