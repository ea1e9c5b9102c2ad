#include "zeapi/gfx/image/zeWebP.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zeWebP {

bool IsWebP(const uint8_t* head, size_t size) {
  return head && size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

bool IsAnimated(const uint8_t* data, size_t size) {
  // The extended header's flags (the chunk that follows the file header) mark an animation.
  return IsWebP(data, size) && size >= 21 && std::memcmp(data + 12, "VP8X", 4) == 0 && (data[20] & 0x02) != 0;
}

bool Describe(const uint8_t* data, size_t size, Animation* animation) {
  if (!IsWebP(data, size)) return false;
  const WebPData whole{data, size};
  WebPDemuxer* demux = WebPDemux(&whole);
  if (!demux) return false;
  animation->width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  animation->height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  animation->loopCount = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
  animation->durations.clear();
  bool sound = true;
  WebPIterator frame;
  if (WebPDemuxGetFrame(demux, 1, &frame)) {
    do {
      // The bitstream's own header, as the decoder will first read it.
      WebPBitstreamFeatures features;
      sound = sound && WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK;
      animation->durations.push_back(frame.duration);
    } while (sound && WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
  }
  WebPDemuxDelete(demux);
  return sound && !animation->durations.empty();
}

namespace {

// What composing a frame needs of its header.
struct FrameHeader {
  int x = 0, y = 0, width = 0, height = 0;
  bool alpha = false, blend = false, disposeToBackground = false, keyFrame = false;
  int endMs = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

bool CoversCanvas(const FrameHeader& frame, int width, int height) {
  return frame.width == width && frame.height == height;
}

// A pixel over the one below, neither premultiplied, as libwebp's animation decoder blends them
// (alpha in the top byte of the little-endian word, the same in RGBA and BGRA order).
uint32_t BlendOver(uint32_t src, uint32_t dst) {
  const uint32_t srcA = src >> 24;
  if (srcA == 0) return dst;
  const uint32_t dstA = dst >> 24;
  const uint32_t dstFactorA = (dstA * (256 - srcA)) >> 8;
  const uint32_t blendA = (srcA + dstFactorA) & 0xff;
  const uint32_t scale = (1u << 24) / blendA;
  uint32_t out = blendA << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t value = ((src >> shift) & 0xff) * srcA + ((dst >> shift) & 0xff) * dstFactorA;
    out |= ((value * scale) >> 24) << shift;
  }
  return out;
}

void BlendRow(uint32_t* src, const uint32_t* dst, int count) {
  for (int i = 0; i < count; ++i)
    if ((src[i] >> 24) != 0xff) src[i] = BlendOver(src[i], dst[i]);
}

}  // namespace

struct Frames::State {
  WebPDemuxer* demux = nullptr;
  std::vector<FrameHeader> frames;
  // The frame on `canvas` (-1: none) and the next one Next hands out.
  int composed = -1, next = 0;
  // The one canvas, made at the first frame: the next frame is drawn on it where the last one left
  // it. A frame that blends is decoded first into `blended` (its own size) and drawn over.
  std::vector<uint32_t> canvas, blended;
  WEBP_CSP_MODE mode = MODE_RGBA;
  ~State() { WebPDemuxDelete(demux); }
};

std::unique_ptr<Frames> Frames::Open(const uint8_t* data, size_t size, bool bgra) {
  if (!IsWebP(data, size)) return nullptr;
  const WebPData whole{data, size};
  std::unique_ptr<Frames> frames(new Frames);
  frames->state = std::make_unique<State>();
  State& state = *frames->state;
  state.mode = bgra ? MODE_BGRA : MODE_RGBA;
  state.demux = WebPDemux(&whole);
  if (!state.demux) return nullptr;
  const int width = static_cast<int>(WebPDemuxGetI(state.demux, WEBP_FF_CANVAS_WIDTH));
  const int height = static_cast<int>(WebPDemuxGetI(state.demux, WEBP_FF_CANVAS_HEIGHT));
  if (width <= 0 || height <= 0) return nullptr;
  WebPIterator iterator;
  if (!WebPDemuxGetFrame(state.demux, 1, &iterator)) return nullptr;
  int endMs = 0;
  do {
    FrameHeader frame;
    frame.x = iterator.x_offset;
    frame.y = iterator.y_offset;
    frame.width = iterator.width;
    frame.height = iterator.height;
    frame.alpha = iterator.has_alpha != 0;
    frame.blend = iterator.blend_method == WEBP_MUX_BLEND;
    frame.disposeToBackground = iterator.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
    frame.bytes = iterator.fragment.bytes;
    frame.size = iterator.fragment.size;
    endMs += iterator.duration;
    frame.endMs = endMs;
    // A key frame needs nothing drawn before it.
    if (state.frames.empty()) {
      frame.keyFrame = true;
    } else if ((!frame.alpha || !frame.blend) && CoversCanvas(frame, width, height)) {
      frame.keyFrame = true;
    } else {
      const FrameHeader& before = state.frames.back();
      frame.keyFrame = before.disposeToBackground && (CoversCanvas(before, width, height) || before.keyFrame);
    }
    frames->hasAlpha = frames->hasAlpha || frame.alpha;
    state.frames.push_back(frame);
  } while (WebPDemuxNextFrame(&iterator));
  WebPDemuxReleaseIterator(&iterator);
  // The file's own flag too: frames smaller than the canvas leave it transparent around them.
  WebPBitstreamFeatures features;
  frames->hasAlpha =
      frames->hasAlpha || (WebPGetFeatures(data, size, &features) == VP8_STATUS_OK && features.has_alpha);
  frames->width = width;
  frames->height = height;
  frames->frameCount = static_cast<int>(state.frames.size());
  return frames;
}

Frames::~Frames() = default;

namespace {

// Decodes a frame's bitstream into rows of `stride` bytes at `out`.
bool DecodeInto(const FrameHeader& frame, WEBP_CSP_MODE mode, uint8_t* out, int stride) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  config.output.colorspace = mode;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out;
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size =
      static_cast<size_t>(stride) * (frame.height - 1) + static_cast<size_t>(frame.width) * 4;
  const bool decoded = WebPDecode(frame.bytes, frame.size, &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  return decoded;
}

bool InsideCanvas(const FrameHeader& frame, int width, int height) {
  return frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= width && frame.y + frame.height <= height;
}

}  // namespace

// Draws frame `index` on the canvas, the frame before it being there already unless it is a key frame.
bool Frames::Compose(int index) {
  State& s = *state;
  const FrameHeader& frame = s.frames[static_cast<size_t>(index)];
  if (!InsideCanvas(frame, width, height)) return false;
  const size_t stride = static_cast<size_t>(width) * 4;
  if (s.canvas.empty()) s.canvas.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
  const FrameHeader* before = index > 0 ? &s.frames[static_cast<size_t>(index) - 1] : nullptr;
  if (frame.keyFrame) {
    std::fill(s.canvas.begin(), s.canvas.end(), 0u);
  } else if (before->disposeToBackground) {
    for (int y = before->y; y < before->y + before->height; ++y)
      std::fill_n(s.canvas.data() + static_cast<size_t>(y) * width + before->x, before->width, 0u);
  }
  uint8_t* at = reinterpret_cast<uint8_t*>(s.canvas.data()) + static_cast<size_t>(frame.y) * stride +
                static_cast<size_t>(frame.x) * 4;
  ++decodedCount;
  if (!before || !frame.blend || frame.keyFrame) {
    if (!DecodeInto(frame, s.mode, at, static_cast<int>(stride))) return false;
    s.composed = index;
    return true;
  }
  s.blended.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  if (!DecodeInto(frame, s.mode, reinterpret_cast<uint8_t*>(s.blended.data()), frame.width * 4)) return false;
  // Over what the frame before left. Where that frame was cleared the canvas below is transparent:
  // the new pixels stay as they are there.
  for (int y = 0; y < frame.height; ++y) {
    uint32_t* row = s.canvas.data() + static_cast<size_t>(frame.y + y) * width + frame.x;
    uint32_t* source = s.blended.data() + static_cast<size_t>(y) * frame.width;
    int clearedLeft = frame.width, clearedRight = frame.width;
    if (before->disposeToBackground && frame.y + y >= before->y && frame.y + y < before->y + before->height) {
      clearedLeft = std::clamp(before->x - frame.x, 0, frame.width);
      clearedRight = std::clamp(before->x + before->width - frame.x, 0, frame.width);
    }
    BlendRow(source, row, clearedLeft);
    BlendRow(source + clearedRight, row + clearedRight, frame.width - clearedRight);
    std::memcpy(row, source, static_cast<size_t>(frame.width) * 4);
  }
  s.composed = index;
  return true;
}

bool Frames::Next(const uint8_t** rgba, int* endMs) {
  State& s = *state;
  const int target = s.next;
  if (target >= frameCount) return false;
  if (s.composed != target) {
    // From the key frame at or before the target, unless the canvas holds a frame after that one.
    int start = target;
    while (start > 0 && !s.frames[static_cast<size_t>(start)].keyFrame) --start;
    if (s.composed >= start && s.composed < target) start = s.composed + 1;
    for (int index = start; index <= target; ++index) {
      if (!Compose(index)) {
        s.composed = -1;
        return false;
      }
    }
  }
  *rgba = reinterpret_cast<const uint8_t*>(s.canvas.data());
  *endMs = s.frames[static_cast<size_t>(target)].endMs;
  s.next = target + 1;
  return true;
}

void Frames::Rewind() { Seek(0); }

void Frames::Seek(int index) { state->next = std::clamp(index, 0, frameCount); }

uint8_t* DecodeFirstFrame(const uint8_t* data, size_t size, int* width, int* height, bool* hasAlpha) {
  const std::unique_ptr<Frames> frames = Frames::Open(data, size);
  if (!frames) return nullptr;
  // Straight into the caller's buffer: a picture of the largest size is held once, not also as the
  // decoder's canvas.
  const FrameHeader& first = frames->state->frames.front();
  if (!InsideCanvas(first, frames->Width(), frames->Height())) return nullptr;
  const size_t stride = static_cast<size_t>(frames->Width()) * 4;
  auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(frames->Height()), stride));
  if (!pixels) return nullptr;
  if (!DecodeInto(first, MODE_RGBA, pixels + static_cast<size_t>(first.y) * stride + static_cast<size_t>(first.x) * 4,
                  static_cast<int>(stride))) {
    std::free(pixels);
    return nullptr;
  }
  *width = frames->Width();
  *height = frames->Height();
  *hasAlpha = frames->HasAlpha();
  return pixels;
}

}  // namespace zeWebP
