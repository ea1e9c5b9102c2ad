// A still's one picture decoded at open: a picture FFmpeg's decoder gives up on (a PNG whose image
// data does not inflate, whatever its kind) fails the open with what the decoder said, instead of
// opening with nothing to show.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

// The error lines FFmpeg logs on this thread while a still is decoded; null outside such a decode.
thread_local std::string* t_decoderSays = nullptr;

void KeepDecoderLines(void* object, int level, const char* format, va_list arguments) {
  if (t_decoderSays && level <= AV_LOG_ERROR) {
    va_list copy;
    va_copy(copy, arguments);
    char line[512];
    const int length = std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    std::string text(line, length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    if (!text.empty()) {
      if (!t_decoderSays->empty()) *t_decoderSays += "; ";
      *t_decoderSays += text;
    }
  }
  // Everything still goes where FFmpeg sends it by default.
  av_log_default_callback(object, level, format, arguments);
}

// Keeps what the decoder logs on this thread in `reason` for the object's lifetime.
class DecoderLines {
 public:
  explicit DecoderLines(std::string* reason) : previous_(t_decoderSays) {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(KeepDecoderLines); });
    t_decoderSays = reason;
  }
  ~DecoderLines() { t_decoderSays = previous_; }
  DecoderLines(const DecoderLines&) = delete;
  DecoderLines& operator=(const DecoderLines&) = delete;

 private:
  std::string* previous_;
};

void Explain(int error, std::string* reason) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  if (reason->empty()) {
    *reason = text;
  } else {
    *reason += std::string(" (") + text + ")";
  }
}

}  // namespace

namespace ze::media {

int DecodeFirstPicture(AVFormatContext* format, int stream, AVCodecContext* decoder, AVFrame* frame,
                       std::string* reason) {
  std::string said;
  int result = AVERROR_INVALIDDATA;
  {
    DecoderLines lines(&said);
    AVPacket* packet = av_packet_alloc();
    bool draining = false;
    result = packet ? 0 : AVERROR(ENOMEM);
    while (result >= 0) {
      result = avcodec_receive_frame(decoder, frame);
      if (result >= 0) break;
      if (result != AVERROR(EAGAIN)) break;
      if (draining) {
        result = AVERROR_INVALIDDATA;
        break;
      }
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        // The end of the file: a decoder that holds the picture gives it up now.
        draining = true;
        result = avcodec_send_packet(decoder, nullptr);
        continue;
      }
      result = packet->stream_index == stream ? avcodec_send_packet(decoder, packet) : 0;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The end of the stream without a picture: nothing decoded.
    if (result == AVERROR_EOF) result = AVERROR_INVALIDDATA;
    if (result >= 0 && (frame->width <= 0 || frame->height <= 0)) result = AVERROR_INVALIDDATA;
  }
  if (result < 0 && reason) {
    *reason = said;
    Explain(result, reason);
  }
  return result < 0 ? result : 0;
}

void FillGrey(AVFrame* frame) {
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (!format || (format->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)))
    return;
  for (int plane = 0; plane < 4 && frame->data[plane] && frame->linesize[plane] > 0; ++plane) {
    // One pixel of the plane: each of its components at its middle, alpha at its top.
    uint8_t pixel[16] = {};
    int step = 0;
    for (int c = 0; c < format->nb_components; ++c) {
      const AVComponentDescriptor& component = format->comp[c];
      if (component.plane != plane) continue;
      const int bits = component.depth + component.shift;
      const int bytes = bits <= 8 ? 1 : 2;
      if (bits > 16 || component.step > static_cast<int>(sizeof pixel) || component.offset + bytes > component.step)
        return;
      step = component.step;
      const bool alpha = (format->flags & AV_PIX_FMT_FLAG_ALPHA) && c == format->nb_components - 1;
      const uint32_t value = (alpha ? (1u << component.depth) - 1 : 1u << (component.depth - 1)) << component.shift;
      if (bytes == 1) {
        pixel[component.offset] |= static_cast<uint8_t>(value);
      } else {
        const bool big = (format->flags & AV_PIX_FMT_FLAG_BE) != 0;
        pixel[component.offset + (big ? 0 : 1)] |= static_cast<uint8_t>(value >> 8);
        pixel[component.offset + (big ? 1 : 0)] |= static_cast<uint8_t>(value);
      }
    }
    if (step == 0) continue;
    const int rows = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h) : frame->height;
    const int rowBytes = frame->linesize[plane] / step * step;
    uint8_t* first = frame->data[plane];
    for (int x = 0; x < rowBytes; x += step) std::memcpy(first + x, pixel, static_cast<size_t>(step));
    for (int y = 1; y < rows; ++y)
      std::memcpy(first + static_cast<size_t>(y) * static_cast<size_t>(frame->linesize[plane]), first,
                  static_cast<size_t>(rowBytes));
  }
}

int GreyPictureBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  const int result = avcodec_default_get_buffer2(context, frame, flags);
  if (result >= 0) FillGrey(frame);
  return result;
}

int DecodeStill(const std::string& path, int stream, const AVCodecParameters* parameters,
                std::string* reason) {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVFrame* frame = av_frame_alloc();
  std::string said;
  int result = frame ? 0 : AVERROR(ENOMEM);
  {
    DecoderLines lines(&said);
    CodecLock lock;
    // The file protocol by name: a file name with a colon is no other protocol's address.
    if (result >= 0) result = avformat_open_input(&format, ("file:" + path).c_str(), nullptr, nullptr);
    // The caller's stream information stands: reading it again would decode the picture once more.
    const AVCodec* codec = nullptr;
    if (result >= 0 && (stream < 0 || static_cast<unsigned>(stream) >= format->nb_streams))
      result = AVERROR_STREAM_NOT_FOUND;
    // The decoder the player takes for the stream (its metadata names a VP8 or VP9 picture's alpha).
    if (result >= 0 && parameters)
      codec = StreamCarriesAlpha(format->streams[stream]) ? DecoderFor(format->streams[stream])
                                                          : avcodec_find_decoder(parameters->codec_id);
    if (result >= 0 && !codec) result = AVERROR_DECODER_NOT_FOUND;
    if (result >= 0) {
      decoder = avcodec_alloc_context3(codec);
      result = decoder ? avcodec_parameters_to_context(decoder, parameters) : AVERROR(ENOMEM);
    }
    // One thread: the decode runs here, where its log lines are kept.
    if (result >= 0) decoder->thread_count = 1;
    if (result >= 0) result = avcodec_open2(decoder, codec, nullptr);
  }
  if (result < 0 && reason) {
    *reason = said;
    Explain(result, reason);
  }
  if (result >= 0) result = DecodeFirstPicture(format, stream, decoder, frame, reason);
  av_frame_free(&frame);
  {
    CodecLock lock;
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
  return result;
}

}  // namespace ze::media
