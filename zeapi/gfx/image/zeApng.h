#pragma once
// An APNG's frames composed on a canvas of the engine's own: each frame's picture is read by libpng a
// row at a time straight onto the canvas, so a huge canvas is held once, where FFmpeg's APNG decoder
// keeps the frame before, the frame it composes and a canvas it blends on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zeApng {

// What a PNG says before its frames and what each frame's picture is read with: the header's 13
// bytes and, where the file has them, its palette and transparency chunks' data.
struct Header {
  std::string ihdr;
  std::string plte;
  std::string trns;
  // The canvas, from the header.
  int Width() const;
  int Height() const;
};

class Canvas {
 public:
  explicit Canvas(Header header);

  // Composes the frame whose chunks `chunks` holds (its fcTL chunk, then its IDAT or fdAT chunks and
  // any others, as FFmpeg's APNG demuxer packs a frame) over what the frames before left, after the
  // frame before's disposal. False, the canvas as it was, with the reason, for a frame that does not read.
  bool Compose(const uint8_t* chunks, size_t size, std::string* reason);
  // The next frame is composed on a clear canvas (the start, a seek to a key frame, a loop).
  void Reset();
  // BGRA, straight alpha, Width() x 4 bytes a row; null before the first frame composed.
  const uint8_t* Pixels() const { return pixels.empty() ? nullptr : pixels.data(); }
  int Width() const { return width; }
  int Height() const { return height; }

 private:
  struct Region {
    int x = 0, y = 0, width = 0, height = 0;
  };
  void Clear(const Region& region);
  void Dispose();
  Header header;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // What the last frame composed asks of its region before the next frame: 0 nothing, 1 clear it,
  // 2 put back what was there before it (`under`).
  int pendingDispose = 0;
  Region last;
  std::vector<uint8_t> under;
  bool clear = true;
};

}  // namespace zeApng
