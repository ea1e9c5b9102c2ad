#include "tavcore/render2d/images/BitmapImage.h"

#include <libexif/exif-data.h>

#include <fstream>

#include "graphicsData.pb.h"
#include "tavcore/render2d/images/Codecs.h"
#include "tavcore/runtime/Log.h"

namespace bh2d {
namespace {

uint16_t OrientationOf(ExifData* data) {
  if (!data) return 1;
  uint16_t orientation = 1;
  if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
      entry && entry->data && entry->size >= 2)
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
  exif_data_unref(data);
  return orientation;
}

uint16_t ReadOrientation(const std::filesystem::path& path) {
  return OrientationOf(exif_data_new_from_file(path.string().c_str()));
}

// A PNG's EXIF data is the TIFF block of its "eXIf" chunk, which libexif does not look for in a file;
// it reads the block behind the header an APP1 segment gives it.
uint16_t ReadPngOrientation(std::string_view png) {
  const auto be32 = [&png](size_t at) {
    return size_t{uint8_t(png[at])} << 24 | size_t{uint8_t(png[at + 1])} << 16 |
           size_t{uint8_t(png[at + 2])} << 8 | size_t{uint8_t(png[at + 3])};
  };
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = be32(at);
    const std::string_view type = png.substr(at + 4, 4);
    if (length > png.size() - at - 12 || type == "IEND") break;
    if (type == "eXIf") {
      const std::string block = std::string("Exif\0\0", 6) + std::string(png.substr(at + 8, length));
      return OrientationOf(exif_data_new_from_data(reinterpret_cast<const unsigned char*>(block.data()),
                                                   unsigned(block.size())));
    }
    at += 12 + length;
  }
  return 1;
}

std::shared_ptr<raster::Image> DecodeAny(std::string_view bytes, std::string* why) {
  const ImageFormat format = SniffFormat(bytes);
  return format == ImageFormat::Heif || format == ImageFormat::Unknown ? DecodeHeif(bytes, why) : DecodeImage(bytes, why);
}

}  // namespace

bool BitmapImage::LoadFile(const std::filesystem::path& path) {
  orientation_ = ReadOrientation(path);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    tav::LogError("Picture %s cannot be opened", path.string().c_str());
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    tav::LogError("Picture %s cannot be read", path.string().c_str());
    return false;
  }
  if (SniffFormat(bytes) == ImageFormat::Png) orientation_ = ReadPngOrientation(bytes);
  // Decoded now, so that a file that cannot be drawn is refused here with the decoder's reason
  // rather than accepted and drawn as nothing.
  std::string why;
  std::shared_ptr<raster::Image> decoded = DecodeAny(bytes, &why);
  if (!decoded) {
    tav::LogError("Picture %s cannot be drawn: %s", path.string().c_str(), why.c_str());
    return false;
  }
  if (!why.empty()) tav::LogWarning("Picture %s is drawn as far as it decodes: %s", path.string().c_str(), why.c_str());
  {
    std::lock_guard lock(mutex_);
    bytes_ = std::move(bytes);
    image_ = std::move(decoded);
    width_ = image_->width();
    height_ = image_->height();
  }
  if (onDecoded_) onDecoded_(this);
  return true;
}

std::shared_ptr<raster::Image> BitmapImage::Decoded() {
  NoteDrawn();
  std::shared_ptr<raster::Image> image;
  {
    std::lock_guard lock(mutex_);
    if (image_ || bytes_.empty()) return image_;
    image_ = DecodeAny(bytes_, nullptr);
    if (!image_) {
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
