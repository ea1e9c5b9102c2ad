#pragma once
// WebP through libwebp's demuxer, from memory: a still is an animation of one frame. Every frame is
// the whole canvas, composed (offset, blend, disposal) as the file says, as straight RGBA rows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeWebP {

// "RIFF", a size, "WEBP": the first twelve bytes of every WebP file.
bool IsWebP(const uint8_t* head, size_t size);
// A file whose header says it holds an animation (its first 21 bytes tell); false for a still and
// for what is no WebP.
bool IsAnimated(const uint8_t* data, size_t size);

// What the file's chunk headers say of an animation, read without decoding a frame.
struct Animation {
  int width = 0, height = 0;
  // How many times it plays: 0 for ever.
  int loopCount = 0;
  // Each frame's display time in milliseconds, in order.
  std::vector<int> durations;
};
// False when libwebp's demuxer does not read the whole file or a frame's header is broken.
bool Describe(const uint8_t* data, size_t size, Animation* animation);

// The frames of one file in order, from bytes the caller keeps for the decoder's life, composed as
// libwebp's animation decoder composes them (transparent where nothing was drawn or a frame was
// disposed). A frame that needs none of the ones before it (a key frame: the first, one that covers
// the canvas without blending, or one after a disposed whole canvas) starts a composition afresh, so
// a frame out of order is composed from the key frame at or before it.
class Frames {
 public:
  friend uint8_t* DecodeFirstFrame(const uint8_t* data, size_t size, int* width, int* height, bool* hasAlpha);
  // Null when the bytes are no WebP libwebp reads. `bgra`: the canvases' bytes in that order.
  static std::unique_ptr<Frames> Open(const uint8_t* data, size_t size, bool bgra = false);
  ~Frames();
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  int Width() const { return width; }
  int Height() const { return height; }
  int FrameCount() const { return frameCount; }
  // Whether any frame holds alpha.
  bool HasAlpha() const { return hasAlpha; }
  // The next frame's canvas (width x 4 bytes a row, straight alpha, valid until the next call) and the
  // time its display ends, in milliseconds from the start; false after the last frame or for a broken one.
  bool Next(const uint8_t** rgba, int* endMs);
  // Back to the first frame.
  void Rewind();
  // The next frame is frame `index` (from 0).
  void Seek(int index);
  // How many frames were decoded since the open (key-frame seeks keep it low).
  int DecodedCount() const { return decodedCount; }

 private:
  struct State;
  Frames() = default;
  bool Compose(int index);
  std::unique_ptr<State> state;
  int width = 0, height = 0, frameCount = 0;
  int decodedCount = 0;
  bool hasAlpha = false;
};

// The first frame as a malloc'ed buffer of height rows of width x 4 bytes (the caller frees it), or
// null when it does not decode.
uint8_t* DecodeFirstFrame(const uint8_t* data, size_t size, int* width, int* height, bool* hasAlpha);

}  // namespace zeWebP
