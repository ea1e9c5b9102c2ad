// An animated WebP for the player: FFmpeg's WebP decoder reads stills only, so the animation's
// frames (each the whole canvas, as libwebp's demuxer composes it) are written once, at open, as an
// APNG in memory, which the demuxer and decoder then play as they play any animation whose frames
// carry their own delays. Each frame is written whole (no filter, fast deflate): FFmpeg's APNG
// encoder would search every frame's difference to the one before, many times slower.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/image/zeWebP.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

// The file the player reads: the bytes of the APNG, under the name of the WebP it was made from.
class AnimationFile final : public zeFile {
 public:
  AnimationFile(const std::filesystem::path& path, std::string bytes)
      : zeFile(path, std::ios::in | std::ios::binary), bytes_(std::move(bytes)) {}
  size_t Read(void* buffer, size_t size) override {
    const size_t n = std::min(size, bytes_.size() - std::min(position_, bytes_.size()));
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  size_t Seek(std::streamoff offset, std::ios::seekdir origin) override {
    const auto size = static_cast<std::streamoff>(bytes_.size());
    const std::streamoff base = origin == std::ios::cur   ? static_cast<std::streamoff>(position_)
                                : origin == std::ios::end ? size
                                                          : 0;
    position_ = static_cast<size_t>(std::clamp<std::streamoff>(base + offset, 0, size));
    return position_;
  }
  size_t Tell() override { return position_; }
  size_t GetLength(bool) override { return bytes_.size(); }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

void Put32(std::string* out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out->append(bytes, 4);
}

void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v));
}

void PutChunk(std::string* out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->append(type, 4);
  out->append(data);
  Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out->data() + start),
                                         static_cast<uInt>(out->size() - start))));
}

// A frame control: the whole canvas, shown for `ms` milliseconds (as a fraction that fits 16 bits),
// replacing what was there.
std::string FrameControl(uint32_t sequence, int width, int height, int ms) {
  uint32_t num = static_cast<uint32_t>(std::max(ms, 1)), den = 1000;
  while (num > 65535 && den > 1) num /= 10, den /= 10;
  std::string data;
  Put32(&data, sequence);
  Put32(&data, static_cast<uint32_t>(width));
  Put32(&data, static_cast<uint32_t>(height));
  Put32(&data, 0);
  Put32(&data, 0);
  Put16(&data, static_cast<uint16_t>(std::min<uint32_t>(num, 65535)));
  Put16(&data, static_cast<uint16_t>(den));
  data.push_back(0);  // nothing disposed
  data.push_back(0);  // the frame replaces the canvas
  return data;
}

// The canvas's rows, each behind filter byte 0, deflated as one zlib stream; empty when zlib fails.
std::string Deflated(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* rows) {
  const size_t stride = static_cast<size_t>(width) * 4;
  rows->resize((stride + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rows->data() + (stride + 1) * static_cast<size_t>(y);
    row[0] = 0;
    std::memcpy(row + 1, rgba + stride * static_cast<size_t>(y), stride);
  }
  uLongf size = compressBound(static_cast<uLong>(rows->size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, rows->data(), static_cast<uLong>(rows->size()),
                1) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

// The APNG of the frames, played without end (the player loops as the engine tells it); the sum of
// the frames' times in `milliseconds`. Empty, with the reason, when a frame does not decode.
std::string ApngOf(zeWebP::Frames& frames, int* milliseconds, std::string* reason) {
  const int width = frames.Width(), height = frames.Height();
  std::string apng("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(&header, static_cast<uint32_t>(width));
  Put32(&header, static_cast<uint32_t>(height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, not interlaced
  PutChunk(&apng, "IHDR", header);
  std::string control;
  Put32(&control, static_cast<uint32_t>(frames.FrameCount()));
  Put32(&control, 0);
  PutChunk(&apng, "acTL", control);
  const uint8_t* canvas = nullptr;
  std::vector<uint8_t> rows;
  uint32_t sequence = 0;
  int count = 0, start = 0, end = 0;
  for (; frames.Next(&canvas, &end); ++count, start = end) {
    PutChunk(&apng, "fcTL", FrameControl(sequence++, width, height, end - start));
    const std::string data = Deflated(canvas, width, height, &rows);
    if (data.empty()) return *reason = "out of memory", "";
    if (count == 0) {
      PutChunk(&apng, "IDAT", data);
    } else {
      std::string frame;
      Put32(&frame, sequence++);
      PutChunk(&apng, "fdAT", frame + data);
    }
  }
  if (count != frames.FrameCount()) return *reason = "a frame is broken or cut short", "";
  PutChunk(&apng, "IEND", "");
  *milliseconds = end;
  return apng;
}

}  // namespace

namespace ze::media {

std::unique_ptr<zeFile> WebPAnimationAsApng(zeFile* webp, int* frameCount, int* milliseconds,
                                            std::string* reason) {
  std::string bytes(webp->GetLength(false), '\0');
  webp->Seek(0, std::ios::beg);
  if (webp->Read(bytes.data(), bytes.size()) != bytes.size())
    return *reason = "the file is not read whole", nullptr;
  webp->Seek(0, std::ios::beg);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::unique_ptr<zeWebP::Frames> frames = zeWebP::Frames::Open(data, bytes.size());
  if (!frames) return *reason = "libwebp's demuxer does not read it", nullptr;
  if (frames->FrameCount() < 2) return *reason = "one frame", nullptr;
  *frameCount = frames->FrameCount();
  std::string apng = ApngOf(*frames, milliseconds, reason);
  if (apng.empty()) return nullptr;
  return std::make_unique<AnimationFile>(webp->GetPath(), std::move(apng));
}

}  // namespace ze::media
