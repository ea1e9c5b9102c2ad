#pragma once
// Where a media picture goes inside its frame: crop, orientation, flips, scale mode, alignment,
// custom bounds and rotation, as one matrix and the part of the picture to show.
#include "tavcore/render2d/raster/Matrix.h"

namespace bh::data {
class Media_DrawingProperties;
}  // namespace bh::data

namespace bh2d {

struct MediaPlacement {
  raster::Matrix matrix;      // picture to canvas
  raster::Rect source_rect;   // the crop, in picture coordinates
};

// orientation: bit 4 swaps the axes, bit 2 turns by half, bit 1 mirrors left-right.
MediaPlacement MakeMediaMatrix(const raster::Rect& frame, float width, float height,
                               const bh::data::Media_DrawingProperties& drawing, int orientation);

// The orientation code of an EXIF orientation value (1 to 8; anything else acts as 1).
int OrientationCode(int exifOrientation);

}  // namespace bh2d
