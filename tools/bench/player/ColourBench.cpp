// The scaler's per-frame conversion of a 1920x1080 4:2:0 picture into BGRA, as the player's RGBA
// path and the thumbnails do it: with the scaler's own BT.601 reading (the conversion before the
// picture's tags were given to it) as the reference, with the picture's BT.709 matrix, with BT.2020's,
// and with BT.2020's followed by the primaries' conversion into BT.709's (thumbnails only: the
// player turns the primaries on the GPU).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

constexpr int kColourW = 1920, kColourH = 1080;

// A picture of moving ramps in every plane, tagged as asked.
AVFrame* Picture(AVColorSpace matrix, AVColorPrimaries primaries) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kColourW;
  frame->height = kColourH;
  frame->colorspace = matrix;
  frame->color_primaries = primaries;
  frame->color_range = AVCOL_RANGE_MPEG;
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kColourW / 2 : kColourW, h = p ? kColourH / 2 : kColourH;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame->data[p][static_cast<size_t>(y) * frame->linesize[p] + x] = static_cast<uint8_t>(16 + (x + y * (p + 1)) % 220);
  }
  return frame;
}

void Convert(benchmark::State& state, AVColorSpace matrix, AVColorPrimaries primaries, bool tagsGiven) {
  AVFrame* frame = Picture(matrix, primaries);
  SwsContext* scaler = sws_getContext(kColourW, kColourH, AV_PIX_FMT_YUV420P, kColourW, kColourH, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                      nullptr, nullptr);
  if (!frame || !scaler) {
    state.SkipWithError("no picture or scaler");
    av_frame_free(&frame);
    sws_freeContext(scaler);
    return;
  }
  if (tagsGiven) ze::media::SetScalerColour(scaler, frame, nullptr);
  std::vector<uint8_t> pixels(static_cast<size_t>(kColourW) * kColourH * 4);
  uint8_t* rows[4] = {pixels.data(), nullptr, nullptr, nullptr};
  int pitches[4] = {kColourW * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(scaler, frame->data, frame->linesize, 0, kColourH, rows, pitches);
    if (tagsGiven) ze::media::ConvertPrimariesToBT709(pixels.data(), kColourW, kColourH, kColourW * 4, primaries);
    benchmark::DoNotOptimize(pixels.data());
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
}

void BM_ScalerOwnBT601(benchmark::State& state) {
  Convert(state, AVCOL_SPC_BT709, AVCOL_PRI_BT709, false);
}
BENCHMARK(BM_ScalerOwnBT601)->Unit(benchmark::kMillisecond);

void BM_ScalerFileBT709(benchmark::State& state) {
  Convert(state, AVCOL_SPC_BT709, AVCOL_PRI_BT709, true);
}
BENCHMARK(BM_ScalerFileBT709)->Unit(benchmark::kMillisecond);

void BM_ScalerFileBT2020(benchmark::State& state) {
  Convert(state, AVCOL_SPC_BT2020_NCL, AVCOL_PRI_BT709, true);
}
BENCHMARK(BM_ScalerFileBT2020)->Unit(benchmark::kMillisecond);

void BM_ScalerFileBT2020WithPrimaries(benchmark::State& state) {
  Convert(state, AVCOL_SPC_BT2020_NCL, AVCOL_PRI_BT2020, true);
}
BENCHMARK(BM_ScalerFileBT2020WithPrimaries)->Unit(benchmark::kMillisecond);

}  // namespace
