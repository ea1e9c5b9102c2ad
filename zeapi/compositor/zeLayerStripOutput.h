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

  float Scale() const { return m_Scale.load(); }
  float ScrollOffset() const { return m_ScrollOffset.load(); }
  float VisibleWidth() const { return m_VisibleWidth.load(); }
  void SetScale(float scale) { m_Scale.store(scale); }
  void SetScrollOffset(float offset) { m_ScrollOffset.store(offset); }
  void SetVisibleWidth(float width) { m_VisibleWidth.store(width); }
  // The strip x of the first thumbnail drawn into the frame being rendered.
  virtual void SetFirstThumbnailX(float x) { m_FirstX.store(x); }
  float FirstThumbnailX() const { return m_FirstX.load(); }

 private:
  std::atomic<float> m_Scale{1.0f}, m_ScrollOffset{0.0f}, m_VisibleWidth{0.0f}, m_FirstX{0.0f};
};
