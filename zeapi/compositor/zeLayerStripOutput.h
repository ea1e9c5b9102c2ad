#pragma once
// The output a client shows the layer strip in. Thumbnails are 160 x 90 times the scale, one per
// layer, 167 x scale apart in strip pixels; the compositor draws those that fall inside the visible
// width from the scroll offset (one thumbnail's pitch of slack on either side), the first drawn one
// at the output's left edge, and tells the output where in the strip that one starts. The client
// sets the three values from any thread and presents or reads the frames.
#include <atomic>

#include "zeapi/output/zeBaseOutput.h"

class zeLayerStripOutput : public zeBaseOutput {
 public:
  static constexpr float kThumbWidth = 160.0f, kThumbHeight = 90.0f, kThumbPitch = 167.0f;

  float Scale() const { return scale_.load(); }
  float ScrollOffset() const { return offset_.load(); }
  float VisibleWidth() const { return visible_.load(); }
  void SetScale(float scale) { scale_.store(scale); }
  void SetScrollOffset(float offset) { offset_.store(offset); }
  void SetVisibleWidth(float width) { visible_.store(width); }
  // The strip x of the first thumbnail drawn into the frame being rendered.
  virtual void SetFirstThumbnailX(float x) { firstX_.store(x); }
  float FirstThumbnailX() const { return firstX_.load(); }

 private:
  std::atomic<float> scale_{1.0f}, offset_{0.0f}, visible_{0.0f}, firstX_{0.0f};
};
