#pragma once
// A picture and a mask, and ImageMagick's DstIn composite of the two compared with what a mask
// pass drew (premultiplied BGRA in the rows the picture was uploaded in).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/image/zePNGDecompress.h"

namespace maskcheck {

using Bytes = std::vector<uint8_t>;

// RGBA rows, top first: colour ramps, opaque.
inline Bytes Picture(int w, int h) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<uint8_t>(40 + 200 * x / w), q[1] = static_cast<uint8_t>(220 - 180 * y / h);
      q[2] = static_cast<uint8_t>((x * 7 + y * 3) % 256), q[3] = 255;
    }
  return p;
}

// White with a soft diagonal alpha and a step a quarter down, so a flipped pass shows.
inline Bytes Mask(int w, int h) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = q[1] = q[2] = 255;
      q[3] = static_cast<uint8_t>(std::min(255, std::max(0, (x + 2 * y) * 255 / (w + 2 * h) + (y < h / 4 ? 0 : 20))));
    }
  return p;
}

// The largest difference of any channel between `drawn` and ImageMagick's DstIn of picture and mask.
inline int WorstAgainstDstIn(const Bytes& picture, const Bytes& mask, const Bytes& drawn, int w, int h) {
  tavtest::ScratchDir dir;
  auto write = [&](const char* name, const Bytes& rgba) {
    const std::filesystem::path path = dir.path() / name;
    zePNGDecompress::EncodeRGBA(rgba.data(), w, h, [&](const std::string& png) {
      std::ofstream(path, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
    });
    return path.string();
  };
  const std::string expected = (dir.path() / "dstin.png").string();
  const tavtest::CommandResult made = tavtest::RunCommand("convert " + write("picture.png", picture) + " " +
                                                          write("mask.png", mask) +
                                                          " -compose DstIn -composite PNG32:" + expected + " 2>&1");
  EXPECT_EQ(made.exit_code, 0) << made.output;
  std::ifstream file(expected, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int ew = 0, eh = 0, rowBytes = 0, kind = 0;
  uint8_t* magick = zePNGDecompress::Decompress(reinterpret_cast<const uint8_t*>(png.data()),
                                                static_cast<int>(png.size()), &ew, &eh, &rowBytes, &kind, nullptr);
  if (!magick || kind != zePNGDecompress::kPixelsRGBA || ew != w || eh != h || drawn.size() < picture.size()) {
    std::free(magick);
    ADD_FAILURE() << "no DstIn picture to compare with";
    return 255;
  }
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* e = magick + static_cast<size_t>(y) * rowBytes + x * 4;
      const uint8_t* d = &drawn[(static_cast<size_t>(y) * w + x) * 4];
      const int a = e[3];
      const int premultiplied[4] = {e[2] * a / 255, e[1] * a / 255, e[0] * a / 255, a};
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(premultiplied[c] - d[c]));
    }
  std::free(magick);
  return worst;
}

}  // namespace maskcheck
