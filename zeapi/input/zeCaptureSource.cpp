#include "zeapi/input/zeCaptureSource.h"

#include <linux/videodev2.h>

#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "zeapi/input/zeDShowDevices.h"

namespace {

void RegisterDevices() {
  static std::once_flag once;
  std::call_once(once, [] { avdevice_register_all(); });
}

const char* PixelFormatName(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_UYVY: return "uyvy422";
    case V4L2_PIX_FMT_RGB24: return "rgb24";
    default: return "yuyv422";
  }
}

uint32_t FourccOfPixelFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUYV422: return V4L2_PIX_FMT_YUYV;
    case AV_PIX_FMT_UYVY422: return V4L2_PIX_FMT_UYVY;
    case AV_PIX_FMT_RGB24: return V4L2_PIX_FMT_RGB24;
    default: return 0;
  }
}

int OpenInput(AVFormatContext** context, const char* url, const char* formatName, AVDictionary** options) {
  RegisterDevices();
  const AVInputFormat* format = av_find_input_format(formatName);
  if (format == nullptr) return AVERROR_DEMUXER_NOT_FOUND;
  return avformat_open_input(context, url, format, options);
}

int StreamOfType(const AVFormatContext* context, int mediaType) {
  for (unsigned index = 0; index < context->nb_streams; ++index) {
    if (context->streams[index]->codecpar->codec_type == mediaType) return static_cast<int>(index);
  }
  return -1;
}

int VideoStream(const AVFormatContext* context) { return StreamOfType(context, AVMEDIA_TYPE_VIDEO); }

// A graph given no scaler flags of its own gets swscale's default flags and one thread: the scaler
// that turns the graph's pictures into the mode's format makes the same bytes on the capture thread
// alone, and its slice threads cost a 1080p frame about 2 ms more CPU time than they save.
std::string WithOneThreadScaler(const std::string& graph) {
  if (graph.rfind("sws_flags=", 0) == 0) return graph;
  return "sws_flags=bicubic:threads=1;" + graph;
}

// What the capture's audio pin takes: 16-bit stereo at 48 kHz.
constexpr const char* kSoundFormat = ",aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo";

}  // namespace

zeCaptureSource::zeCaptureSource() = default;

zeCaptureSource::~zeCaptureSource() { Close(); }

int zeCaptureSource::InterruptCallback(void* self) {
  return static_cast<zeCaptureSource*>(self)->interrupted_.load() ? 1 : 0;
}

int zeCaptureSource::Prepare() {
  Close();
  interrupted_.store(false);
  context_ = avformat_alloc_context();
  if (context_ == nullptr) return AVERROR(ENOMEM);
  context_->interrupt_callback = {&zeCaptureSource::InterruptCallback, this};
  return 0;
}

int zeCaptureSource::Finish(int result, int mediaType) {
  // A failed open frees the context.
  if (result < 0) {
    context_ = nullptr;
    return result;
  }
  stream_ = StreamOfType(context_, mediaType);
  packet_ = av_packet_alloc();
  if (stream_ < 0 || packet_ == nullptr) {
    Close();
    return AVERROR_STREAM_NOT_FOUND;
  }
  havePts_ = false;
  return 0;
}

int zeCaptureSource::Open(const std::string& deviceId, const tavplatform::capture::CaptureFormat& format) {
  if (const int prepared = Prepare(); prepared < 0) return prepared;
  AVDictionary* options = nullptr;
  int result = 0;
  if (const std::optional<std::string> graph = DirectShow::TestDeviceGraph(deviceId)) {
    testDevice_ = true;
    const std::string url = WithOneThreadScaler(*graph) + ",format=" + PixelFormatName(format.fourcc);
    result = OpenInput(&context_, url.c_str(), "lavfi", &options);
  } else {
    testDevice_ = false;
    const std::string size = std::to_string(format.width) + "x" + std::to_string(format.height);
    av_dict_set(&options, "video_size", size.c_str(), 0);
    if (format.intervalNumerator != 0 && format.intervalDenominator != 0) {
      const std::string rate =
          std::to_string(format.intervalDenominator) + "/" + std::to_string(format.intervalNumerator);
      av_dict_set(&options, "framerate", rate.c_str(), 0);
    }
    av_dict_set(&options, "input_format", PixelFormatName(format.fourcc), 0);
    result = OpenInput(&context_, deviceId.c_str(), "video4linux2", &options);
  }
  av_dict_free(&options);
  return Finish(result, AVMEDIA_TYPE_VIDEO);
}

int zeCaptureSource::OpenSound(const std::string& deviceId) {
  const std::optional<std::string> graph = DirectShow::TestDeviceGraph(deviceId);
  if (!graph) return AVERROR(ENOENT);
  if (const int prepared = Prepare(); prepared < 0) return prepared;
  testDevice_ = true;
  const std::string url = *graph + kSoundFormat;
  return Finish(OpenInput(&context_, url.c_str(), "lavfi", nullptr), AVMEDIA_TYPE_AUDIO);
}

void zeCaptureSource::Close() {
  av_packet_free(&packet_);
  if (context_ != nullptr) avformat_close_input(&context_);
  stream_ = -1;
}

int zeCaptureSource::Read() {
  if (context_ == nullptr) return AVERROR(EINVAL);
  for (;;) {
    av_packet_unref(packet_);
    const int result = av_read_frame(context_, packet_);
    if (result < 0) return result;
    if (packet_->stream_index != stream_) continue;
    const int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    if (pts == AV_NOPTS_VALUE) {
      timeNs_ = 0;
      return 0;
    }
    if (!havePts_) {
      firstPts_ = pts;
      havePts_ = true;
    }
    timeNs_ = av_rescale_q(pts - firstPts_, context_->streams[stream_]->time_base, AVRational{1, 1'000'000'000});
    return 0;
  }
}

bool zeCaptureSource::IsRetry(int result) { return result == AVERROR(EAGAIN); }

std::string zeCaptureSource::ErrorText(int result) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(result, text, sizeof text);
  return text;
}

const uint8_t* zeCaptureSource::Data() const { return packet_ != nullptr ? packet_->data : nullptr; }
int zeCaptureSource::Size() const { return packet_ != nullptr ? packet_->size : 0; }

std::optional<tavplatform::capture::CaptureFormat> ProbeTestDevice(const std::string& graph) {
  AVFormatContext* context = nullptr;
  if (OpenInput(&context, graph.c_str(), "lavfi", nullptr) < 0) return std::nullopt;
  std::optional<tavplatform::capture::CaptureFormat> format;
  const int stream = VideoStream(context);
  if (stream >= 0) {
    const AVStream* video = context->streams[stream];
    AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    // A graph's sink states no rate: its time base is one frame.
    if (rate.num <= 0 || rate.den <= 0) rate = av_inv_q(video->time_base);
    format.emplace();
    format->fourcc = FourccOfPixelFormat(video->codecpar->format);
    if (format->fourcc == 0) format->fourcc = V4L2_PIX_FMT_YUYV;
    format->width = static_cast<uint32_t>(video->codecpar->width);
    format->height = static_cast<uint32_t>(video->codecpar->height);
    format->intervalNumerator = static_cast<uint32_t>(rate.den);
    format->intervalDenominator = static_cast<uint32_t>(rate.num);
  }
  avformat_close_input(&context);
  return format;
}

bool IsSoundOnlyTestDevice(const std::string& graph) {
  AVFormatContext* context = nullptr;
  if (OpenInput(&context, graph.c_str(), "lavfi", nullptr) < 0) return false;
  const bool soundOnly = StreamOfType(context, AVMEDIA_TYPE_AUDIO) >= 0 && VideoStream(context) < 0;
  avformat_close_input(&context);
  return soundOnly;
}
