#pragma once
// A raster picture file: decoded at load (so that a broken file is refused with its reason), decoded
// again at drawing after the cache dropped its pixels, turned by its EXIF orientation when placed.
#include <mutex>
#include <string>

#include "tavcore/render2d/images/Image.h"

namespace bh2d {

class BitmapImage final : public Image {
 public:
  MediaPlacement GetMediaMatrix(const raster::Rect& frame,
                                const bh::data::Media_DrawingProperties& drawing) const override;
  bool LoadFile(const std::filesystem::path& path) override;
  std::shared_ptr<raster::Image> MakeImage(raster::Canvas* canvas, raster::Matrix* matrix,
                                           const raster::Rect* clip) override;
  void Draw(raster::Canvas& canvas) override;
  raster::Rect GetBounds() const override;
  bool IsVector() const override { return false; }
  size_t DecodedBytes() const override;
  void DropDecoded() override;

  uint16_t GetOrientation() const { return orientation_; }
  // The decoded pixels, decoding them first when needed; null when they cannot be decoded.
  std::shared_ptr<raster::Image> Decoded();

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
  std::shared_ptr<raster::Image> image_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint16_t orientation_ = 1;
};

}  // namespace bh2d
