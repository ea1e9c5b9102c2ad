// An animated PNG (APNG) found among PNG files: its chunk headers tell whether the file animates,
// how many frames it has, how long they last and how often it plays. FFmpeg's APNG demuxer plays
// it; it tells neither the frame count nor the length, which the player's clock needs. A huge canvas's
// frames are composed by the engine's own canvas, which holds it once.
#include <cstring>
#include <memory>
#include <string>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/image/zeApng.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

// A palette is at most 768 bytes, its transparency 256, the header 13.
constexpr uint32_t kLargestKeptChunk = 768;

uint32_t Big32At(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A frame's delay as FFmpeg's APNG demuxer reads it: a denominator of 0 means hundredths, a
// numerator of 0 a fifteenth of a second (the demuxer's default rate).
double ApngDelaySeconds(uint32_t num, uint32_t den) {
  if (den == 0) den = 100;
  if (num == 0) return 1.0 / 15.0;
  return static_cast<double>(num) / den;
}

// One decoder set's frames: each packet (a frame's control and data chunks) composed as it comes
// on from the frame before; a flush (a seek, which lands on a key frame, or a loop) starts on a clear
// canvas, as FFmpeg's decoder does.
class ApngFrameSource final : public ze::media::CanvasFrameSource {
 public:
  explicit ApngFrameSource(zeApng::Header header) : canvas_(std::move(header)) {}

  void Flush() override {
    CanvasFrameSource::Flush();
    canvas_.Reset();
  }

 private:
  int Take(const AVPacket& packet) override {
    std::string reason;
    if (canvas_.Compose(packet.data, static_cast<size_t>(packet.size), &reason)) return 0;
    if (reason != lastComplaint_) zeMessage(kMessageTypeError, "APNG frame not composed: %s", reason.c_str());
    lastComplaint_ = reason;
    return AVERROR_INVALIDDATA;
  }

  int Picture(const uint8_t** canvas, int* width, int* height) override {
    *canvas = canvas_.Pixels();
    *width = canvas_.Width();
    *height = canvas_.Height();
    return *canvas ? 0 : AVERROR_INVALIDDATA;
  }

  zeApng::Canvas canvas_;
  std::string lastComplaint_;
};

}  // namespace

namespace ze::media {

bool ReadApngAnimation(zeFile* png, AnimationStream* animation, bool composeHere) {
  uint8_t head[8] = {};
  png->Seek(0, std::ios::beg);
  bool animated = false;
  int frames = 0, plays = 0;
  double seconds = 0.0;
  zeApng::Header header;
  if (png->Read(head, 8) == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    const uint64_t length = png->GetLength(false);
    uint64_t at = 8;
    // Chunk by chunk, reading only the headers and the two kinds of control chunk.
    for (uint8_t chunk[8 + 26]; at + 12 <= length;) {
      png->Seek(static_cast<std::streamoff>(at), std::ios::beg);
      if (png->Read(chunk, 8) != 8) break;
      const uint32_t size = Big32At(chunk);
      const char* type = reinterpret_cast<const char*>(chunk + 4);
      if (std::memcmp(type, "IEND", 4) == 0) break;
      // What each frame's picture is read with, as the demuxer hands it to FFmpeg's decoder.
      const bool kept = std::memcmp(type, "IHDR", 4) == 0 || std::memcmp(type, "PLTE", 4) == 0 ||
                        std::memcmp(type, "tRNS", 4) == 0;
      if (kept && frames == 0 && size <= kLargestKeptChunk) {
        std::string& data = type[0] == 'I' ? header.ihdr : type[0] == 'P' ? header.plte : header.trns;
        data.resize(size);
        if (png->Read(data.data(), size) != size) data.clear();
      } else if (std::memcmp(type, "acTL", 4) == 0 && size >= 8 && png->Read(chunk + 8, 8) == 8) {
        animated = true;
        plays = static_cast<int>(Big32At(chunk + 12));
      } else if (std::memcmp(type, "IDAT", 4) == 0 && !animated) {
        break;  // the animation control comes before the image data, or the file is a still
      } else if (std::memcmp(type, "fcTL", 4) == 0 && size >= 26 && png->Read(chunk + 8, 26) == 26) {
        ++frames;
        seconds += ApngDelaySeconds((uint32_t{chunk[8 + 20]} << 8) | chunk[8 + 21],
                                    (uint32_t{chunk[8 + 22]} << 8) | chunk[8 + 23]);
      }
      at += uint64_t{size} + 12;
    }
  }
  png->Seek(0, std::ios::beg);
  if (!animated || frames < 2) return false;
  animation->frames = frames;
  animation->seconds = seconds;
  animation->loopCount = plays;
  // FFmpeg's decoder places a frame of packed pixels (1, 2 or 4 bits a sample) over part of the canvas
  // at the wrong place, and blends no frame of 16-bit samples with alpha (their own, or a transparent
  // colour's) over the canvas: it fails that frame and every one after. Such files are composed here
  // whatever their size.
  const bool read = header.ihdr.size() == 13;
  const int depth = read ? static_cast<uint8_t>(header.ihdr[8]) : 8;
  const bool alpha = read && ((static_cast<uint8_t>(header.ihdr[9]) & 4) != 0 || !header.trns.empty());
  if (composeHere || depth < 8 || (depth == 16 && alpha))
    for (auto& source : animation->sources) source = std::make_unique<ApngFrameSource>(header);
  return true;
}

}  // namespace ze::media
