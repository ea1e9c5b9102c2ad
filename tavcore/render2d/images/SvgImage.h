#pragma once
// A vector drawing from an SVG file: its style sheets folded in first, then read by librsvg (at 90
// dots per inch, relative and "data:" images resolved against the file), drawn as vectors or
// rasterised at the exact resolution a caller asks for.
#include <mutex>

#include "tavcore/render2d/images/Image.h"

typedef struct _RsvgHandle RsvgHandle;

namespace bh2d {

class SvgImage final : public Image {
 public:
  static constexpr double kDpi = 90.0;

  SvgImage() = default;
  ~SvgImage() override;
  MediaPlacement GetMediaMatrix(const raster::Rect& frame,
                                const bh::data::Media_DrawingProperties& drawing) const override;
  bool LoadFile(const std::filesystem::path& path) override;
  std::shared_ptr<raster::Image> MakeImage(raster::Canvas* canvas, raster::Matrix* matrix,
                                           const raster::Rect* clip) override;
  void Draw(raster::Canvas& canvas) override;
  raster::Rect GetBounds() const override;
  bool IsVector() const override { return true; }

 private:
  // Renders into the canvas under its matrix and clip; the handle is not drawn by two threads at once.
  void Render(raster::Canvas& canvas);

  mutable std::mutex mutex_;
  RsvgHandle* dom_ = nullptr;
  raster::Rect bounds_;
};

}  // namespace bh2d
