// Colour as the files declare it, on every path that converts: thumbnails (zeSnappy, the scaler) and
// the player (zeapi-cli play: the input shader for decoders that write into the player's buffers,
// the scaler for libdav1d and stills), against ffmpeg's own conversion told the file's matrix and
// range. Fixtures are flat colour bars written here by ffmpeg into the test's scratch folder. A VP8
// or VP9 WebM with alpha keeps it on both paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PlayerFixture.h"
#include "support/ScratchDir.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeSnappy.h"

namespace {

using playertest::PlayerTest;
using tavtest::RunCommand;

// The untagged matrix by size: standard definition's limit and both neighbours of it on each side.
TEST(PictureColour, MatrixAndRangeFromTheTagsOrTheSize) {
  struct Case {
    AVColorSpace tag;
    int width, height;
    AVColorRange range;
    AVPixelFormat format;
    AVColorSpace matrix;
    zeYuvMatrix shader;
    bool full;
  } cases[] = {
      {AVCOL_SPC_UNSPECIFIED, 1024, 576, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M,
       zeYuvMatrixBT601, false},
      {AVCOL_SPC_UNSPECIFIED, 1022, 574, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M,
       zeYuvMatrixBT601, false},
      {AVCOL_SPC_UNSPECIFIED, 1026, 576, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, zeYuvMatrixBT709,
       false},
      {AVCOL_SPC_UNSPECIFIED, 1024, 578, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, zeYuvMatrixBT709,
       false},
      {AVCOL_SPC_RESERVED, 720, 576, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV422P, AVCOL_SPC_SMPTE170M,
       zeYuvMatrixBT601, false},
      {AVCOL_SPC_BT709, 64, 64, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, zeYuvMatrixBT709, true},
      {AVCOL_SPC_BT470BG, 1920, 1080, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, zeYuvMatrixBT601,
       false},
      {AVCOL_SPC_BT2020_NCL, 3840, 2160, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL,
       zeYuvMatrixBT2020, false},
      // A JPEG format is full range whatever the tag says.
      {AVCOL_SPC_BT470BG, 640, 480, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT470BG,
       zeYuvMatrixBT601, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    AVFrame* frame = av_frame_alloc();
    frame->colorspace = c.tag;
    frame->width = c.width;
    frame->height = c.height;
    frame->color_range = c.range;
    frame->format = c.format;
    EXPECT_EQ(ze::media::PictureMatrix(frame, nullptr), c.matrix);
    EXPECT_EQ(ze::media::ShaderMatrix(frame, nullptr), c.shader);
    EXPECT_EQ(ze::media::PictureFullRange(frame, nullptr), c.full);
    av_frame_free(&frame);
  }
}

// Where the picture names no colour, its stream's (the container's) named one stands, before the
// untagged rule by size; a picture's own tags come first.
TEST(PictureColour, TheStreamsWhereThePictureNamesNone) {
  struct Case {
    AVColorSpace tag, streamTag;
    AVColorRange range, streamRange;
    AVColorPrimaries primaries, streamPrimaries;
    int width, height;
    AVColorSpace matrix;
    bool full;
    AVColorPrimaries shownPrimaries;
  } cases[] = {
      {AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_RANGE_MPEG, AVCOL_PRI_UNSPECIFIED,
       AVCOL_PRI_BT709, 720, 576, AVCOL_SPC_BT709, false, AVCOL_PRI_BT709},
      {AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
       AVCOL_PRI_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, 720, 576, AVCOL_SPC_SMPTE170M, false, AVCOL_PRI_UNSPECIFIED},
      {AVCOL_SPC_RESERVED, AVCOL_SPC_BT470BG, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_JPEG, AVCOL_PRI_RESERVED,
       AVCOL_PRI_BT2020, 1920, 1080, AVCOL_SPC_BT470BG, true, AVCOL_PRI_BT2020},
      {AVCOL_SPC_BT470BG, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_PRI_BT2020,
       720, 576, AVCOL_SPC_BT470BG, false, AVCOL_PRI_BT709},
      {AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_RESERVED, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
       AVCOL_PRI_UNSPECIFIED, AVCOL_PRI_RESERVED, 1280, 720, AVCOL_SPC_BT709, false, AVCOL_PRI_RESERVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + "/" + std::to_string(c.streamTag) + " " + std::to_string(c.width));
    AVFrame* frame = av_frame_alloc();
    AVCodecParameters* stream = avcodec_parameters_alloc();
    frame->format = AV_PIX_FMT_YUV422P10LE;
    frame->width = c.width, frame->height = c.height;
    frame->colorspace = c.tag, frame->color_range = c.range, frame->color_primaries = c.primaries;
    stream->color_space = c.streamTag, stream->color_range = c.streamRange;
    stream->color_primaries = c.streamPrimaries;
    EXPECT_EQ(ze::media::PictureMatrix(frame, stream), c.matrix);
    EXPECT_EQ(ze::media::PictureFullRange(frame, stream), c.full);
    EXPECT_EQ(ze::media::PicturePrimaries(frame, stream), c.shownPrimaries);
    avcodec_parameters_free(&stream);
    av_frame_free(&frame);
  }
}

// Four vertical bars of coded YUV values (the last a neutral grey), the same whatever the range;
// `alpha` is the alpha plane's expression for a format that has one.
std::string Bars(const std::string& size, const std::string& format, const std::string& alpha = "") {
  auto bar = [](int a, int b, int c, int d) {
    return "if(lt(X*4,W)," + std::to_string(a) + ",if(lt(X*2,W)," + std::to_string(b) + ",if(lt(X*4,3*W)," +
           std::to_string(c) + "," + std::to_string(d) + ")))";
  };
  return "nullsrc=s=" + size + ":r=5,format=" + format + ",geq=lum='" + bar(170, 90, 60, 127) + "':cb='" +
         bar(60, 190, 140, 128) + "':cr='" + bar(160, 100, 190, 128) + "'" +
         (alpha.empty() ? "" : ":a='" + alpha + "'");
}

struct ColourCase {
  const char* name;
  const char* size;
  const char* encode;  // codec, pixel format and container options
  const char* extension;
  const char* tags;
  const char* matrix;  // what ffmpeg's scaler is told
  const char* range;
  bool bt2020Primaries;
  int frames;
  // The container alone names the colour; the decoder's pictures say "unspecified" (ffprobe checks
  // both readings of the file first).
  bool containerOnly = false;
};

const ColourCase kColourCases[] = {
    {"h264_untagged_sd", "64x64", "-c:v libx264 -pix_fmt yuv420p", "mp4", "", "bt601", "tv", false, 3},
    {"h264_untagged_hd", "1280x720", "-c:v libx264 -pix_fmt yuv420p", "mp4", "", "bt709", "tv", false, 3},
    {"h264_bt601_tv", "64x64", "-c:v libx264 -pix_fmt yuv420p", "mp4", "-colorspace smpte170m -color_range tv",
     "bt601", "tv", false, 3},
    {"h264_bt601_pc", "64x64", "-c:v libx264 -pix_fmt yuv420p", "mp4", "-colorspace bt470bg -color_range pc",
     "bt601", "pc", false, 3},
    {"h264_bt709_tv", "64x64", "-c:v libx264 -pix_fmt yuv420p", "mp4", "-colorspace bt709 -color_range tv", "bt709",
     "tv", false, 3},
    {"h264_bt709_pc", "64x64", "-c:v libx264 -pix_fmt yuv420p", "mp4", "-colorspace bt709 -color_range pc", "bt709",
     "pc", false, 3},
    {"hevc_bt709_tv", "64x64", "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p", "mp4",
     "-colorspace bt709 -color_range tv", "bt709", "tv", false, 3},
    {"vp9_bt709_tv", "64x64", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p", "webm",
     "-colorspace bt709 -color_range tv", "bt709", "tv", false, 3},
    // prores_ks writes the pictures' own (untagged) colour into each frame header: a bitstream
    // filter puts the tags there.
    {"prores_bt709_tv", "64x64", "-c:v prores_ks -pix_fmt yuv422p10le", "mov",
     "-color_range tv -bsf:v prores_metadata=color_primaries=bt709:color_trc=bt709:colorspace=bt709", "bt709",
     "tv", false, 3},
    // libdav1d keeps its own buffers: the player converts its pictures with the scaler.
    {"av1_bt709_tv", "64x64", "-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p", "mkv",
     "-colorspace bt709 -color_range tv", "bt709", "tv", false, 3},
    {"h264_bt2020_tv", "64x64", "-c:v libx264 -pix_fmt yuv420p", "mp4", "-colorspace bt2020nc -color_range tv",
     "bt2020", "tv", false, 3},
    {"h264_bt2020_pc", "64x64", "-c:v libx264 -pix_fmt yuv420p", "mp4", "-colorspace bt2020nc -color_range pc",
     "bt2020", "pc", false, 3},
    {"h264_bt2020_primaries", "64x64", "-c:v libx264 -pix_fmt yuv420p", "mp4",
     "-colorspace bt2020nc -color_primaries bt2020 -color_trc bt2020-10 -color_range tv", "bt2020", "tv", true, 3},
    {"av1_bt2020_primaries", "64x64", "-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p", "mkv",
     "-colorspace bt2020nc -color_primaries bt2020 -color_trc bt2020-10 -color_range tv", "bt2020", "tv", true, 3},
    // One picture: the stills' way on both paths (the player's scaler, the thumbnail's kept frame).
    {"still_bt709_tv", "64x64", "-c:v ffv1 -pix_fmt yuv420p", "mkv", "-colorspace bt709 -color_range tv", "bt709",
     "tv", false, 1},
    // A QuickTime "colr" atom names BT.709 (the demuxer reads it), while prores_ks writes each frame
    // header untagged: the frames say nothing, the container does.
    {"prores4444_colr_bt709", "720x576", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le", "mov",
     "-movflags +write_colr -color_primaries bt709 -color_trc bt709 -colorspace bt709", "bt709", "tv", false, 3,
     true},
    {"still_bt2020_pc", "64x64", "-c:v ffv1 -pix_fmt yuv444p", "mkv", "-colorspace bt2020nc -color_range pc",
     "bt2020", "pc", false, 1},
};

// Writes the case's bars with ffmpeg; "" when it fails.
std::string MakeBars(const tavtest::ScratchDir& scratch, const ColourCase& c) {
  const std::string file = (scratch / (std::string(c.name) + "." + c.extension)).string();
  const std::string frames = std::to_string(c.frames);
  const int result = RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i \"" + Bars(c.size, "yuv444p") +
                                "\" -frames:v " + frames + " " + c.encode + " " + c.tags + " '" + file + "'")
                         .exit_code;
  if (result != 0) return "";
  if (c.containerOnly) {
    // The demuxer's own reading (without decoding) against the decoder's pictures.
    const std::string entries = "color_space,color_primaries,color_transfer";
    EXPECT_EQ(RunCommand("ffprobe -v error -nofind_stream_info -select_streams v -show_entries stream=" + entries +
                         " -of csv=p=0 '" + file + "'")
                  .output,
              std::string(c.matrix) + "," + c.matrix + "," + c.matrix + "\n");
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams v -read_intervals %+#1 -show_entries frame=" + entries +
                         " -of csv=p=0 '" + file + "'")
                  .output,
              "unknown,unknown,unknown\n");
  }
  return file;
}

// ffmpeg's conversion of the first picture to straight RGBA bytes, told the matrix and range (and,
// for BT.2020 primaries, turned into BT.709's on the same camera curve first).
std::string Reference(const std::string& file, const ColourCase& c, const std::string& decoder = "",
                      const std::string& after = "") {
  std::string filters;
  if (c.bt2020Primaries)
    filters = "colorspace=iall=bt2020:irange=" + std::string(c.range) +
              ":all=bt709:range=tv:fast=0:format=yuv444p12,scale=in_color_matrix=bt709:in_range=tv";
  else
    filters = std::string("scale=in_color_matrix=") + c.matrix + ":in_range=" + c.range;
  filters += ":flags=accurate_rnd+full_chroma_int,format=rgba" + after;
  return RunCommand("ffmpeg -v error -nostdin " + decoder + " -i '" + file + "' -frames:v 1 -vf '" + filters +
                    "' -f rawvideo -pix_fmt rgba -")
      .output;
}

// The largest difference of the colour channels (and alpha when asked) inside each bar, a
// sixteenth of the width away from its edges.
int WorstInBars(const std::string& ours, const std::string& theirs, int width, int height, bool alpha = false) {
  if (ours.size() != theirs.size() || ours.size() != static_cast<size_t>(width) * height * 4) return 1000;
  int worst = 0;
  for (int y = 0; y < height; ++y)
    for (int bar = 0; bar < 4; ++bar)
      for (int x = bar * width / 4 + width / 16; x < (bar + 1) * width / 4 - width / 16; ++x)
        for (int k = 0; k < (alpha ? 4 : 3); ++k) {
          const size_t i = (static_cast<size_t>(y) * width + x) * 4 + k;
          worst = std::max(worst, std::abs(static_cast<uint8_t>(ours[i]) - static_cast<uint8_t>(theirs[i])));
        }
  return worst;
}

// Within rounding of ffmpeg's accurate conversion (the scaler's fast one of 10-bit pictures, the
// primaries' conversion of 8-bit values, the shader's filtered chroma): the wrong matrix is ten
// levels and more away on these bars.
constexpr int kTolerance = 4;

int Width(const ColourCase& c) { return std::atoi(c.size); }
int Height(const ColourCase& c) { return std::atoi(std::strchr(c.size, 'x') + 1); }

class Colour : public PlayerTest, public ::testing::WithParamInterface<ColourCase> {
 protected:
  // A snapshot in the thumbnail renderer's order, straight colour, at the picture's size.
  std::string Thumbnail(const std::string& file, int width, int height, bool* alpha = nullptr) {
    zeSnappy snappy(device.get());
    if (!snappy.Open(file)) return "";
    if (alpha) *alpha = snappy.HasAlpha();
    zeTexObj::SnapshotConfiguration config;
    config.width = width, config.height = height;
    config.time = 0.0;
    config.divideAlpha = true;
    snappy.TriggerIn(0);
    snappy.PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
    snappy.RenderSetup(0.0, 0);
    snappy.PreRender(0.0, 0);
    const auto* pixels = static_cast<const char*>(snappy.GetSnapshot(2000));
    return pixels ? std::string(pixels, static_cast<size_t>(width) * height * 4) : "";
  }
  // zeapi-cli play's converted picture (premultiplied) as RGBA bytes.
  static std::string Played(const tavtest::ScratchDir& scratch, const std::string& file) {
    const std::string png = (scratch / "played.png").string();
    if (RunCommand(std::string(ZEAPI_CLI_PATH) + " play '" + file + "' --seek 0 --frames 1 --out '" + png +
                   "' 2>/dev/null")
            .exit_code != 0)
      return "";
    return RunCommand("ffmpeg -v error -nostdin -i '" + png + "' -f rawvideo -pix_fmt rgba -").output;
  }
};

TEST_P(Colour, ThumbnailEqualsFFmpegsConversion) {
  const ColourCase& c = GetParam();
  tavtest::ScratchDir scratch;
  const std::string file = MakeBars(scratch, c);
  ASSERT_FALSE(file.empty());
  const std::string ours = Thumbnail(file, Width(c), Height(c));
  ASSERT_FALSE(ours.empty());
  EXPECT_LE(WorstInBars(ours, Reference(file, c), Width(c), Height(c)), kTolerance);
}

TEST_P(Colour, PlayedPictureEqualsFFmpegsConversion) {
  const ColourCase& c = GetParam();
  tavtest::ScratchDir scratch;
  const std::string file = MakeBars(scratch, c);
  ASSERT_FALSE(file.empty());
  const std::string ours = Played(scratch, file);
  ASSERT_FALSE(ours.empty());
  EXPECT_LE(WorstInBars(ours, Reference(file, c), Width(c), Height(c)), kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, Colour, ::testing::ValuesIn(kColourCases),
                         [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// A transparent lower third in VP8 and in VP9: opaque on the left, half transparent top right, clear
// bottom right, the bars' colours under it. The alpha survives on both paths, as libvpx's decoders
// give it (FFmpeg's own decoders of both show the picture opaque).
TEST_F(Colour, TransparentWebMKeepsItsAlpha) {
  const struct {
    const char* name;
    const char* encode;
    const char* decoder;  // ffmpeg's input option for the decoder that reads the alpha
  } codecs[] = {
      // libvpx's VP8 encoder writes no alpha with alternate reference frames.
      {"vp8", "-c:v libvpx -deadline realtime -cpu-used 8 -auto-alt-ref 0 -crf 4 -b:v 4M", "-c:v libvpx"},
      {"vp9", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8", "-c:v libvpx-vp9"},
  };
  for (const auto& codec : codecs) {
    SCOPED_TRACE(codec.name);
    tavtest::ScratchDir scratch;
    const std::string file = (scratch / "alpha.webm").string();
    const std::string source = Bars("64x64", "yuva444p", "if(lt(X,32),255,if(lt(Y,32),128,0))");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i \"" + source + "\" -frames:v 3 " +
                         codec.encode + " -pix_fmt yuva420p -colorspace bt709 -color_range tv '" + file + "'")
                  .exit_code,
              0);
    const ColourCase c{"alpha", "64x64", "", "webm", "", "bt709", "tv", false, 3};
    bool alpha = false;
    const std::string thumbnail = Thumbnail(file, 64, 64, &alpha);
    EXPECT_TRUE(alpha);
    const std::string straight = Reference(file, c, codec.decoder);
    ASSERT_EQ(straight.size(), 64u * 64u * 4u);
    EXPECT_EQ(static_cast<uint8_t>(straight[4 * (40 * 64 + 48) + 3]), 0) << "the reference keeps the alpha";
    EXPECT_NEAR(static_cast<uint8_t>(straight[4 * (16 * 64 + 48) + 3]), 128, 2) << "and its half";
    // Clear pixels have no colour to compare.
    std::string visible = thumbnail, reference = straight;
    for (size_t i = 0; i + 3 < reference.size() && visible.size() == reference.size(); i += 4)
      if (reference[i + 3] == 0)
        visible[i] = visible[i + 1] = visible[i + 2] = reference[i] = reference[i + 1] = reference[i + 2] = 0;
    EXPECT_LE(WorstInBars(visible, reference, 64, 64, true), kTolerance);
    // The played picture's PNG holds straight colour too; compared premultiplied, as the GPU made it.
    const std::string played = playertest::Premultiplied(Played(scratch, file));
    EXPECT_LE(WorstInBars(played, Reference(file, c, codec.decoder, ",premultiply=inplace=1"), 64, 64, true),
              kTolerance);
  }
}

}  // namespace
