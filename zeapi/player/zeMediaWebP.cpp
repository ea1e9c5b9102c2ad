// An animated WebP on the player. FFmpeg's WebP decoder reads stills only, so FFmpeg's APNG demuxer
// reads an index of the animation instead: an APNG in memory, written at open from the WebP's chunk
// headers alone (no frame is decoded there), whose frames last as the WebP's do and whose data is
// only the number of the WebP frame each stands for. The video decode thread hands those packets to
// a frame source that decodes the frame with libwebp's demuxer (the whole canvas, composed), as
// FFmpeg's decoder would decode a packet: frames are decoded as far ahead as the frame queue holds,
// and the demuxer seeks, loops and ends as it does for any animation.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/image/zeCanvasSize.h"
#include "zeapi/gfx/image/zeWebP.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

// The bytes the demuxer reads, under the name of the file they were made from.
class IndexFile final : public zeFile {
 public:
  IndexFile(const std::filesystem::path& path, std::string bytes)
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

// The WebP file's bytes for the decoders of both sets, read whole at the open. A mapping of the
// file would take the process down (SIGBUS) at the next frame once the file shrank under it (copied
// over in place, saved by an editor, a network share that drops); a copy plays on as it was opened.
class WebPBytes {
 public:
  static std::shared_ptr<const WebPBytes> Of(zeFile* file) {
    auto bytes = std::make_shared<WebPBytes>();
    bytes->copy_.resize(file->GetLength(false));
    file->Seek(0, std::ios::beg);
    const bool whole = file->Read(bytes->copy_.data(), bytes->copy_.size()) == bytes->copy_.size();
    file->Seek(0, std::ios::beg);
    return whole ? bytes : nullptr;
  }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(copy_.data()); }
  size_t Size() const { return copy_.size(); }

 private:
  std::string copy_;
};

void PutBig32(std::string* out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out->append(bytes, 4);
}

void PutBig16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v));
}

void PutPngChunk(std::string* out, const char* type, const std::string& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->append(type, 4);
  out->append(data);
  PutBig32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out->data() + start),
                                            static_cast<uInt>(out->size() - start))));
}

// The time a frame of `ms` milliseconds lasts as a fraction that fits 16 bits (never 0, which the
// demuxer reads as a fifteenth of a second).
void DelayOf(int ms, uint16_t* num, uint16_t* den) {
  uint32_t n = static_cast<uint32_t>(std::max(ms, 1)), d = 1000;
  while (n > 65535 && d > 1) n /= 10, d /= 10;
  *num = static_cast<uint16_t>(std::min<uint32_t>(n, 65535));
  *den = static_cast<uint16_t>(d);
}

// A frame control: the whole canvas, replacing what was there, for the frame's own time.
std::string IndexFrameControl(uint32_t sequence, int width, int height, int ms) {
  uint16_t num = 0, den = 0;
  DelayOf(ms, &num, &den);
  std::string data;
  PutBig32(&data, sequence);
  PutBig32(&data, static_cast<uint32_t>(width));
  PutBig32(&data, static_cast<uint32_t>(height));
  PutBig32(&data, 0);
  PutBig32(&data, 0);
  PutBig16(&data, num);
  PutBig16(&data, den);
  data.push_back(0);  // nothing disposed
  data.push_back(0);  // the frame replaces the canvas
  return data;
}

// The index: the frames' controls, each followed by its data, which holds the WebP frame's number
// (the last four bytes of the packet before the chunk's check).
std::string IndexOf(const zeWebP::Animation& animation, double* seconds) {
  std::string apng("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBig32(&header, static_cast<uint32_t>(animation.width));
  PutBig32(&header, static_cast<uint32_t>(animation.height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, not interlaced
  PutPngChunk(&apng, "IHDR", header);
  std::string control;
  PutBig32(&control, static_cast<uint32_t>(animation.durations.size()));
  PutBig32(&control, static_cast<uint32_t>(animation.loopCount));
  PutPngChunk(&apng, "acTL", control);
  uint32_t sequence = 0;
  *seconds = 0.0;
  for (size_t i = 0; i < animation.durations.size(); ++i) {
    const int ms = animation.durations[i];
    uint16_t num = 0, den = 0;
    DelayOf(ms, &num, &den);
    *seconds += static_cast<double>(num) / den;
    PutPngChunk(&apng, "fcTL", IndexFrameControl(sequence++, animation.width, animation.height, ms));
    std::string data;
    if (i > 0) PutBig32(&data, sequence++);
    PutBig32(&data, static_cast<uint32_t>(i));
    PutPngChunk(&apng, i == 0 ? "IDAT" : "fdAT", data);
  }
  PutPngChunk(&apng, "IEND", "");
  return apng;
}

// One decoder set's frames: libwebp's demuxer, made at the first packet, composing on from the
// frame it stands on, or from the key frame at or before an earlier or a distant frame (a seek).
class WebPFrameSource final : public ze::media::CanvasFrameSource {
 public:
  WebPFrameSource(std::shared_ptr<const WebPBytes> bytes, int frameCount)
      : bytes_(std::move(bytes)), frameCount_(frameCount) {}

 private:
  int Take(const AVPacket& packet) override {
    if (packet.size < 8) return AVERROR_INVALIDDATA;
    const uint8_t* p = packet.data + packet.size - 8;
    const uint32_t index = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    if (index >= static_cast<uint32_t>(frameCount_)) return AVERROR_INVALIDDATA;
    pending_ = static_cast<int>(index);
    return 0;
  }

  int Picture(const uint8_t** canvas, int* width, int* height) override {
    const int index = pending_;
    if (!frames_) frames_ = zeWebP::Frames::Open(bytes_->Data(), bytes_->Size(), true);
    if (!frames_) return AVERROR_INVALIDDATA;
    if (index != composed_) {
      // From the key frame at or before it, or on from the frame the decoder stands on.
      frames_->Seek(index);
      int end = 0;
      if (!frames_->Next(&canvas_, &end)) {
        composed_ = -1;
        return AVERROR_INVALIDDATA;
      }
      composed_ = index;
    }
    *canvas = canvas_;
    *width = frames_->Width();
    *height = frames_->Height();
    return 0;
  }

  std::shared_ptr<const WebPBytes> bytes_;
  const int frameCount_;
  std::unique_ptr<zeWebP::Frames> frames_;
  const uint8_t* canvas_ = nullptr;
  // The frame on the canvas, -1 for none.
  int composed_ = -1;
  int pending_ = -1;
};

}  // namespace

namespace ze::media {

bool OpenWebPAnimation(const std::filesystem::path& path, zeFile* webp, int maxTextureSize,
                       AnimationStream* animation, std::string* reason) {
  std::shared_ptr<const WebPBytes> bytes = WebPBytes::Of(webp);
  if (!bytes) return *reason = "the file is not read whole", false;
  zeWebP::Animation description;
  if (!zeWebP::Describe(bytes->Data(), bytes->Size(), &description))
    return *reason = "libwebp's demuxer does not read it", false;
  // A few bytes may declare a canvas of up to 16 million pixels a side: one the device
  // cannot show is refused before anything is decoded.
  *reason = ze::CanvasRefusal(description.width, description.height, maxTextureSize);
  if (!reason->empty()) return false;
  const int frames = static_cast<int>(description.durations.size());
  if (frames < 2) return *reason = "one frame", false;
  animation->frames = frames;
  animation->loopCount = description.loopCount;
  animation->index = std::make_unique<IndexFile>(path, IndexOf(description, &animation->seconds));
  for (auto& source : animation->sources) source = std::make_unique<WebPFrameSource>(bytes, frames);
  return true;
}

}  // namespace ze::media
