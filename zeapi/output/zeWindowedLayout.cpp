#include "zeapi/output/zeWindowedLayout.h"

#include <algorithm>

namespace zeWindowedLayout {

Placement InitialPlacement(int outputWidth, int outputHeight, int screenWidth, int screenHeight, const Frame& frame) {
  const int limit = std::min({screenWidth, screenHeight, 1000});
  double w = outputWidth, h = outputHeight;
  if (outputWidth > outputHeight && outputWidth > limit) {
    w = limit;
    h = static_cast<double>(outputHeight) * limit / outputWidth;
  } else if (outputHeight > outputWidth && outputHeight > limit) {
    w = static_cast<double>(outputWidth) * limit / outputHeight;
    h = limit;
  }
  const int cx = frame.frameWidth, cy = frame.frameHeight, p = frame.paddedBorder;
  Placement placement;
  placement.clientWidth = static_cast<int>(w);
  placement.clientHeight = static_cast<int>(h);
  const int x = static_cast<int>(screenWidth / 2.0 - w / 2.0) - cx - p;
  const int y = static_cast<int>(screenHeight / 2.0 - h / 2.0);
  placement.window = Rect{x, y, x + static_cast<int>(w) + 2 * p + 2 * cx, y + cy + static_cast<int>(h) + p + 1};
  return placement;
}

Viewport PictureViewport(int clientWidth, int clientHeight, int captionBand, double aspect) {
  const double w = clientWidth, h = clientHeight, g = captionBand;
  Viewport viewport;
  if (h > 0 && w / h > aspect) {
    const double extra = w - aspect * (g + h);
    viewport = Viewport{static_cast<float>(extra / 2), static_cast<float>(-g), static_cast<float>(w - extra),
                        static_cast<float>(h + g)};
  } else {
    const double extra = (g + h) - w / aspect;
    viewport = Viewport{0.0f, static_cast<float>(extra / 2 - g), static_cast<float>(w), static_cast<float>(h + g - extra)};
  }
  return viewport;
}

Rect KeepAspect(Edge edge, const Rect& proposed, const Rect& start, double aspect, const TrackLimits& limits,
                const Frame& frame) {
  const int horizontalFrame = 2 * (frame.frameWidth + frame.paddedBorder);
  const int topPart = frame.frameHeight + frame.paddedBorder + 1;
  const int lowestWidth = std::max(static_cast<int>(limits.minHeight * aspect), limits.minWidth);
  const int highestWidth = std::min(limits.maxWidth, static_cast<int>(limits.maxHeight * aspect));
  const int width = std::min(std::max(proposed.Width(), lowestWidth), highestWidth);
  int clientWidth = width - horizontalFrame;
  const int lowestHeight = std::max(static_cast<int>(limits.minWidth / aspect), limits.minHeight);
  const int highestHeight = std::min(limits.maxHeight, static_cast<int>(limits.maxWidth / aspect));
  int height = std::min(std::max(proposed.Height(), lowestHeight), highestHeight);
  const int clientHeight = height - topPart;

  bool byWidth = edge == kLeft || edge == kRight;
  if (edge != kLeft && edge != kRight && edge != kTop && edge != kBottom) {
    byWidth = clientHeight > 0 && aspect > static_cast<double>(clientWidth) / clientHeight;
  }
  if (byWidth) {
    height = static_cast<int>(clientWidth / aspect) + topPart;
  } else {
    clientWidth = static_cast<int>(aspect * clientHeight);
  }
  const int windowWidth = clientWidth + horizontalFrame;

  Rect result;
  if (edge == kBottom || edge == kBottomLeft || edge == kBottomRight) {
    result.top = start.top;
  } else if (edge == kTop || edge == kTopLeft || edge == kTopRight) {
    result.top = start.bottom - height;
  } else {
    result.top = (start.top + start.bottom) / 2 - height / 2;
  }
  result.bottom = result.top + height;
  if (edge == kLeft || edge == kTopLeft || edge == kBottomLeft) {
    result.left = start.right - windowWidth;
  } else if (edge == kRight || edge == kTopRight || edge == kBottomRight) {
    result.left = start.left;
  } else {
    result.left = (start.left + start.right) / 2 - windowWidth / 2;
  }
  result.right = result.left + windowWidth;
  return result;
}

}  // namespace zeWindowedLayout
