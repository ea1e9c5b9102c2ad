#include "zeapi/input/zeAirplayInput.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <shared_mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/input/zeInputFinder.h"

namespace {

constexpr uint32_t kSampleRateTable[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
constexpr int kExplicitRateIndex = 15;

uint32_t ReadBE32(const char* at) {
  const auto* b = reinterpret_cast<const uint8_t*>(at);
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         b[3];
}

uint64_t ReadBE64(const char* at) { return static_cast<uint64_t>(ReadBE32(at)) << 32 | ReadBE32(at + 4); }

struct AirplayHeader {
  uint32_t type = 0;
  uint32_t payloadLength = 0;
  uint64_t timestamp = 0;
  std::string_view uuid;
  const uint8_t* payload = nullptr;
};

// False for a message shorter than its header or than the lengths it announces.
bool ParseAirplayHeader(const char* data, uint64_t length, AirplayHeader* header) {
  if (data == nullptr || length < zeAirplayInput::kHeaderBytes) return false;
  header->type = ReadBE32(data);
  header->payloadLength = ReadBE32(data + 4);
  header->timestamp = ReadBE64(data + 8);
  const uint32_t uuidLength = ReadBE32(data + 16);
  if (length < zeAirplayInput::kHeaderBytes + static_cast<uint64_t>(uuidLength) + header->payloadLength) return false;
  header->uuid = std::string_view(data + zeAirplayInput::kHeaderBytes, uuidLength);
  header->payload = reinterpret_cast<const uint8_t*>(data + zeAirplayInput::kHeaderBytes + uuidLength);
  return true;
}

// Readers hold it shared while they handle a message; a new target waits for them.
std::shared_mutex& TargetLock() {
  static std::shared_mutex lock;
  return lock;
}
IInputFinder* s_airplayTarget = nullptr;

std::string AvErrorText(int error) {
  char text[64] = {};
  av_strerror(error, text, sizeof text - 1);
  return text;
}

AVPixelFormat PlainTwin(AVPixelFormat format, bool* replaced) {
  *replaced = true;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    default: *replaced = false; return format;
  }
}

// Deadlines far off (a sender's clock that jumps) saturate instead of overflowing.
int64_t AddMicroseconds(int64_t deadlineNs, int64_t deltaUs) {
  int64_t deltaNs = 0;
  if (__builtin_mul_overflow(deltaUs, int64_t{1000}, &deltaNs)) {
    deltaNs = deltaUs > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  int64_t sum = 0;
  if (__builtin_add_overflow(deadlineNs, deltaNs, &sum)) {
    sum = deltaNs > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

bool MapSampleFormat(int format, zeAudioInputFormat* mapped) {
  switch (format) {
    case AV_SAMPLE_FMT_S16: *mapped = AUDIO_IN_FORMAT_INT16; return true;
    case AV_SAMPLE_FMT_S32: *mapped = AUDIO_IN_FORMAT_INT32; return true;
    case AV_SAMPLE_FMT_FLT: *mapped = AUDIO_IN_FORMAT_FLOAT; return true;
    case AV_SAMPLE_FMT_FLTP: *mapped = AUDIO_IN_FORMAT_FLOAT_P; return true;
    case AV_SAMPLE_FMT_S16P: *mapped = AUDIO_IN_FORMAT_INT16_P; return true;
    default: *mapped = AUDIO_IN_FORMAT_INT16; return false;
  }
}

}  // namespace

zeAirplayInput::zeAirplayInput(std::string_view uuid, std::string_view name) : zeBaseAVInput(kInputAirPlay) {
  audioChannelCount_ = 2;
  if (GetNumModes() == 0) {
    AddMode(1920, 1080, 60.0f, kFieldProgressive, "", kPixelUYVY);
    SetMode(0);
  }
  SetUUID(std::string(uuid));
  SetName(std::string(name));
  SetHasSignal(false);
}

zeAirplayInput::~zeAirplayInput() {
  audioWorker_ = {};
  videoWorker_ = {};
  for (Context* context : {&audio_, &video_}) {
    std::lock_guard lock(context->mutex);
    ClearQueue(*context);
    avcodec_free_context(&context->decoder);
  }
  sws_freeContext(scaler_);
}

void zeAirplayInput::SetDataTarget(IInputFinder* finder) {
  std::unique_lock lock(TargetLock());
  s_airplayTarget = finder;
}

void zeAirplayInput::ClearDataTarget(IInputFinder* finder) {
  std::unique_lock lock(TargetLock());
  if (s_airplayTarget == finder) s_airplayTarget = nullptr;
}

void zeAirplayInput::RouteData(const char* data, uint64_t length) {
  AirplayHeader header;
  if (!ParseAirplayHeader(data, length, &header)) return;
  std::shared_lock lock(TargetLock());
  if (s_airplayTarget == nullptr) return;
  zeBaseInput* input = s_airplayTarget->FindInput(header.uuid);
  if (input == nullptr || input->GetType() != kInputAirPlay || !input->IsAvailable()) return;
  if (auto* receiver = dynamic_cast<zeAirplayInput*>(input)) receiver->HandleMessage(data, length);
}

void zeAirplayInput::HandleMessage(const char* data, uint64_t length) {
  AirplayHeader header;
  if (!ParseAirplayHeader(data, length, &header)) return;
  // One message at a time, whoever calls.
  std::lock_guard serial(messageLock_);
  const auto timestamp = static_cast<int64_t>(header.timestamp);
  switch (header.type) {
    case kAirplaySignalOn: SetHasSignal(true); break;
    case kAirplaySignalOff: SetHasSignal(false); break;
    case kAirplayVideoStart: StartVideo(); break;
    case kAirplayVideoStop: StopVideo(); break;
    case kAirplayAudioStart: StartAudio(); break;
    case kAirplayAudioStop: StopAudio(); break;
    case kAirplayVideoData:
    case kAirplayAudioData: {
      Context& context = header.type == kAirplayVideoData ? video_ : audio_;
      {
        std::lock_guard lock(context.mutex);
        if (context.baseTime == 0) context.baseTime = timestamp;
      }
      PushData(context, timestamp, header.payload, header.payloadLength);
      break;
    }
    case kAirplayVideoDataNoBase: PushData(video_, timestamp, header.payload, header.payloadLength); break;
    case kAirplayAudioFormat: {
      if (header.payloadLength < 12) break;
      const char* values = reinterpret_cast<const char*>(header.payload);
      std::lock_guard lock(audio_.mutex);
      sampleRate_ = ReadBE32(values);
      samplesPerFrame_ = ReadBE32(values + 4);
      compression_ = ReadBE32(values + 8);
      break;
    }
    default: break;
  }
}

void zeAirplayInput::ClearQueue(Context& context) {
  for (AVFrame* frame : context.frames) av_frame_free(&frame);
  context.frames.clear();
}

void zeAirplayInput::StartVideo() {
  if (!TakeStoppedWorker(video_, videoWorker_)) return;
  std::lock_guard lock(video_.mutex);
  if (video_.decoder != nullptr) return;
  ClearQueue(video_);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return;
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  if (decoder == nullptr) return;
  if (const int opened = avcodec_open2(decoder, codec, nullptr); opened < 0) {
    zeMessage(kMessageTypeError, "Error opening video codec: %d (%s)", opened, AvErrorText(opened).c_str());
    avcodec_free_context(&decoder);
    return;
  }
  video_.decoder = decoder;
  delivered_ = 0;
  videoWorker_ = std::jthread([this](std::stop_token stop) { VideoThreadProc(std::move(stop)); });
}

bool zeAirplayInput::TakeStoppedWorker(Context& context, std::jthread& worker) {
  std::jthread previous;
  {
    std::lock_guard lock(context.mutex);
    if (context.decoder != nullptr) return false;
    previous = std::move(worker);
  }
  // Joined without the mutex: the worker needs it to leave its wait.
  previous = {};
  return true;
}

void zeAirplayInput::StopVideo() {
  PushData(video_, 0, nullptr, 0);
  videoWorker_ = {};
  std::lock_guard lock(video_.mutex);
  avcodec_free_context(&video_.decoder);
  sws_freeContext(scaler_);
  scaler_ = nullptr;
}

std::vector<uint8_t> zeAirplayInput::AlacConfig(uint32_t samplesPerFrame, uint32_t sampleRate) {
  std::vector<uint8_t> config(36, 0);
  const auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) config[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  put32(0, 36);
  std::memcpy(&config[4], "alac", 4);
  put32(12, samplesPerFrame);
  config[17] = 16;
  config[18] = 40;
  config[19] = 10;
  config[20] = 14;
  config[21] = 2;
  config[23] = 255;
  put32(32, sampleRate);
  return config;
}

std::vector<uint8_t> zeAirplayInput::AacConfig(bool eld, uint32_t sampleRate) {
  const auto* end = std::end(kSampleRateTable);
  const auto* found = std::find(std::begin(kSampleRateTable), end, sampleRate);
  const uint32_t rate = sampleRate;
  if (found != end) {
    const auto index = static_cast<uint8_t>(found - std::begin(kSampleRateTable));
    if (eld) return {0xF8, static_cast<uint8_t>(0xE0 | index << 1), 0x50, 0x00};
    return {static_cast<uint8_t>(0x10 | index >> 1), static_cast<uint8_t>((index & 1) << 7 | 0x10)};
  }
  static_assert(kExplicitRateIndex == 15);
  if (eld) {
    return {0xF8,
            static_cast<uint8_t>(0xFE | rate >> 23),
            static_cast<uint8_t>(rate >> 15),
            static_cast<uint8_t>(rate >> 7),
            static_cast<uint8_t>(rate << 1),
            0x50,
            0x00};
  }
  return {0x17, static_cast<uint8_t>(0x80 | rate >> 17), static_cast<uint8_t>(rate >> 9),
          static_cast<uint8_t>(rate >> 1), static_cast<uint8_t>((rate & 1) << 7 | 0x10)};
}

void zeAirplayInput::StartAudio() {
  // A PCM stream keeps no decoder: a start replaces its worker.
  if (!TakeStoppedWorker(audio_, audioWorker_)) return;
  std::lock_guard lock(audio_.mutex);
  if (audio_.decoder != nullptr) return;
  ClearQueue(audio_);
  audio_.pcm = false;
  if (compression_ != kCompressionPCM) {
    const AVCodec* codec = avcodec_find_decoder(compression_ == kCompressionALAC ? AV_CODEC_ID_ALAC : AV_CODEC_ID_AAC);
    if (codec == nullptr) return;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (decoder == nullptr) return;
    const std::vector<uint8_t> config = compression_ == kCompressionALAC ? AlacConfig(samplesPerFrame_, sampleRate_)
                                        : AacConfig(compression_ != kCompressionAACLC, sampleRate_);
    decoder->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (decoder->extradata != nullptr) {
      std::memcpy(decoder->extradata, config.data(), config.size());
      decoder->extradata_size = static_cast<int>(config.size());
    }
    if (const int opened = avcodec_open2(decoder, codec, nullptr); opened < 0) {
      zeMessage(kMessageTypeError, "Error opening audio codec: %d (%s)", opened, AvErrorText(opened).c_str());
      avcodec_free_context(&decoder);
      return;
    }
    av_channel_layout_uninit(&decoder->ch_layout);
    decoder->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    decoder->ch_layout.nb_channels = 2;
    decoder->sample_rate = static_cast<int>(sampleRate_);
    audio_.decoder = decoder;
  } else {
    audio_.pcm = true;
  }
  // 200 ms of packets; a start before any frame length pre-rolls one packet.
  size_t preroll = samplesPerFrame_ == 0 ? 1 : (sampleRate_ / 5) / samplesPerFrame_;
  preroll = std::max<size_t>(preroll, 1);
  audioWorker_ = std::jthread([this, preroll](std::stop_token stop) { AudioThreadProc(std::move(stop), preroll); });
}

void zeAirplayInput::StopAudio() {
  PushData(audio_, 0, nullptr, 0);
  audioWorker_ = {};
  std::lock_guard lock(audio_.mutex);
  avcodec_free_context(&audio_.decoder);
  audio_.pcm = false;
}

void zeAirplayInput::PushPcm(Context& context, int64_t timestamp, const uint8_t* data, size_t length) {
  std::lock_guard lock(context.mutex);
  const int channels = audioChannelCount_;
  if (channels <= 0) return;
  const size_t samples = length / (2 * static_cast<size_t>(channels));
  if (samples == 0 || samples > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return;
  frame->format = AV_SAMPLE_FMT_S16;
  frame->nb_samples = static_cast<int>(samples);
  av_channel_layout_default(&frame->ch_layout, channels);
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return;
  }
  std::memcpy(frame->data[0], data, samples * 2 * static_cast<size_t>(channels));
  frame->pts = frame->best_effort_timestamp = timestamp - context.baseTime;
  context.frames.push_back(frame);
  context.changed.notify_all();
}

void zeAirplayInput::PushData(Context& context, int64_t timestamp, const uint8_t* data, size_t length) {
  if (&context == &audio_) {
    bool pcm = false;
    {
      std::lock_guard lock(audio_.mutex);
      pcm = audio_.pcm;
    }
    if (pcm) {
      if (data != nullptr) PushPcm(context, timestamp, data, length);
      return;
    }
  }
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return;
  std::lock_guard lock(context.mutex);
  if (context.decoder == nullptr) {
    av_packet_free(&packet);
    return;
  }
  // The payload stays the caller's: the decoder copies what it keeps.
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(length);
  packet->pts = packet->dts = timestamp - context.baseTime;
  packet->time_base = AVRational{1, 1000000};
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int sent = avcodec_send_packet(context.decoder, data != nullptr ? packet : nullptr);
    for (;;) {
      AVFrame* frame = av_frame_alloc();
      if (frame == nullptr || avcodec_receive_frame(context.decoder, frame) < 0) {
        av_frame_free(&frame);
        break;
      }
      context.frames.push_back(frame);
      context.changed.notify_all();
    }
    if (sent != AVERROR(EAGAIN)) break;
  }
  av_packet_free(&packet);
}

template <typename Prepare, typename Deliver>
void zeAirplayInput::ThreadProcCommon(std::stop_token stop, Context& context, size_t preroll, Prepare prepare,
                                      Deliver deliver) {
  std::stop_callback wake(stop, [&context] {
    std::lock_guard lock(context.mutex);
    context.changed.notify_all();
  });
  std::unique_lock lock(context.mutex);
  const auto prerolled = [&] {
    context.changed.wait(lock, [&] { return stop.stop_requested() || context.frames.size() >= preroll; });
    return !stop.stop_requested();
  };
  if (!prerolled()) return;
  int64_t deadline = tavplatform::clock::NowNs();
  int64_t previous = 0;
  for (;;) {
    if (stop.stop_requested()) return;
    if (context.frames.empty()) {
      if (!prerolled()) return;
      deadline = tavplatform::clock::NowNs();
      previous = 0;
    }
    AVFrame* frame = context.frames.front();
    context.frames.pop_front();
    lock.unlock();
    prepare(frame);
    const int64_t time = frame->best_effort_timestamp == AV_NOPTS_VALUE ? previous : frame->best_effort_timestamp;
    if (previous > 0) {
      deadline = AddMicroseconds(deadline, time - previous);
      lock.lock();
      const bool stopped = tavplatform::clock::WaitUntil(lock, context.changed, deadline,
                                                         [&] { return stop.stop_requested(); });
      lock.unlock();
      if (stopped) {
        av_frame_free(&frame);
        return;
      }
    }
    deliver(frame);
    previous = time;
    av_frame_free(&frame);
    lock.lock();
  }
}

void zeAirplayInput::VideoThreadProc(std::stop_token stop) {
  const auto prepare = [this](AVFrame* frame) {
    UpdateScaler(frame);
    UpdateActiveMode(frame->width, frame->height, 60.0f, kFieldProgressive);
    if (scaler_ == nullptr) return;
    // The scaler stores eight pixels at a time: rows of a multiple of 64 bytes and a row to spare
    // keep a narrow picture's stores inside its row and the buffer.
    const size_t row = (static_cast<size_t>(frame->width) * 4 + 63) / 64 * 64;
    rgba_.resize(row * (static_cast<size_t>(frame->height) + 1));
    rgbaStride_ = static_cast<int>(row);
    uint8_t* planes[1] = {rgba_.data()};
    const int strides[1] = {rgbaStride_};
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides);
  };
  const auto deliver = [this](AVFrame* frame) {
    // A frame FFmpeg gave no converter for has no picture to hand on.
    if (scaler_ == nullptr) return;
    ++delivered_;
    SubmitVideoFrame(rgba_.data(), frame->width, frame->height, rgbaStride_, kPixelBGRA32, delivered_, false);
  };
  ThreadProcCommon(std::move(stop), video_, kVideoPreroll, prepare, deliver);
}

void zeAirplayInput::AudioThreadProc(std::stop_token stop, size_t preroll) {
  const auto prepare = [this](AVFrame* frame) {
    std::lock_guard lock(audio_.mutex);
    if (frame->ch_layout.nb_channels != audioChannelCount_) audioChannelCount_ = frame->ch_layout.nb_channels;
  };
  const auto deliver = [this](AVFrame* frame) {
    zeAudioInputFormat format = AUDIO_IN_FORMAT_INT16;
    if (!MapSampleFormat(frame->format, &format)) {
      const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
      zeMessage(kMessageTypeError, "Unknown audio sample format: %s (%d)", name ? name : "none", frame->format);
    }
    const bool planar = format == AUDIO_IN_FORMAT_FLOAT_P || format == AUDIO_IN_FORMAT_INT16_P;
    const void* data = planar ? static_cast<const void*>(frame->extended_data) : frame->extended_data[0];
    uint32_t rate = 0;
    {
      std::lock_guard lock(audio_.mutex);
      rate = sampleRate_;
    }
    SubmitAudio(data, frame->nb_samples, frame->ch_layout.nb_channels, format, 2, static_cast<int>(rate));
  };
  ThreadProcCommon(std::move(stop), audio_, preroll, prepare, deliver);
}

void zeAirplayInput::UpdateScaler(const AVFrame* frame) {
  if (scaler_ != nullptr && frame->width == scalerWidth_ && frame->height == scalerHeight_) return;
  bool replaced = false;
  const AVPixelFormat source = PlainTwin(static_cast<AVPixelFormat>(frame->format), &replaced);
  SwsContext* old = scaler_;
  scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, source, frame->width, frame->height,
                                 AV_PIX_FMT_RGBA, 0, nullptr, nullptr, nullptr);
  if (scaler_ != nullptr && scaler_ != old && replaced) {
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler_, &inverse, &sourceRange, &table, &destinationRange, &brightness, &contrast,
                                 &saturation) >= 0) {
      sws_setColorspaceDetails(scaler_, inverse, 1, table, destinationRange, brightness, contrast, saturation);
    }
  }
  scalerWidth_ = frame->width;
  scalerHeight_ = frame->height;
}
