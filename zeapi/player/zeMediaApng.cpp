// An animated PNG (APNG) found among PNG files: its chunk headers tell whether the file animates,
// how many frames it has, how long they last and how often it plays. FFmpeg's APNG demuxer plays
// it; it tells neither the frame count nor the length, which the player's clock needs.
#include <cstring>
#include <string>

#include "zeapi/base/zeFile.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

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

}  // namespace

namespace ze::media {

bool ReadApngAnimation(zeFile* png, AnimationStream* animation) {
  uint8_t head[8] = {};
  png->Seek(0, std::ios::beg);
  bool animated = false;
  int frames = 0, plays = 0;
  double seconds = 0.0;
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
      if (std::memcmp(type, "acTL", 4) == 0 && size >= 8 && png->Read(chunk + 8, 8) == 8) {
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
  return true;
}

}  // namespace ze::media
