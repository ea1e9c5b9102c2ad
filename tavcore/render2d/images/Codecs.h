#pragma once
// Still-picture decoders over Debian's libraries: PNG, JPEG, WebP and GIF (of an animation its first
// frame), BMP, ICO and TGA, HEIF/HEIC. A picture claiming more than the layer's pixel limit is refused
// before any pixel memory is allocated; no decoder reads past the bytes given.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tavcore/render2d/raster/Pixels.h"

namespace bh2d {

enum class ImageFormat { Unknown, Png, Jpeg, WebP, Gif, Bmp, Ico, Tga, Heif };

ImageFormat SniffFormat(std::string_view bytes);
// Null when the bytes are no picture these decoders read, or a broken or oversized one; `why` then
// receives the decoder's reason. A picture decoded only in part (a file cut short, a checksum error)
// comes back with what could be read, and `why` says what went wrong.
std::shared_ptr<raster::Image> DecodeImage(std::string_view bytes, std::string* why = nullptr);
std::shared_ptr<raster::Image> DecodeHeif(std::string_view bytes, std::string* why = nullptr);

}  // namespace bh2d
