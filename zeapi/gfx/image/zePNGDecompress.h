#pragma once
// PNG through libpng, from and to memory: 8-bit RGB and RGBA pictures only.
#include <cstdint>
#include <functional>
#include <string>

class zeICCProfileInfo;

namespace zePNGDecompress {

// Pixel kinds of Decompress.
constexpr int kPixelsRGB = 5;
constexpr int kPixelsRGBA = 6;

// The caller has checked the signature; the reader skips its eight bytes unread. A malloc'ed buffer
// of height rows of rowBytes (the caller frees it), or null for anything but 8-bit RGB or RGBA and
// for a broken file. An iCCP profile goes to `profile` when one is given. `broken`, when given, tells a
// file libpng refused (a checksum, the data cut short) from a kind of picture this decoder leaves to others.
uint8_t* Decompress(const uint8_t* data, int size, int* width, int* height, int* rowBytes, int* pixelKind,
                    zeICCProfileInfo* profile, bool* broken = nullptr);

// Encodes top-down RGBA rows of width x 4 bytes; on success hands the file's bytes to `done`.
bool EncodeRGBA(const uint8_t* rgba, int width, int height, const std::function<void(const std::string&)>& done);
// The same from rows in BGRA order (an 8-bit texture read back), without a reordered copy.
bool EncodeBGRA(const uint8_t* bgra, int width, int height, const std::function<void(const std::string&)>& done);
// The same from premultiplied rows (the engine's pictures; `bgra` in a texture's order): a PNG holds
// straight colour, so each colour is divided by its alpha as its row is written.
bool EncodePremultiplied(const uint8_t* pixels, int width, int height, bool bgra,
                         const std::function<void(const std::string&)>& done);
// The same, handing the bytes to `write` as they come; a false answer ends the encode as failed.
bool EncodeRGBAStream(const uint8_t* rgba, int width, int height,
                      const std::function<bool(const uint8_t*, size_t)>& write);

}  // namespace zePNGDecompress
