#include "tavcore/render2d/images/BitmapImage.h"

#include <gif_lib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "graphicsData.pb.h"
#include "tavcore/render2d/images/Codecs.h"

namespace bh2d {
namespace {

uint16_t ReadOrientation(const std::filesystem::path& path) {
  ExifData* data = exif_data_new_from_file(path.string().c_str());
  if (!data) return 1;
  uint16_t orientation = 1;
  if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
      entry && entry->data && entry->size >= 2)
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
  exif_data_unref(data);
  return orientation;
}

// Width and height from the header alone, for the formats decoded lazily.
bool ProbeSize(std::string_view bytes, ImageFormat format, int32_t* w, int32_t* h) {
  switch (format) {
    case ImageFormat::Png: {
      png_image image;
      std::memset(&image, 0, sizeof image);
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
      *w = static_cast<int32_t>(image.width), *h = static_cast<int32_t>(image.height);
      png_image_free(&image);
      return true;
    }
    case ImageFormat::Jpeg: {
      tjhandle handle = tjInitDecompress();
      int subsampling = 0, colorspace = 0;
      const bool ok = handle && tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                    bytes.size(), w, h, &subsampling, &colorspace) == 0;
      if (handle) tjDestroy(handle);
      return ok;
    }
    case ImageFormat::WebP:
      return WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), w, h) != 0;
    default: return false;
  }
}

}  // namespace

bool BitmapImage::LoadFile(const std::filesystem::path& path) {
  orientation_ = ReadOrientation(path);
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  const ImageFormat format = SniffFormat(bytes);
  int32_t w = 0, h = 0;
  std::shared_ptr<raster::Image> decoded;
  if (ProbeSize(bytes, format, &w, &h)) {
    if (w <= 0 || h <= 0 || int64_t{w} * h > raster::kMaxPixels) return false;
  } else {
    decoded = format == ImageFormat::Heif || format == ImageFormat::Unknown ? DecodeHeif(bytes) : DecodeImage(bytes);
    if (!decoded) return false;
    w = decoded->width(), h = decoded->height();
  }
  std::lock_guard lock(mutex_);
  bytes_ = std::move(bytes);
  image_ = std::move(decoded);
  width_ = w;
  height_ = h;
  return true;
}

std::shared_ptr<raster::Image> BitmapImage::Decoded() {
  NoteDrawn();
  std::shared_ptr<raster::Image> image;
  {
    std::lock_guard lock(mutex_);
    if (image_ || bytes_.empty()) return image_;
    const ImageFormat format = SniffFormat(bytes_);
    image_ = format == ImageFormat::Heif || format == ImageFormat::Unknown ? DecodeHeif(bytes_) : DecodeImage(bytes_);
    if (!image_) {
      // Broken past its header: draws nothing from now on.
      bytes_.clear();
      return nullptr;
    }
    image = image_;
  }
  if (onDecoded_) onDecoded_(this);
  return image;
}

size_t BitmapImage::DecodedBytes() const {
  std::lock_guard lock(mutex_);
  return image_ ? image_->pixels().data.size() : 0;
}

void BitmapImage::DropDecoded() {
  std::lock_guard lock(mutex_);
  if (!bytes_.empty()) image_.reset();
}

raster::Rect BitmapImage::GetBounds() const {
  std::lock_guard lock(mutex_);
  return raster::Rect::MakeWH(static_cast<float>(width_), static_cast<float>(height_));
}

MediaPlacement BitmapImage::GetMediaMatrix(const raster::Rect& frame,
                                           const bh::data::Media_DrawingProperties& drawing) const {
  const raster::Rect bounds = GetBounds();
  return MakeMediaMatrix(frame, bounds.width(), bounds.height(), drawing, OrientationCode(orientation_));
}

std::shared_ptr<raster::Image> BitmapImage::MakeImage(raster::Canvas*, raster::Matrix* matrix, const raster::Rect* clip) {
  std::shared_ptr<raster::Image> image = Decoded();
  if (!image || !clip) return image;
  if (matrix) matrix->preTranslate(clip->left, clip->top);
  return image->MakeSubset(raster::RoundOut(*clip));
}

void BitmapImage::Draw(raster::Canvas& canvas) {
  if (auto image = Decoded()) canvas.drawImage(image, 0, 0, raster::Sampling::Mitchell);
}

}  // namespace bh2d
