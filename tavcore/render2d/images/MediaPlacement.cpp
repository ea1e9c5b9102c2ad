#include "tavcore/render2d/images/MediaPlacement.h"

#include <utility>

#include "graphicsData.pb.h"

namespace bh2d {

using raster::Matrix;
using raster::Rect;

int OrientationCode(int exifOrientation) {
  if (exifOrientation < 1 || exifOrientation > 8) return 0;
  const int code = exifOrientation - 1;
  // The axis-swapping values are the EXIF display transforms: the swap alone would turn portrait
  // photos upside down, so those codes take the extra half turn.
  return code >= 4 ? code ^ 2 : code;
}

MediaPlacement MakeMediaMatrix(const Rect& frame, float w, float h, const bh::data::Media_DrawingProperties& d,
                               int o) {
  Rect source{0, 0, w, h};
  const int native = d.native_rotation();
  if (d.crop_enable()) {
    const auto& insets = d.crop_insets();
    float l = static_cast<float>(insets.left()), r = static_cast<float>(insets.right());
    float t = static_cast<float>(insets.top()), b = static_cast<float>(insets.bottom());
    if (d.flipped_horizontally()) std::swap(l, r);
    if (d.flipped_vertically()) std::swap(t, b);
    switch (native) {
      case 90: source = {t, r, w - b, h - l}; break;
      case 180: source = {r, b, w - l, h - t}; break;
      case 270: source = {b, l, w - t, h - r}; break;
      default: source = {l, t, w - r, h - b}; break;
    }
  }

  Matrix orient;
  if (o & 4) orient.postConcat(Matrix(0, -1, 0, -1, 0, 0));
  if (o & 2) orient.postConcat(Matrix::Rotate(180));
  if (o & 1) orient.postConcat(Matrix::Scale(-1, 1));
  if (native == 90 || native == 180 || native == 270) orient.postConcat(Matrix::Rotate(static_cast<float>(native)));

  const Rect oriented = orient.mapRect(source);
  Rect target;
  const int behavior = d.scale_behavior();
  if (behavior == bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_CUSTOM) {
    const auto& bounds = d.custom_image_bounds();
    const float x = static_cast<float>(bounds.origin().x()), y = static_cast<float>(bounds.origin().y());
    const float cw = static_cast<float>(bounds.size().width()), ch = static_cast<float>(bounds.size().height());
    target = {frame.left + x, frame.top + y, frame.left + x + cw, frame.top + y + ch};
  } else if (behavior == bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_STRETCH) {
    target = frame;
  } else {
    const float sx = frame.width() / oriented.width(), sy = frame.height() / oriented.height();
    // A blurred picture set to fit fills its frame.
    const bool fit = behavior == bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_FIT && !d.is_blurred();
    const float s = fit ? std::min(sx, sy) : std::max(sx, sy);
    const float W = s * oriented.width(), H = s * oriented.height();
    const float dx = frame.width() - W, dy = frame.height() - H;
    const bool fh = d.flipped_horizontally(), fv = d.flipped_vertically();
    float ox = 0, oy = 0;
    switch (d.scale_alignment()) {
      case 0: ox = dx / 2, oy = dy / 2; break;
      case 1: ox = fh ? dx : 0, oy = fv ? dy : 0; break;
      case 2: ox = dx / 2, oy = fv ? dy : 0; break;
      case 3: ox = fh ? 0 : dx, oy = fv ? dy : 0; break;
      case 4: ox = fh ? 0 : dx, oy = dy / 2; break;
      case 5: ox = fh ? 0 : dx, oy = fv ? 0 : dy; break;
      case 6: ox = dx / 2, oy = fv ? 0 : dy; break;
      case 7: ox = fh ? dx : 0, oy = fv ? 0 : dy; break;
      case 8: ox = fh ? dx : 0, oy = dy / 2; break;
      default: break;
    }
    target = {frame.left + ox, frame.top + oy, frame.left + ox + W, frame.top + oy + H};
  }

  Matrix m;
  Matrix::RectToRect(oriented, target, &m);
  m.preConcat(orient);
  const float cx = static_cast<float>((double(target.left) + target.right) * 0.5);
  const float cy = static_cast<float>((double(target.top) + target.bottom) * 0.5);
  m.postScale(d.flipped_horizontally() ? -1.0f : 1.0f, d.flipped_vertically() ? -1.0f : 1.0f, cx, cy);
  if (behavior == bh::data::Media_ScaleBehavior_SCALE_BEHAVIOR_CUSTOM)
    m.postRotate(-static_cast<float>(d.custom_image_rotation()), cx, cy);
  return {m, source};
}

}  // namespace bh2d
