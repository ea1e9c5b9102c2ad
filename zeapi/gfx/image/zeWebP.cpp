#include "zeapi/gfx/image/zeWebP.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdlib>
#include <cstring>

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

std::unique_ptr<Frames> Frames::Open(const uint8_t* data, size_t size, bool bgra) {
  if (!IsWebP(data, size)) return nullptr;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
  options.color_mode = bgra ? MODE_BGRA : MODE_RGBA;
  options.use_threads = 0;
  const WebPData whole{data, size};
  std::unique_ptr<Frames> frames(new Frames);
  frames->decoder = WebPAnimDecoderNew(&whole, &options);
  WebPAnimInfo info{};
  if (!frames->decoder || !WebPAnimDecoderGetInfo(frames->decoder, &info) || info.frame_count == 0)
    return nullptr;
  frames->width = static_cast<int>(info.canvas_width);
  frames->height = static_cast<int>(info.canvas_height);
  frames->frameCount = static_cast<int>(info.frame_count);
  WebPBitstreamFeatures features;
  frames->hasAlpha = WebPGetFeatures(data, size, &features) == VP8_STATUS_OK && features.has_alpha;
  return frames;
}

Frames::~Frames() { WebPAnimDecoderDelete(decoder); }

bool Frames::Next(const uint8_t** rgba, int* endMs) {
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderHasMoreFrames(decoder) || !WebPAnimDecoderGetNext(decoder, &canvas, &timestamp))
    return false;
  *rgba = canvas;
  *endMs = timestamp;
  return true;
}

void Frames::Rewind() { WebPAnimDecoderReset(decoder); }

uint8_t* DecodeFirstFrame(const uint8_t* data, size_t size, int* width, int* height, bool* hasAlpha) {
  const std::unique_ptr<Frames> frames = Frames::Open(data, size);
  const uint8_t* canvas = nullptr;
  int end = 0;
  if (!frames || !frames->Next(&canvas, &end)) return nullptr;
  const size_t bytes = static_cast<size_t>(frames->Width()) * frames->Height() * 4;
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
  if (!copy) return nullptr;
  std::memcpy(copy, canvas, bytes);
  *width = frames->Width();
  *height = frames->Height();
  *hasAlpha = frames->HasAlpha();
  return copy;
}

}  // namespace zeWebP
