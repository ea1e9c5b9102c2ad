// An animated WebP for the player: FFmpeg's WebP decoder reads stills only, so the animation's
// frames (each the whole canvas, as libwebp's demuxer composes it) are written once, at open, as an
// APNG in memory, which the demuxer and decoder then play as they play any animation whose frames
// carry their own delays.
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
    const auto base = static_cast<std::streamoff>(origin == std::ios::cur   ? position_
                                                  : origin == std::ios::end ? bytes_.size()
                                                                            : 0);
    position_ = static_cast<size_t>(
        std::clamp<std::streamoff>(base + offset, 0, static_cast<std::streamoff>(bytes_.size())));
    return position_;
  }
  size_t Tell() override { return position_; }
  size_t GetLength(bool) override { return bytes_.size(); }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// The muxer's output: a growing text it may seek back into (it writes the frame count at the end).
struct ApngBytes {
  std::string bytes;
  size_t at = 0;
  static int Write(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<ApngBytes*>(opaque);
    if (out->bytes.size() < out->at + static_cast<size_t>(size))
      out->bytes.resize(out->at + static_cast<size_t>(size));
    std::memcpy(out->bytes.data() + out->at, data, static_cast<size_t>(size));
    out->at += static_cast<size_t>(size);
    return size;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<ApngBytes*>(opaque);
    const auto size = static_cast<int64_t>(out->bytes.size());
    if (whence == AVSEEK_SIZE) return size;
    const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(out->at) : whence == SEEK_END ? size : 0;
    if (base + offset < 0) return -1;
    out->at = static_cast<size_t>(base + offset);
    return base + offset;
  }
};

// The encoder, the muxer and their frame and packet, freed together.
struct ApngWriter {
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ApngBytes out;
  ~ApngWriter() {
    if (format && format->pb) {
      av_freep(&format->pb->buffer);
      avio_context_free(&format->pb);
    }
    avformat_free_context(format);
    avcodec_free_context(&encoder);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  // Every packet the encoder has ready goes to the muxer, each lasting until the next frame's start.
  bool Drain(AVStream* stream) {
    for (;;) {
      const int got = avcodec_receive_packet(encoder, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return false;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_write_frame(format, packet) < 0) return false;
    }
  }
};

std::string ApngOf(zeWebP::Frames& frames, int* milliseconds, std::string* reason) {
  ApngWriter w;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_APNG);
  if (avformat_alloc_output_context2(&w.format, nullptr, "apng", nullptr) < 0 || !codec ||
      !(w.encoder = avcodec_alloc_context3(codec)) || !(w.frame = av_frame_alloc()) ||
      !(w.packet = av_packet_alloc()))
    return *reason = "FFmpeg has no APNG writer", "";
  w.encoder->width = frames.Width();
  w.encoder->height = frames.Height();
  w.encoder->pix_fmt = AV_PIX_FMT_RGBA;
  w.encoder->time_base = AVRational{1, 1000};
  // Speed over size: the bytes live only while the file plays.
  w.encoder->compression_level = 1;
  AVStream* stream = avformat_new_stream(w.format, nullptr);
  if (!stream || avcodec_open2(w.encoder, codec, nullptr) < 0 ||
      avcodec_parameters_from_context(stream->codecpar, w.encoder) < 0)
    return *reason = "the APNG writer does not open", "";
  constexpr int kBufferBytes = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  w.format->pb = buffer ? avio_alloc_context(buffer, kBufferBytes, 1, &w.out, nullptr, &ApngBytes::Write,
                                             &ApngBytes::Seek)
                        : nullptr;
  if (!w.format->pb) {
    av_free(buffer);
    return *reason = "out of memory", "";
  }
  stream->time_base = AVRational{1, 1000};
  w.frame->format = AV_PIX_FMT_RGBA;
  w.frame->width = frames.Width();
  w.frame->height = frames.Height();
  if (av_frame_get_buffer(w.frame, 0) < 0) return *reason = "out of memory", "";
  if (avformat_write_header(w.format, nullptr) < 0) return *reason = "the APNG header is not written", "";
  // Each frame starts where the one before ends (a frame of no time a millisecond later, so that the
  // times rise); the muxer gives each the time to the next one's start, and the last its own.
  const uint8_t* canvas = nullptr;
  int count = 0, start = 0, end = 0, pts = -1, lastLength = 1;
  for (; frames.Next(&canvas, &end); ++count, start = end) {
    if (av_frame_make_writable(w.frame) < 0) return *reason = "out of memory", "";
    for (int y = 0; y < frames.Height(); ++y)
      std::memcpy(w.frame->data[0] + static_cast<size_t>(y) * w.frame->linesize[0],
                  canvas + static_cast<size_t>(y) * frames.Width() * 4,
                  static_cast<size_t>(frames.Width()) * 4);
    pts = std::max(start, pts + 1);
    lastLength = std::max(end - pts, 1);
    w.frame->pts = pts;
    if (avcodec_send_frame(w.encoder, w.frame) < 0 || !w.Drain(stream))
      return *reason = "a frame does not encode", "";
  }
  if (count != frames.FrameCount()) return *reason = "a frame is broken or cut short", "";
  *milliseconds = pts + lastLength;
  const std::string finalDelay = std::to_string(lastLength) + "/1000";
  if (av_opt_set(w.format->priv_data, "final_delay", finalDelay.c_str(), 0) < 0)
    return *reason = "the APNG writer takes no final delay", "";
  if (avcodec_send_frame(w.encoder, nullptr) < 0 || !w.Drain(stream) || av_write_trailer(w.format) < 0)
    return *reason = "the APNG does not end", "";
  avio_flush(w.format->pb);
  return std::move(w.out.bytes);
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
