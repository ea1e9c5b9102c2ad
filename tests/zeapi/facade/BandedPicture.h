#pragma once
// A picture that shows every turn or mirror: a blue band over the top quarter, red on the left and
// green on the right below it; BGRA (premultiplied, opaque), top row first. And an external renderer
// that hands it out every frame.
#include <cstdint>
#include <vector>

#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/public/zeExternalFrame.h"

constexpr uint32_t kBandBlue = 0xFF0000FFu, kLeftRed = 0xFFFF0000u, kRightGreen = 0xFF00FF00u;

inline std::vector<uint32_t> BandedPicture(int w, int h) {
  std::vector<uint32_t> picture(static_cast<size_t>(w) * h);
  const int band = h / 4;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      picture[static_cast<size_t>(r) * w + c] = r < band ? kBandBlue : c < w / 2 ? kLeftRed : kRightGreen;
  return picture;
}

class BandedRenderer : public IExternalRenderer {
 public:
  BandedRenderer(int width, int height) : w(width), h(height) {}
  void Init(int, int) override {}
  void* Render(double, long frame) override {
    pixels = BandedPicture(w, h);
    record.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
    record.width = w, record.height = h, record.stride = w * 4;
    record.serial = static_cast<uint64_t>(frame);
    return &record;
  }
  void ReleaseResources() override {}
  void SetAudioCallback(zeExternalAudioCallback) override {}
  int w, h;
  std::vector<uint32_t> pixels;
  zeExternalFrame record;
};
