// A still's one picture decoded at open: a picture FFmpeg's decoder gives up on (a PNG whose image
// data does not inflate, whatever its kind) fails the open with what the decoder said, instead of
// opening with nothing to show.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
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
