#pragma once
// An external renderer of one colour, for tools and benchmarks that put a picture on a slide
// element without the core's 2D renderer: the frame goes out once, later frames keep the copy (as a
// still slide layer does).
#include <atomic>
#include <cstdint>
#include <vector>

#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/public/zeExternalFrame.h"

class zeSolidRenderer : public IExternalRenderer {
 public:
  // `bgra`: one premultiplied pixel as the 32-bit value 0xAARRGGBB.
  zeSolidRenderer(int width, int height, uint32_t bgra);
  void Init(int, int) override {}
  void* Render(double time, long frame) override;
  void ReleaseResources() override {}
  void SetAudioCallback(zeExternalAudioCallback) override {}
  // Frames handed out (0 or 1).
  int Delivered() const { return delivered_.load() ? 1 : 0; }

 private:
  std::vector<uint32_t> pixels_;
  zeExternalFrame frame_;
  std::atomic<bool> delivered_{false};
};
