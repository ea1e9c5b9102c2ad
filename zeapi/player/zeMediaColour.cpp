// A picture's colour as its file declares it (matrix, range, primaries), for every path that turns
// decoded YUV into RGB: the scaler of the player's RGBA path, thumbnails and stills, and the input
// shader of the player's fast path. The decoder that keeps a VP8 or VP9 stream's alpha.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

// Standard definition: PAL's 576 lines at most, and no wider than anamorphic PAL's 1024 columns.
constexpr int kLargestSDWidth = 1024;
constexpr int kLargestSDHeight = 576;

bool HasChroma(int format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && !(descriptor->flags & AV_PIX_FMT_FLAG_PAL) &&
         descriptor->nb_components >= 3;
}

// The matrices the conversions know; anything else (unspecified, reserved) names none.
bool NamedMatrix(AVColorSpace matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return true;
    default:
      return false;
  }
}

bool NamedPrimaries(AVColorPrimaries primaries) {
  return primaries != AVCOL_PRI_RESERVED0 && primaries != AVCOL_PRI_UNSPECIFIED &&
         primaries != AVCOL_PRI_RESERVED && primaries < AVCOL_PRI_NB;
}

bool IsJpegFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

float Rec709ToLinear(float c) { return c < 0.081f ? c / 4.5f : std::pow((c + 0.099f) / 1.099f, 1.0f / 0.45f); }
float LinearToRec709(float c) { return c < 0.018f ? c * 4.5f : 1.099f * std::pow(c, 0.45f) - 0.099f; }
float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float LinearToSrgb(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

// The steps of one primaries conversion into BT.709's: the curve off, the 3x3 matrix in linear
// light, the same curve on again, so that a neutral (whose rows sum to one) keeps its level. In
// integers: linear light in 16 bits, the matrix in steps of 1/4096, the curve back from 4096 steps.
constexpr int kMatrixShift = 12;
struct PrimariesTable {
  std::array<int32_t, 256> linear{};
  std::array<uint8_t, 4096> coded{};
  int32_t m[9] = {};
};

PrimariesTable MakeTable(float (*toLinear)(float), float (*fromLinear)(float), const float (&m)[9]) {
  PrimariesTable table;
  for (int i = 0; i < 256; ++i) table.linear[i] = static_cast<int32_t>(std::lround(toLinear(i / 255.0f) * 65535.0f));
  for (int i = 0; i < 4096; ++i)
    table.coded[i] = static_cast<uint8_t>(std::lround(std::clamp(fromLinear(i / 4095.0f), 0.0f, 1.0f) * 255.0f));
  for (int i = 0; i < 9; ++i) table.m[i] = static_cast<int32_t>(std::lround(m[i] * (1 << kMatrixShift)));
  return table;
}

// The same matrices as the input shader's.
const PrimariesTable* TableFor(AVColorPrimaries primaries) {
  static const float kBT2020[9] = {1.660491f, -0.587641f, -0.072850f, -0.124550f, 1.132900f,
                                   -0.008349f, -0.018151f, -0.100579f, 1.118730f};
  static const float kP3[9] = {1.224940f, -0.224940f, 0.0f, -0.042057f, 1.042057f, 0.0f,
                               -0.019638f, -0.078636f, 1.098274f};
  static const PrimariesTable bt2020 = MakeTable(Rec709ToLinear, LinearToRec709, kBT2020);
  static const PrimariesTable p3 = MakeTable(SrgbToLinear, LinearToSrgb, kP3);
  switch (primaries) {
    case AVCOL_PRI_BT2020:
      return &bt2020;
    case AVCOL_PRI_SMPTE431:
    case AVCOL_PRI_SMPTE432:
      return &p3;
    default:
      return nullptr;
  }
}

}  // namespace

namespace ze::media {

AVColorSpace PictureMatrix(const AVFrame* frame, const AVCodecParameters* stream) {
  if (NamedMatrix(frame->colorspace)) return frame->colorspace;
  // A decoder may write its pictures' own "unspecified" over what the container declares (ProRes
  // frame headers do): the container's reading stands then.
  if (stream && NamedMatrix(stream->color_space)) return stream->color_space;
  // Untagged: standard definition was BT.601's, everything larger is BT.709's.
  return frame->width <= kLargestSDWidth && frame->height <= kLargestSDHeight ? AVCOL_SPC_SMPTE170M
                                                                              : AVCOL_SPC_BT709;
}

bool PictureFullRange(const AVFrame* frame, const AVCodecParameters* stream) {
  const AVColorRange range =
      frame->color_range != AVCOL_RANGE_UNSPECIFIED || !stream ? frame->color_range : stream->color_range;
  return range == AVCOL_RANGE_JPEG || IsJpegFormat(frame->format);
}

AVColorPrimaries PicturePrimaries(const AVFrame* frame, const AVCodecParameters* stream) {
  if (NamedPrimaries(frame->color_primaries) || !stream) return frame->color_primaries;
  return stream->color_primaries;
}

zeYuvMatrix ShaderMatrix(const AVFrame* frame, const AVCodecParameters* stream) {
  switch (PictureMatrix(frame, stream)) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
      return zeYuvMatrixBT601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return zeYuvMatrixBT2020;
    default:
      return zeYuvMatrixBT709;
  }
}

void SetScalerColour(SwsContext* scaler, const AVFrame* frame, const AVCodecParameters* stream) {
  // RGB, palette and grey pictures have no matrix; the scaler's own range for them stands.
  if (!scaler || !HasChroma(frame->format)) return;
  int table = SWS_CS_ITU709;
  switch (PictureMatrix(frame, stream)) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      table = SWS_CS_ITU601;
      break;
    case AVCOL_SPC_FCC:
      table = SWS_CS_FCC;
      break;
    case AVCOL_SPC_SMPTE240M:
      table = SWS_CS_SMPTE240M;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      table = SWS_CS_BT2020;
      break;
    default:
      break;
  }
  // Into full-range RGB: the destination's table is not used for RGB.
  sws_setColorspaceDetails(scaler, sws_getCoefficients(table), PictureFullRange(frame, stream) ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
}

bool ConvertPrimariesToBT709(uint8_t* pixels, int width, int height, int pitch, AVColorPrimaries primaries) {
  const PrimariesTable* table = TableFor(primaries);
  if (!table || !pixels) return false;
  const int32_t* m = table->m;
  const auto code = [table](int32_t sum) {
    // 16-bit linear light (rounded, kept inside the range) to the curve's 4096 steps.
    const int32_t l = std::clamp((sum + (1 << (kMatrixShift - 1))) >> kMatrixShift, 0, 65535);
    return table->coded[static_cast<size_t>(l >> 4)];
  };
  for (int y = 0; y < height; ++y) {
    uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x, p += 4) {
      const int32_t r = table->linear[p[0]], g = table->linear[p[1]], b = table->linear[p[2]];
      p[0] = code(m[0] * r + m[1] * g + m[2] * b);
      p[1] = code(m[3] * r + m[4] * g + m[5] * b);
      p[2] = code(m[6] * r + m[7] * g + m[8] * b);
    }
  }
  return true;
}

int FindStreamInfo(AVFormatContext* format) {
  // Reading the stream information decodes pictures and copies the decoder's colour into the stream
  // parameters: a decoder that tags its pictures "unspecified" would leave no trace of what the
  // container declared (a QuickTime "colr" atom). Where the decoder names nothing, the container's
  // reading is kept.
  struct Declared {
    AVColorSpace matrix;
    AVColorRange range;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
  };
  std::vector<Declared> declared;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* p = format->streams[i]->codecpar;
    declared.push_back({p->color_space, p->color_range, p->color_primaries, p->color_trc});
  }
  const int result = avformat_find_stream_info(format, nullptr);
  for (size_t i = 0; i < declared.size() && i < format->nb_streams; ++i) {
    AVCodecParameters* p = format->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (!NamedMatrix(p->color_space)) p->color_space = declared[i].matrix;
    if (p->color_range == AVCOL_RANGE_UNSPECIFIED) p->color_range = declared[i].range;
    if (!NamedPrimaries(p->color_primaries)) p->color_primaries = declared[i].primaries;
    if (p->color_trc == AVCOL_TRC_UNSPECIFIED) p->color_trc = declared[i].transfer;
  }
  return result;
}

bool StreamCarriesAlpha(const AVStream* stream) {
  if (!stream) return false;
  const AVCodecID codec = stream->codecpar->codec_id;
  if (codec != AV_CODEC_ID_VP8 && codec != AV_CODEC_ID_VP9) return false;
  const AVDictionaryEntry* mode = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
  return mode && std::strcmp(mode->value, "1") == 0;
}

bool StartsAlphaPicture(const AVPacket* packet) {
  size_t size = 0;
  const uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, &size);
  // The block addition's id (8 bytes, big-endian; 1 is the alpha), then a VP8 frame, whose tag's
  // lowest bit is 0 on a key frame.
  if (!data || size < 9) return false;
  uint64_t id = 0;
  for (int i = 0; i < 8; ++i) id = id << 8 | data[i];
  return id == 1 && (data[8] & 1) == 0;
}

const AVCodec* DecoderFor(const AVStream* stream) {
  // FFmpeg's own VP8 and VP9 decoders pass over the alpha the WebM block additions carry; libvpx's keep it.
  if (StreamCarriesAlpha(stream)) {
    const bool vp8 = stream->codecpar->codec_id == AV_CODEC_ID_VP8;
    if (const AVCodec* libvpx = avcodec_find_decoder_by_name(vp8 ? "libvpx" : "libvpx-vp9")) return libvpx;
  }
  return avcodec_find_decoder(stream->codecpar->codec_id);
}

}  // namespace ze::media
