#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "zeapi/base/zeMessage.h"
#include "zeapi/player/zeMediaPlayer.h"
#include "zeapi/public/zeRecordTypes.h"
#include "zeapi/public/zeSaturate.h"
#include "zeapi/record/zeMediaEncoderPrivate.h"

namespace {
bool IsZivRes(int32_t type) { return (type >= 0 && type <= 3) || type == 9 || type == 10; }
bool IsHap(int32_t type) { return type == 6 || type == 7 || type == 8 || type == 11; }
bool IsSoftware(int32_t type) { return type == kEncoderH264Software || type == kEncoderH265Software; }
bool IsHevc(int32_t type) { return type == kEncoderH265 || type == kEncoderH265Software; }
bool IsAvc(int32_t type) { return type == kEncoderH264 || type == kEncoderH264Software; }

const char* FormatName(int32_t kind) {
  switch (kind) {
    case kDestinationDash: return "dash";
    case kDestinationHls: return "hls";
    case kDestinationMov: return "mov";
    case kDestinationMp4: return "mp4";
    case kDestinationRtmp: return "flv";
    default: return nullptr;
  }
}

const char* AllocFailureText(int32_t kind) {
  switch (kind) {
    case kDestinationHls: return "hls output context alloc failed: ";
    case kDestinationMov: return "mov output context alloc failed: ";
    case kDestinationMp4: return "mp4 output context alloc failed: ";
    case kDestinationRtmp: return "flv output context alloc failed: ";
    default: return "dash output context alloc failed: ";
  }
}

// One NAL unit of an Annex B buffer: payload start and length.
struct NalUnit {
  const uint8_t* data;
  int32_t size;
};

std::vector<NalUnit> SplitAnnexB(const uint8_t* data, int32_t size, int32_t* startCodeLength) {
  std::vector<NalUnit> units;
  int32_t i = 0;
  *startCodeLength = 4;
  while (i + 3 <= size) {
    int32_t code = 0;
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) code = 3;
    else if (i + 4 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) code = 4;
    if (code == 0) {
      ++i;
      continue;
    }
    if (units.empty()) *startCodeLength = code;
    if (!units.empty()) units.back().size = static_cast<int32_t>(data + i - units.back().data);
    units.push_back({data + i + code, 0});
    i += code;
  }
  if (!units.empty()) units.back().size = static_cast<int32_t>(data + size - units.back().data);
  return units;
}

}  // namespace

std::string zeAvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof(text)) < 0) return "Unsuccessful message lookup";
  return text;
}

const resiHardcodedValueContainer& resiHardcodedValueForFPS(double frameRate) {
  static const resiHardcodedValueContainer kPresets[] = {
      {24.0, 48000, 64, 8.0 / 3.0}, {25.0, 48000, 80, 3.2}, {30.0, 48000, 96, 3.2},
      {50.0, 48000, 160, 3.2},      {60.0, 48000, 192, 3.2},
  };
  for (const auto& preset : kPresets) {
    if (preset.frameRate == frameRate) return preset;
  }
  char rate[64];
  std::snprintf(rate, sizeof(rate), "%f", frameRate);
  ZE_ASSERT(false, std::string("Unknown resi fps: ") + rate);
  return kPresets[0];
}

zeMediaEncoder::zeMediaEncoder(void* graphicsDevice)
    : props_(std::make_unique<zeOutputStreamProps>()),
      device_(graphicsDevice),
      destinations_(std::make_unique<Destination[]>(zeOutputStreamProps::kMaxDestinations)),
      audioBuffer_(std::make_unique<uint8_t[]>(768000)) {}

void zeMediaEncoder::ApplyPresets() {
  const int count = std::min(props_->destinationCount, zeOutputStreamProps::kMaxDestinations);
  for (int i = 0; i < count; ++i) {
    if (props_->destinations[i].kind == kDestinationDash) {
      const resiHardcodedValueContainer& preset = resiHardcodedValueForFPS(props_->frameRate);
      props_->gopSize = preset.gopSize;
      props_->segmentDuration = preset.segmentDuration;
      return;
    }
  }
}

int zeMediaEncoder::SetProps(const zeOutputStreamProps& props) {
  *props_ = props;
  ApplyPresets();
  return Init();
}

double zeMediaEncoder::ApplyProps(const zeOutputStreamProps& props) {
  *props_ = props;
  const int count = std::min(props_->destinationCount, zeOutputStreamProps::kMaxDestinations);
  for (int i = 0; i < count; ++i) {
    if (props_->destinations[i].kind == kDestinationDash) {
      ApplyPresets();
      return props_->segmentDuration;
    }
  }
  return 0.0;
}

int zeMediaEncoder::Validate(const zeOutputStreamProps& props) {
  *props_ = props;
  ApplyPresets();
  const int result = InitCodec();
  avcodec_free_context(&videoContext_);
  return result;
}

int zeMediaEncoder::EstimateBitrate(int32_t type, int32_t width, int32_t height) {
  props_->encoderType = static_cast<zeEncoderType>(type);
  // The float kinds keep their float product; the integer kinds are exact in double as long as they fit.
  const float area = static_cast<float>(width) * static_cast<float>(height);
  const double exactArea = static_cast<double>(width) * static_cast<double>(height);
  switch (type) {
    case 0: return zeSaturatedInt32(area * 0.125f);
    case 1: return zeSaturatedInt32(area / 3.8f);
    case 3: return zeSaturatedInt32(area / 1.77f);
    case 4: return zeSaturatedInt32(exactArea * 2);
    case 9: return zeSaturatedInt32(area / 1.7f);
    case 10: return zeSaturatedInt32(exactArea * 4);
    default: return type <= 14 ? zeSaturatedInt32(area / 2.2f) : 0;
  }
}

int zeMediaEncoder::InitCodec() {
  width_ = props_->width;
  height_ = props_->height;
  framePeriod_ = props_->frameRate > 0.0 ? 1.0 / props_->frameRate : 0.0;
  videoCodec_ = nullptr;
  avcodec_free_context(&videoContext_);
  av_frame_free(&videoFrame_);
  dataRate_ = EstimateBitrate(props_->encoderType, width_, height_);
  destinationCount_ = std::min(props_->destinationCount, zeOutputStreamProps::kMaxDestinations);
  const int32_t type = props_->encoderType;
  if (type >= 0 && type <= 3) return OpenEncoder("prores_aw");
  if (type == 9 || type == 10) return OpenEncoder("prores_ks");
  if (IsHap(type)) return OpenEncoder("hap");
  if (type == kEncoderH264) {
    int result = OpenEncoder("h264_nvenc");
    if (result != 0) result = OpenEncoder("h264_amf");
    if (result != 0) result = OpenEncoder("h264_qsv");
    return result;
  }
  if (type == kEncoderH265) {
    int result = OpenEncoder("hevc_nvenc");
    if (result != 0) result = OpenEncoder("hevc_amf");
    if (result != 0) result = OpenEncoder("hevc_qsv");
    return result;
  }
  // Without the hardware encoders the software ones are the only way to record H.264 or HEVC.
  if (type == kEncoderH264Software) return OpenEncoder("libx264");
  if (type == kEncoderH265Software) return OpenEncoder("libx265");
  return 0;
}

int zeMediaEncoder::OpenEncoder(const char* name) {
  const int32_t type = props_->encoderType;
  if (type >= kEncoderNotch) return -1;
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_HAP);
  if (!codec) return -1;
  videoCodec_ = codec;
  codecName_.store(codec->long_name ? codec->long_name : codec->name);
  avcodec_free_context(&videoContext_);
  videoContext_ = avcodec_alloc_context3(codec);
  if (!videoContext_) return AVERROR(ENOMEM);
  lendPlanes_ = false;
  AVCodecContext* c = videoContext_;
  AVDictionary* options = nullptr;
  c->codec_tag = 0;
  static const int kZivResProfiles[] = {0, 1, 2, 3, 2, 2, 2, 2, 2, 4, 5};
  if (IsZivRes(type)) {
    c->codec_id = AV_CODEC_ID_PRORES;
    c->pix_fmt = type >= 9 ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV422P10LE;
    c->profile = kZivResProfiles[type];
    if (type >= 9) av_dict_set(&options, "alpha_bits", "16", 0);
  } else if (IsAvc(type) || IsHevc(type)) {
    const bool hevc = IsHevc(type);
    const std::string n = name;
    c->profile = hevc ? FF_PROFILE_HEVC_MAIN : FF_PROFILE_H264_MAIN;
    if (!hevc) av_dict_set(&options, "sc_threshold", "0", 0);
    if (n.find("_amf") != std::string::npos) {
      av_dict_set(&options, "quality", "quality", 0);
      av_dict_set(&options, "rc", "vbr_peak", 0);
    } else if (n.find("_qsv") != std::string::npos) {
      av_dict_set(&options, "preset", "slow", 0);
    } else if (n.find("_nvenc") != std::string::npos) {
      av_dict_set(&options, "rc", "vbr", 0);
    } else if (n.find("_videotoolbox") != std::string::npos) {
      av_dict_set(&options, "realtime", "1", 0);
    }
    c->codec_id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (hevc) c->codec_tag = MKTAG('h', 'v', 'c', '1');
    lendPlanes_ = IsSoftware(type);
    if (IsSoftware(type)) {
      // Presentation order is decode order: the timing code and the own writer rely on it.
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "profile", "main", 0);
      c->max_b_frames = 0;
      if (hevc) {
        av_dict_set(&options, "x265-params", "bframes=0:open-gop=0:log-level=error", 0);
      } else {
        av_dict_set(&options, "x264-params", "open-gop=0", 0);
      }
    }
    // libx265 has no NV12: it gets three planes.
    c->pix_fmt = (type == kEncoderH265Software) ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
  } else if (IsHap(type)) {
    c->codec_id = AV_CODEC_ID_HAP;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->pix_fmt = AV_PIX_FMT_RGBA;
    const char* format = type == kEncoderHAP ? "hap" : (type == kEncoderHAPQ ? "hap_q" : "hap_alpha");
    av_dict_set(&options, "format", format, 0);
  }
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->width = c->coded_width = width_;
  c->height = c->coded_height = height_;
  c->gop_size = props_->gopSize;
  c->keyint_min = props_->gopSize;
  zeMessage(kMessageTypeWarning, "gop_size set to %i, suggested to be %i", c->gop_size, props_->gopSize);
  c->time_base = AVRational{1, 90000};
  c->framerate = AVRational{static_cast<int>(props_->frameRate * 1000.0), 1000};
  c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
  c->field_order = AV_FIELD_PROGRESSIVE;
  c->color_range = AVCOL_RANGE_MPEG;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->sample_aspect_ratio = AVRational{1, 1};
  c->bits_per_coded_sample = 0;
  c->bits_per_raw_sample = 8;
  c->bit_rate = props_->videoBitrate;
  c->rc_buffer_size = props_->bufferSize;
  c->rc_min_rate = props_->minRate;
  c->rc_max_rate = props_->maxRate;
  int result = 0;
  // A codec's worker threads take the priority of the thread that opens it. Opened at the encoder
  // thread's priority, whoever calls, they never outrank the encoder thread that feeds them (nor the
  // render thread), and a reopen between frames gives the same as the first opening.
  std::thread opener([&] {
    zeThread::SetCurrentThreadPriority(kEncoderThreadPriority);
    std::lock_guard<zeCriticalSection> hold(zeMediaPlayer::CodecOpenLock());
    result = avcodec_open2(c, codec, &options);
  });
  opener.join();
  av_dict_free(&options);
  if (result < 0) {
    avcodec_free_context(&videoContext_);
    return result;
  }
  return 0;
}

int zeMediaEncoder::OpenAudioCodec() {
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac) return -2;
  avcodec_free_context(&audioContext_);
  audioContext_ = avcodec_alloc_context3(aac);
  if (!audioContext_) return -3;
  audioContext_->bit_rate = props_->audioBitrate;
  audioContext_->sample_rate = 48000;
  audioContext_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&audioContext_->ch_layout, 2);
  audioContext_->time_base = AVRational{1, 48000};
  audioContext_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result;
  {
    std::lock_guard<zeCriticalSection> hold(zeMediaPlayer::CodecOpenLock());
    result = avcodec_open2(audioContext_, aac, nullptr);
  }
  return result < 0 ? -4 : 0;
}

int zeMediaEncoder::InitAudio() {
  const int result = OpenAudioCodec();
  if (result != 0) return result;
  resampler_ = swr_alloc();
  av_opt_set_chlayout(resampler_, "ichl", &audioContext_->ch_layout, 0);
  av_opt_set_chlayout(resampler_, "ochl", &audioContext_->ch_layout, 0);
  av_opt_set_int(resampler_, "in_sample_rate", 48000, 0);
  av_opt_set_int(resampler_, "out_sample_rate", audioContext_->sample_rate, 0);
  av_opt_set_sample_fmt(resampler_, "in_sample_fmt", AV_SAMPLE_FMT_S16, 0);
  av_opt_set_sample_fmt(resampler_, "out_sample_fmt", audioContext_->sample_fmt, 0);
  if (swr_init(resampler_) < 0) return -4;
  audioFrame_ = av_frame_alloc();
  audioFrame_->nb_samples = audioContext_->frame_size;
  audioFrame_->format = audioContext_->sample_fmt;
  av_channel_layout_copy(&audioFrame_->ch_layout, &audioContext_->ch_layout);
  audioFrame_->sample_rate = audioContext_->sample_rate;
  if (av_frame_get_buffer(audioFrame_, 0) < 0) return -4;
  audioPacket_ = av_packet_alloc();
  videoPacket_ = av_packet_alloc();
  return 0;
}

int zeMediaEncoder::Init() {
  int result = InitCodec();
  if (result != 0) return result;
  dataRate_ = EstimateBitrate(props_->encoderType, width_, height_);
  destinationCount_ = std::min(props_->destinationCount, zeOutputStreamProps::kMaxDestinations);
  if (videoContext_) {
    videoFrame_ = av_frame_alloc();
    videoFrame_->format = videoContext_->pix_fmt;
    videoFrame_->width = width_;
    videoFrame_->height = height_;
    if (av_frame_get_buffer(videoFrame_, 32) < 0) return AVERROR(ENOMEM);
    mappedFrame_ = av_frame_alloc();
  }
  result = InitAudio();
  if (result != 0) return result;
  for (int i = 0; i < destinationCount_; ++i) InitDestination(i);
  zeMessage(kMessageTypeInfo, "[Encoder] Using %s for encoding", codecName_.load());
  thread_ = std::make_unique<zeThread>(kEncoderThreadPriority, this, [this](void*) { ThreadProc(); },
                                       "mediaEncoder");
  audioThread_ = std::make_unique<zeThread>(kEncoderThreadPriority, this, [this](void*) { AudioThreadProc(); },
                                            "mediaEncoderAAC");
  return 0;
}

void zeMediaEncoder::InitDestination(int i) {
  Destination& d = destinations_[i];
  const zeOutputDestination& source = props_->destinations[i];
  d.kind = source.kind;
  d.segmentSeconds = 2;
  if (d.kind == kDestinationOwnDash || d.kind == kDestinationOwnDashAlt) {
    // The destination's URL is the writer's base path; set-up names no other.
    d.path = source.url;
    d.writer = std::make_unique<zeDASHWriter>();
    d.writer->SetCodecKind(props_->encoderType);
    d.writer->SetSegmentLength(2);
    if (d.writer->Open(d.path.c_str(), width_, height_, static_cast<double>(static_cast<float>(props_->frameRate)),
                       props_->writerFlag, 2.0, 0, 2, dataRate_) != 0) {
      d.writer.reset();
      return;
    }
    SetWriterParameterSets(i);
    return;
  }
  const char* format = FormatName(d.kind);
  if (!format) return;
  if (d.kind == kDestinationHls || d.kind == kDestinationRtmp) {
    d.path = std::string(source.url) + "/" + source.name;
    if (d.kind == kDestinationHls) d.path += ".m3u8";
  } else {
    d.path = source.url;
  }
  auto fail = [&](const std::string& what, int code) {
    zeMessage(kMessageTypeError, "%s%s", what.c_str(), zeAvError(code).c_str());
    zeMessage(kMessageTypeError, "[Encoder] Error allocating output context: %i", code);
    if (d.context) {
      CloseOutput(d);
      avformat_free_context(d.context);
    }
    d.context = nullptr;
    d.status = 0;
  };
  int result = avformat_alloc_output_context2(&d.context, nullptr, format, d.path.c_str());
  if (result < 0 || !d.context) {
    ZE_ASSERT(false, std::string(AllocFailureText(d.kind)) + zeAvError(result));
    zeMessage(kMessageTypeError, "[Encoder] Error allocating output context: %i", result);
    d.context = nullptr;
    return;
  }
  if (d.kind == kDestinationDash) {
    result = av_opt_set_double(d.context->priv_data, "seg_duration", props_->segmentDuration * 1000000.0, 0);
    if (result < 0) ZE_ASSERT(false, std::string("av_opt_set_double error") + zeAvError(result));
  }
  if (d.kind == kDestinationHls || d.kind == kDestinationRtmp) {
    CreateSender(i);
    if (d.kind == kDestinationHls) d.context->flags &= ~AVFMT_FLAG_GENPTS;
  }
  d.videoStream = avformat_new_stream(d.context, nullptr);
  d.audioStream = avformat_new_stream(d.context, nullptr);
  d.videoStream->r_frame_rate = AVRational{static_cast<int>(props_->frameRate * 1000.0), 1000};
  d.videoStream->avg_frame_rate = d.videoStream->r_frame_rate;
  d.videoStream->time_base = AVRational{1, 90000};
  d.audioStream->time_base = AVRational{1, 1000000};
  if ((result = avcodec_parameters_from_context(d.audioStream->codecpar, audioContext_)) < 0) {
    zeMessage(kMessageTypeError, "[Encoder] Error setting audio parameters from context: %s", zeAvError(result).c_str());
  }
  AVCodecParameters* v = d.videoStream->codecpar;
  if (videoContext_) {
    if ((result = avcodec_parameters_from_context(v, videoContext_)) < 0) {
      zeMessage(kMessageTypeError, "[Encoder] Error setting video parameters from context: %s",
                zeAvError(result).c_str());
    }
    v->color_trc = AVCOL_TRC_BT709;
    v->color_space = AVCOL_SPC_BT709;
    v->chroma_location = AVCHROMA_LOC_LEFT;
  } else {
    static const int kProfiles[] = {0, 1, 2, 3, 2, 2, 2, 2, 2, 4, 5};
    static const char* const kTags[] = {"apco", "apcs", "apcn", "apch", "apcn", "apcn",
                                        "apcn", "apcn", "apcn", "ap4h", "ap4x"};
    const int32_t type = props_->encoderType;
    const bool known = type >= 0 && type <= 10;
    const char* tag = known ? kTags[type] : "apcn";
    v->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codec_id = AV_CODEC_ID_PRORES;
    v->field_order = AV_FIELD_PROGRESSIVE;
    v->color_range = AVCOL_RANGE_JPEG;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->color_space = AVCOL_SPC_BT709;
    v->chroma_location = AVCHROMA_LOC_CENTER;
    v->width = width_;
    v->height = height_;
    v->sample_aspect_ratio = AVRational{1, 1};
    v->bit_rate = 5000000;
    v->bits_per_coded_sample = 32;
    v->bits_per_raw_sample = 32;
    v->profile = known ? kProfiles[type] : 2;
    v->format = (type == 9 || type == 10) ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV422P10LE;
    v->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
    v->level = 0;
  }
  av_dump_format(d.context, i, d.path.c_str(), 1);
  if ((result = OpenOutput(d)) < 0) {
    fail("[Encoder] Error opening output stream: ", result);
    return;
  }
  AVDictionary* muxing = nullptr;
  if (d.kind == kDestinationMov || d.kind == kDestinationMp4) {
    // In fragments while it records: a file whose volume fills up, or whose process dies, stays
    // readable up to its last whole fragment, where a single index written at its end would never
    // be. A clean stop gives it the plain index (WriteTrailer).
    zeSetRecordFileOptions(&muxing);
    // Each fragment reaches the file when it is made, not when the output buffer fills.
    d.context->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  }
  result = avformat_write_header(d.context, &muxing);
  av_dict_free(&muxing);
  if (result < 0) {
    fail("[Encoder] Error writing header: ", result);
    return;
  }
  d.status = 1;
}

int zeMediaEncoder::OpenOutput(Destination& d) {
  if (d.context->oformat->flags & AVFMT_NOFILE) return 0;
  if (d.kind == kDestinationMov || d.kind == kDestinationMp4) {
    d.file = std::make_unique<zeRecordFile>();
    const int opened = d.file->Open(d.path);
    if (opened < 0) {
      d.file.reset();
      return opened;
    }
    d.context->pb = d.file->Context();
    return 0;
  }
  AVDictionary* options = nullptr;
  if (d.kind == kDestinationRtmp) {
    av_dict_set(&options, "rtmp_live", "live", 0);
    av_dict_set(&options, "rtmp_buffer_size", "327680", 0);
  }
  const int result = avio_open2(&d.context->pb, d.path.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
  av_dict_free(&options);
  return result;
}

void zeMediaEncoder::SetWriterParameterSets(int index) {
  Destination& d = destinations_[index];
  if (!d.writer || d.writer->HasPictureParameterSet() || !videoContext_) return;
  if (videoContext_->extradata && videoContext_->extradata_size > 0) {
    int32_t startCode = 4;
    const auto units = SplitAnnexB(videoContext_->extradata, videoContext_->extradata_size, &startCode);
    d.writer->SetStartCodeLength(startCode);
    // Picked by NAL type: an encoder may put more than the two sets into its header.
    for (const NalUnit& unit : units) {
      if (unit.size <= 0) continue;
      const int type = unit.data[0] & 0x1F;
      if (type == 7) d.writer->SetSequenceParameterSet(unit.data, unit.size);
      if (type == 8) d.writer->SetPictureParameterSet(unit.data, unit.size);
    }
  }
  d.writer->WriteInitSegment();
}

void zeMediaEncoder::GetFrameLayout(zeEncoderFrameLayout* layout) {
  const int32_t type = props_->encoderType;
  if (type > 13 || !layout) return;
  if (videoFrame_) {
    const int* line = videoFrame_->linesize;
    auto set = [&](int kind, int planes, std::initializer_list<int> rows) {
      layout->kind = kind;
      layout->planeCount = planes;
      int p = 0;
      for (int r : rows) {
        layout->pitch[p] = line[p];
        layout->rows[p] = r;
        ++p;
      }
    };
    if (type >= 0 && type <= 3) {
      set(7, 3, {height_, height_, height_});
    } else if (IsAvc(type) || IsHevc(type)) {
      if (videoFrame_->format == AV_PIX_FMT_NV12) set(9, 2, {height_, height_ / 2});
      else set(4, 3, {height_, height_ / 2, height_ / 2});
    } else if (IsHap(type)) {
      set(1, 1, {height_});
      layout->pitch[0] = line[0] / 4;
    } else if (type == 9 || type == 10) {
      set(8, 4, {height_, height_, height_, height_});
    }
  } else if (type >= 0 && type <= 3) {
    *layout = zeEncoderFrameLayout{2, 1, {width_ / 2}, {height_}};
  } else if (type == 9 || type == 10) {
    *layout = zeEncoderFrameLayout{10, 1, {width_}, {height_}};
  }
  layout_ = *layout;
}

int32_t zeMediaEncoder::GetGopSize() const { return props_->gopSize; }
double zeMediaEncoder::GetFrameRate() const { return props_->frameRate; }
double zeMediaEncoder::GetSegmentDuration() const { return props_->segmentDuration; }
zeDASHWriter* zeMediaEncoder::Writer(int index) const {
  return index >= 0 && index < zeOutputStreamProps::kMaxDestinations ? destinations_[index].writer.get() : nullptr;
}
