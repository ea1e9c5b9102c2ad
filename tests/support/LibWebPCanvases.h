#pragma once
// libwebp's own animation decoder (WebPAnimDecoder): the canvas it composes for each frame of a file,
// in order, as rows of width x 4 bytes in `mode` (MODE_RGBA or MODE_BGRA). The reference the WebP
// tests compare with: ImageMagick draws a frame of alpha that does not blend as if it blended.
#include <webp/demux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

inline std::vector<std::string> LibWebPCanvases(const std::string& bytes, WEBP_CSP_MODE mode = MODE_RGBA) {
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = mode;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  std::vector<std::string> canvases;
  WebPAnimInfo info;
  if (decoder && WebPAnimDecoderGetInfo(decoder, &info)) {
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp))
      canvases.emplace_back(reinterpret_cast<const char*>(canvas),
                            size_t{info.canvas_width} * info.canvas_height * 4);
  }
  WebPAnimDecoderDelete(decoder);
  return canvases;
}

}  // namespace tavtest
