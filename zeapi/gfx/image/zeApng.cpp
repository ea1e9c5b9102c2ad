#include "zeapi/gfx/image/zeApng.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "zeapi/gfx/image/zePNGComplaint.h"

namespace zeApng {
namespace {

uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A chunk as the PNG given to libpng holds it; its check is left 0, as libpng is told not to read the
// checks (FFmpeg's decoder, which plays these files elsewhere, reads none either).
void AppendChunk(std::string* out, const char* type, const std::string& data) {
  uint8_t head[8];
  PutBig32(head, static_cast<uint32_t>(data.size()));
  std::memcpy(head + 4, type, 4);
  out->append(reinterpret_cast<const char*>(head), 8);
  out->append(data);
  out->append(4, '\0');
}

// The bytes libpng reads: a PNG of the frame alone, its pieces where they lie (the frame's data is
// read in place from the demuxer's packet).
struct Piece {
  const uint8_t* data;
  size_t size;
};

struct PieceReader {
  const Piece* pieces;
  size_t count;
  size_t index;
  size_t offset;
};

void ReadPieces(png_structp png, png_bytep out, png_size_t wanted) {
  auto* reader = static_cast<PieceReader*>(png_get_io_ptr(png));
  while (wanted > 0) {
    if (reader->index == reader->count) png_error(png, "the frame's data ends early");
    const Piece& piece = reader->pieces[reader->index];
    const size_t n = std::min(wanted, piece.size - reader->offset);
    std::memcpy(out, piece.data + reader->offset, n);
    out += n;
    wanted -= n;
    reader->offset += n;
    if (reader->offset == piece.size) ++reader->index, reader->offset = 0;
  }
}

using zePNGComplaint::Complaint;

// The canvas's pixel at (x, y), BGRA rows of `pitch` bytes.
inline uint8_t* PixelAt(uint8_t* canvas, size_t pitch, int x, int y) {
  return canvas + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
}

// v / 255, rounded to the nearest.
inline uint32_t Div255(uint32_t v) { return ((v + 128) * 257) >> 16; }

// A row of the frame laid over the canvas's: straight alpha over straight alpha, rounded as FFmpeg's
// APNG decoder rounds it (so a file plays the same pictures on either path).
void BlendOver(uint8_t* canvas, const uint8_t* frame, int pixels) {
  for (int i = 0; i < pixels; ++i, canvas += 4, frame += 4) {
    const uint32_t fa = frame[3];
    if (fa == 0) continue;
    if (fa == 255) {
      std::memcpy(canvas, frame, 4);
      continue;
    }
    const uint32_t ba = canvas[3];
    const uint32_t oa = fa + Div255((255 - fa) * ba);
    for (int c = 0; c < 3; ++c) {
      canvas[c] = static_cast<uint8_t>(ba == 255 ? Div255(fa * frame[c] + (255 - fa) * canvas[c])
                                                 : (255 * fa * frame[c] + (255 - fa) * ba * canvas[c]) / (255 * oa));
    }
    canvas[3] = static_cast<uint8_t>(oa);
  }
}

// A row of 16-bit samples (BGRA, big-endian) laid over the canvas's: the same straight alpha over
// straight alpha, from the frame's whole samples, each result rounded once. FFmpeg's decoder blends
// no such frame, so nothing else's rounding is kept here. The sums are whole numbers below 2^53, exact
// in doubles.
void BlendOverDeep(uint8_t* canvas, const uint8_t* frame, int pixels) {
  constexpr double kMax = 65535.0;
  for (int i = 0; i < pixels; ++i, canvas += 4, frame += 8) {
    const double fa = (frame[6] << 8) | frame[7];
    if (fa == 0) continue;
    // The canvas's alpha in 16-bit steps; the result's, times kMax.
    const double ba = canvas[3] * 257.0;
    const double oa = fa * kMax + ba * (kMax - fa);
    const double toLevel = 255.0 / (oa * kMax);
    for (int c = 0; c < 3; ++c) {
      const double fc = (frame[2 * c] << 8) | frame[2 * c + 1];
      canvas[c] =
          static_cast<uint8_t>((fc * fa * kMax + canvas[c] * 257.0 * ba * (kMax - fa)) * toLevel + 0.5);
    }
    canvas[3] = static_cast<uint8_t>(oa * (255.0 / (kMax * kMax)) + 0.5);
  }
}

// What a frame's reading needs, in a frame without destructors: libpng leaves by longjmp.
struct FrameJob {
  uint8_t* canvas;
  size_t canvasPitch;
  int x, y, width, height;
  bool over;
  bool interlaced;
  // A frame of 16-bit samples blended over: its rows are read whole (8 bytes a pixel) into the
  // scratch, every other frame's in 8 bits (4 bytes a pixel).
  bool deep;
  // A row (over, not interlaced) or the whole frame (over, interlaced) to read into.
  uint8_t* scratch;
  // The rows to read into: the canvas's own (source) or the scratch frame's (over, interlaced).
  png_bytepp rows;
};

void BlendRow(const FrameJob& job, int row, const uint8_t* frame) {
  uint8_t* canvas = PixelAt(job.canvas, job.canvasPitch, job.x, job.y + row);
  if (job.deep)
    BlendOverDeep(canvas, frame, job.width);
  else
    BlendOver(canvas, frame, job.width);
}

bool ReadFrame(png_structp png, png_infop info, PieceReader* reader, FrameJob* job, Complaint* complaint) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, reader, ReadPieces);
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  // A frame not blended keeps the high byte of a 16-bit sample, within a level of FFmpeg's reading.
  if (depth == 16 && !job->deep) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !transparency)
    png_set_add_alpha(png, job->deep ? 0xffff : 0xff, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t pixelBytes = job->deep ? 8 : 4;
  if (png_get_rowbytes(png, info) != static_cast<size_t>(job->width) * pixelBytes) {
    std::snprintf(complaint->text, sizeof complaint->text, "its rows are not of %zu bytes a pixel",
                  pixelBytes);
    return false;
  }
  if (!job->over || job->interlaced) {
    // Source frames straight into the canvas; an interlaced frame's passes each add to its rows.
    png_read_image(png, job->rows);
    for (int row = 0; job->over && row < job->height; ++row) BlendRow(*job, row, job->rows[row]);
    return true;
  }
  for (int row = 0; row < job->height; ++row) {
    png_read_row(png, job->scratch, nullptr);
    BlendRow(*job, row, job->scratch);
  }
  return true;
}

}  // namespace

int Header::Width() const {
  return ihdr.size() == 13 ? static_cast<int>(Big32(reinterpret_cast<const uint8_t*>(ihdr.data()))) : 0;
}

int Header::Height() const {
  return ihdr.size() == 13 ? static_cast<int>(Big32(reinterpret_cast<const uint8_t*>(ihdr.data()) + 4)) : 0;
}

Canvas::Canvas(Header from) : header(std::move(from)), width(header.Width()), height(header.Height()) {}

void Canvas::Reset() {
  clear = true;
  pendingDispose = 0;
}

void Canvas::Clear(const Region& region) {
  const size_t pitch = static_cast<size_t>(width) * 4;
  // A picture without alpha has none to clear: its background is opaque black, as other programs
  // show it.
  const bool opaque = (header.ihdr[9] & 4) == 0 && header.trns.empty();
  for (int row = 0; row < region.height; ++row) {
    uint8_t* at = PixelAt(pixels.data(), pitch, region.x, region.y + row);
    if (!opaque) {
      std::memset(at, 0, static_cast<size_t>(region.width) * 4);
      continue;
    }
    for (int x = 0; x < region.width; ++x, at += 4) at[0] = at[1] = at[2] = 0, at[3] = 255;
  }
}

void Canvas::Dispose() {
  const size_t pitch = static_cast<size_t>(width) * 4;
  const size_t rowBytes = static_cast<size_t>(last.width) * 4;
  if (pendingDispose == 1) Clear(last);
  for (int row = 0; pendingDispose == 2 && row < last.height; ++row) {
    uint8_t* at = PixelAt(pixels.data(), pitch, last.x, last.y + row);
    std::memcpy(at, under.data() + row * rowBytes, rowBytes);
  }
  pendingDispose = 0;
  under.clear();
  under.shrink_to_fit();
}

bool Canvas::Compose(const uint8_t* chunks, size_t size, std::string* reason) {
  if (width <= 0 || height <= 0) return *reason = "the file's header gives no canvas", false;
  // The frame's control and its data, chunk by chunk; a palette or transparency given here holds
  // from this frame on.
  const uint8_t* control = nullptr;
  std::vector<Piece> data;
  for (size_t at = 0; at + 12 <= size;) {
    const uint32_t length = Big32(chunks + at);
    if (length > size - at - 12) return *reason = "a chunk runs past the frame's data", false;
    const uint8_t* type = chunks + at + 4;
    const uint8_t* body = chunks + at + 8;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "fcTL", 4) == 0) {
      if (control) break;
      if (length != 26) return *reason = "its frame control is not of 26 bytes", false;
      control = body;
    } else if (control && std::memcmp(type, "IDAT", 4) == 0) {
      data.push_back({body, length});
    } else if (control && std::memcmp(type, "fdAT", 4) == 0) {
      if (length < 4) return *reason = "a frame data chunk without its sequence number", false;
      data.push_back({body + 4, length - 4});
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      header.plte.assign(reinterpret_cast<const char*>(body), length);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      header.trns.assign(reinterpret_cast<const char*>(body), length);
    }
    at += size_t{length} + 12;
  }
  if (!control) return *reason = "no frame control", false;
  if (data.empty()) return *reason = "no frame data", false;
  const uint32_t sequence = Big32(control);
  const uint32_t w = Big32(control + 4), h = Big32(control + 8), x = Big32(control + 12), y = Big32(control + 16);
  int dispose = control[24];
  const int blend = control[25];
  const auto W = static_cast<uint32_t>(width), H = static_cast<uint32_t>(height);
  if (w == 0 || h == 0 || x >= W || y >= H || w > W - x || h > H - y)
    return *reason = "its frame lies outside the canvas", false;
  if (sequence == 0 && (w != W || h != H))
    return *reason = "its first frame does not cover the canvas", false;
  if (blend > 1) return *reason = "its frame's blend is unknown", false;

  const size_t pitch = static_cast<size_t>(width) * 4;
  if (sequence == 0) clear = true;
  if (pixels.empty()) pixels.resize(pitch * static_cast<size_t>(height));
  if (clear) {
    Clear(Region{0, 0, width, height});
    clear = false;
  } else if (pendingDispose != 0) {
    Dispose();
  }
  pendingDispose = 0;
  const Region region{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
  // A first frame has nothing before it to put back: its region is cleared instead.
  if (dispose == 2 && sequence == 0) dispose = 1;
  if (dispose == 2) {
    const size_t rowBytes = static_cast<size_t>(region.width) * 4;
    under.resize(rowBytes * static_cast<size_t>(region.height));
    for (int row = 0; row < region.height; ++row)
      std::memcpy(under.data() + row * rowBytes,
                  PixelAt(pixels.data(), pitch, region.x, region.y + row),
                  rowBytes);
  }

  // The frame as a PNG of its own: the file's header at the frame's size, its palette, its data.
  std::string head("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr = header.ihdr;
  PutBig32(reinterpret_cast<uint8_t*>(ihdr.data()), w);
  PutBig32(reinterpret_cast<uint8_t*>(ihdr.data()) + 4, h);
  AppendChunk(&head, "IHDR", ihdr);
  if (!header.plte.empty()) AppendChunk(&head, "PLTE", header.plte);
  if (!header.trns.empty()) AppendChunk(&head, "tRNS", header.trns);
  static const uint8_t kCheck[4] = {};
  static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0};
  std::vector<std::array<uint8_t, 8>> dataHeads(data.size());
  std::vector<Piece> pieces{{reinterpret_cast<const uint8_t*>(head.data()), head.size()}};
  for (size_t i = 0; i < data.size(); ++i) {
    PutBig32(dataHeads[i].data(), static_cast<uint32_t>(data[i].size));
    std::memcpy(dataHeads[i].data() + 4, "IDAT", 4);
    pieces.push_back({dataHeads[i].data(), 8});
    pieces.push_back(data[i]);
    pieces.push_back({kCheck, 4});
  }
  pieces.push_back({kEnd, 12});

  const bool interlaced = header.ihdr[12] != 0;
  const bool over = blend == 1;
  const bool deep = over && static_cast<uint8_t>(header.ihdr[8]) == 16;
  const size_t frameRowBytes = static_cast<size_t>(w) * (deep ? 8 : 4);
  std::vector<uint8_t> scratch(over ? frameRowBytes * (interlaced ? h : 1) : 0);
  std::vector<png_bytep> rows(!over || interlaced ? h : 0);
  for (uint32_t row = 0; row < rows.size(); ++row)
    rows[row] = over ? scratch.data() + size_t{row} * frameRowBytes
                     : PixelAt(pixels.data(), pitch, region.x, region.y + static_cast<int>(row));
  FrameJob job{.canvas = pixels.data(),
               .canvasPitch = pitch,
               .x = region.x,
               .y = region.y,
               .width = region.width,
               .height = region.height,
               .over = over,
               .interlaced = interlaced,
               .deep = deep,
               .scratch = scratch.data(),
               .rows = rows.data()};
  PieceReader reader{pieces.data(), pieces.size(), 0, 0};
  Complaint complaint;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &complaint, zePNGComplaint::Keep, zePNGComplaint::Quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool read = info && ReadFrame(png, info, &reader, &job, &complaint);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!read) {
    // Part of the frame may lie on the canvas: the next frame starts from a clear one.
    clear = true;
    under.clear();
    *reason = std::string("libpng: ") + (complaint.text[0] ? complaint.text : "no memory");
    return false;
  }
  last = region;
  pendingDispose = dispose == 1 || dispose == 2 ? dispose : 0;
  return true;
}

}  // namespace zeApng
