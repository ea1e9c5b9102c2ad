// Media snapshots driven in the thumbnail renderer's order, against ffprobe's metadata and ffmpeg's
// own frame at the requested time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "FFprobe.h"
#include "PlayerFixture.h"
#include "zeapi/player/zeSnappy.h"

namespace {

using playertest::FFprobe;
using playertest::Media;
using playertest::PlayerTest;
using tavtest::RunCommand;

// PSNR of our RGBA picture against a referee's RGB bytes of the same size (1000 when equal).
double BufferPsnr(const std::string& rgba, const std::string& rgb) {
  if (rgba.empty() || rgba.size() / 4 * 3 != rgb.size()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3)
    for (int c = 0; c < 3; ++c) {
      const double d =
          static_cast<double>(static_cast<uint8_t>(rgba[i + c])) - static_cast<uint8_t>(rgb[j + c]);
      sum += d * d;
    }
  if (sum == 0.0) return 1000.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(rgb.size())));
}

class Snappy : public PlayerTest {
 protected:
  // The renderer's order; the picture's RGBA bytes, or "" when the object yields none.
  std::string Snapshot(zeSnappy& snappy, double time, int w, int h) {
    zeTexObj::SnapshotConfiguration config;
    config.width = w, config.height = h;
    config.time = time;
    return Snapshot(snappy, config);
  }
  std::string Snapshot(zeSnappy& snappy, const zeTexObj::SnapshotConfiguration& config) {
    const double time = config.time.value_or(0.0);
    snappy.TriggerIn(0);
    snappy.PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
    snappy.RenderSetup(std::max(0.0, time), 0);
    snappy.PreRender(time, 0);
    const auto* pixels = static_cast<const char*>(snappy.GetSnapshot(2000));
    if (!pixels) return "";
    return std::string(pixels, static_cast<size_t>(config.width) * config.height * 4);
  }
  // ffmpeg's first frame at or after `time` through `filters` as RGB bytes (it turns by the display
  // matrix itself).
  static std::string Reference(const std::string& file, double time, const std::string& filters) {
    return RunCommand("ffmpeg -v error -nostdin -i '" + file + "' -vf 'trim=start=" + std::to_string(time) +
                      (filters.empty() ? "" : "," + filters) +
                      "' -frames:v 1 -sws_flags neighbor -f rawvideo -pix_fmt rgb24 -")
        .output;
  }
};

TEST_F(Snappy, MetadataAgreesWithFFprobe) {
  for (const char* name : {"grad_h264.mp4", "h264_aac.mp4", "rotate90.mp4", "grad_rotate270.mp4", "fps50.mp4",
                           "three_audio.mp4"}) {
    SCOPED_TRACE(name);
    const std::string file = Media(name);
    const FFprobe probe(file, "-show_streams");
    zeSnappy snappy(device.get());
    ASSERT_TRUE(snappy.Open(file));
    EXPECT_EQ(std::to_string(snappy.GetWidth()) + "x" + std::to_string(snappy.GetHeight()),
              probe.OfType("video", "width").at(0) + "x" + probe.OfType("video", "height").at(0));
    EXPECT_EQ(snappy.codecName, probe.OfType("video", "codec_name").at(0));
    EXPECT_NEAR(snappy.GetDuration(), std::atof(probe.OfType("video", "duration").at(0).c_str()), 1e-3);
    EXPECT_EQ(snappy.mediaKind, 3);
    EXPECT_EQ(snappy.GetAudioChannelCount(), probe.AudioChannels());
    const std::string turn = probe.OfType("video", "side_data_list.side_data.0.rotation").at(0);
    EXPECT_EQ(snappy.rotation, (360 - std::atoi(turn.c_str())) % 360);
  }
  zeSnappy none(device.get());
  EXPECT_FALSE(none.Open(Media("audio_only.mp3")));
}

TEST_F(Snappy, AudioMetadata) {
  zeSnappy mp3(device.get());
  ASSERT_TRUE(mp3.OpenAudio(Media("audio_only.mp3")));
  const std::string last = RunCommand(
                               "ffprobe -v error -select_streams a:0 -show_entries frame=pts_time "
                               "-of csv=p=0 '" +
                               Media("audio_only.mp3") + "' | tail -n 1")
                               .output;
  EXPECT_NEAR(mp3.GetDuration(), std::atof(last.c_str()), 1e-3);
  EXPECT_EQ(mp3.artist, "unknown");
  EXPECT_EQ(mp3.title, "audio_only.mp3");
  EXPECT_EQ(mp3.codecName, "mp3float");
  zeSnappy three(device.get());
  ASSERT_TRUE(three.OpenAudio(Media("three_audio.mp4")));
  EXPECT_EQ(three.GetAudioChannelCount(), 5);
  zeSnappy silent(device.get());
  EXPECT_FALSE(silent.OpenAudio(Media("grad_yuv420p.mkv")));
  // Ogg Opus: its title and artist are the stream's tags, as ffprobe reads them.
  const auto streamTag = [](const char* key) {
    return RunCommand(std::string("ffprobe -v error -show_entries stream_tags=") + key + " -of csv=p=0 '" +
                      Media("tagged.opus") + "'")
        .output;
  };
  ASSERT_EQ(streamTag("title"), "Opus Title\n");
  zeSnappy opus(device.get());
  ASSERT_TRUE(opus.OpenAudio(Media("tagged.opus")));
  EXPECT_EQ(opus.title + "\n", streamTag("title"));
  EXPECT_EQ(opus.artist + "\n", streamTag("artist"));
}

// Pictures FFmpeg's decoders do not read open through the engine's own: an animated WebP as its first
// frame (as ImageMagick reads that frame), an arithmetic-coded JPEG as the engine's still decoder
// shows it (zeapi-cli's still: a sharp-edged picture's chroma is not upsampled as djpeg's).
TEST_F(Snappy, StillsFFmpegDoesNotReadAreDecodedByTheEngine) {
  tavtest::ScratchDir scratch;
  const std::string still = (scratch / "still.png").string();
  struct Case {
    const char* file;
    const char* codec;
    std::string reference;  // RGB bytes
  } cases[] = {
      {"animated.webp", "webp",
       RunCommand("convert '" + Media("animated.webp") + "[0]' -depth 8 rgb:- 2>/dev/null").output},
      {"arith.jpg", "mjpeg",
       RunCommand(std::string(ZEAPI_CLI_PATH) + " still '" + Media("arith.jpg") + "' --out '" + still +
                  "' >/dev/null 2>&1 && convert '" + still + "' -depth 8 rgb:-")
           .output},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(c.reference.size(), 64u * 48 * 3);
    zeSnappy snappy(device.get());
    ASSERT_TRUE(snappy.Open(Media(c.file)));
    EXPECT_EQ(snappy.codecName, c.codec);
    EXPECT_EQ(snappy.mediaKind, 2);
    EXPECT_EQ(snappy.GetWidth(), 64);
    EXPECT_EQ(snappy.GetHeight(), 48);
    EXPECT_GE(BufferPsnr(Snapshot(snappy, -1.0, 64, 48), c.reference), 40.0);
  }
  // FFmpeg reads neither: its decoders refuse both.
  for (const char* file : {"animated.webp", "arith.jpg"})
    EXPECT_NE(RunCommand("ffmpeg -v error -nostdin -i '" + Media(file) + "' -f null - 2>&1").output, "")
        << file;
}

TEST_F(Snappy, PictureAtTimeEqualsFFmpegsFrame) {
  struct Case {
    const char* file;
    double time, referenceTime;
    int w, h;
    double minimum;
  } cases[] = {
      {"grad_h264.mp4", 2.0, 2.0, 160, 90, 40.0},
      {"grad_yuv420p.mkv", 2.0, 2.0, 160, 90, 40.0},
      {"grad_h264.mp4", 0.0, 0.0, 160, 90, 40.0},
      // Any frame near five seconds: the seek lands on the key frame at 5 s.
      {"h264_aac.mp4", -1.0, 5.0, 160, 120, 40.0},
      // Scaled by the GPU's filter against ffmpeg's: close, not exact.
      {"grad_h264.mp4", 3.0, 3.0, 80, 45, 30.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.time));
    zeSnappy snappy(device.get());
    ASSERT_TRUE(snappy.Open(Media(c.file)));
    const std::string ours = Snapshot(snappy, c.time, c.w, c.h);
    ASSERT_FALSE(ours.empty());
    const std::string theirs =
        Reference(Media(c.file), c.referenceTime,
                  "scale=" + std::to_string(c.w) + ":" + std::to_string(c.h) + ":flags=bilinear");
    EXPECT_GE(BufferPsnr(ours, theirs), c.minimum);
  }
}

// The request's turn, flip and insets (top, bottom, left, right of the picture as delivered) against
// ffmpeg's auto-rotated frame through transpose/flip and crop filters. One test a case: each decodes
// and runs ffmpeg, and a loaded machine must not take the whole table past one test's limit.
struct TurnCase {
  const char* file;
  int flip;
  float top, bottom, left, right;
  const char* filters;
};

const TurnCase kTurnCases[] = {
    {"grad_h264.mp4", 0, 0, 0, 0, 0, ""},
    {"grad_rotate90.mp4", 0, 0, 0, 0, 0, ""},
    {"grad_rotate180.mp4", 0, 0, 0, 0, 0, ""},
    {"grad_rotate270.mp4", 0, 0, 0, 0, 0, ""},
    {"grad_h264.mp4", 1, 0, 0, 0, 0, "vflip"},
    {"grad_h264.mp4", 2, 0, 0, 0, 0, "hflip"},
    {"grad_h264.mp4", 0, 10, 20, 30, 6, "crop=124:60:30:10"},
    {"grad_h264.mp4", 1, 10, 20, 30, 6, "vflip,crop=124:60:30:10"},
    {"grad_h264.mp4", 2, 10, 20, 30, 6, "hflip,crop=124:60:30:10"},
    {"grad_rotate90.mp4", 0, 10, 20, 30, 6, "crop=54:130:30:10"},
    {"grad_rotate180.mp4", 0, 10, 20, 30, 6, "crop=124:60:30:10"},
    {"grad_rotate270.mp4", 0, 10, 20, 30, 6, "crop=54:130:30:10"},
    {"grad_rotate90.mp4", 2, 10, 20, 30, 6, "hflip,crop=54:130:30:10"},
};

class SnappyTurn : public Snappy, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(SnappyTurn, TurnedFlippedAndCroppedLikeFFmpeg) {
  const TurnCase& c = GetParam();
  SCOPED_TRACE(std::string(c.file) + " flip " + std::to_string(c.flip) + " " + c.filters);
  zeSnappy snappy(device.get());
  ASSERT_TRUE(snappy.Open(Media(c.file)));
  const bool sideways = snappy.rotation == 90 || snappy.rotation == 270;
  zeTexObj::SnapshotConfiguration config;
  config.width = static_cast<int>((sideways ? 90 : 160) - c.left - c.right);
  config.height = static_cast<int>((sideways ? 160 : 90) - c.top - c.bottom);
  config.time = 2.0;
  config.rotation = snappy.rotation;
  config.flipMode = c.flip;
  config.useInsets = c.top + c.bottom + c.left + c.right > 0;
  config.insets = zeINSETSf{c.top, c.bottom, c.left, c.right};
  const std::string ours = Snapshot(snappy, config);
  ASSERT_FALSE(ours.empty());
  EXPECT_GE(BufferPsnr(ours, Reference(Media(c.file), 2.0, c.filters)), 40.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnappyTurn, ::testing::ValuesIn(kTurnCases),
                         [](const ::testing::TestParamInfo<TurnCase>& info) {
                           const TurnCase& c = info.param;
                           std::string file = c.file;
                           return file.substr(0, file.find('.')) + "_flip" + std::to_string(c.flip) +
                                  (c.top + c.bottom + c.left + c.right > 0 ? "_inset" : "");
                         });

// A file counts as TGA when its header's picture, plus 274 bytes, is at least the file (here 256 x 256
// at 24 bits: 196,882 bytes) and it has no colour map; one that is not falls through.
TEST_F(Snappy, TgaHeaderTest) {
  struct Case {
    size_t size;
    uint8_t mapType, mapLength;
    bool still;
  } cases[] = {
      {196626, 0, 0, true},  {196881, 0, 0, true},  {196882, 0, 0, true},  {196883, 0, 0, false},
      {300000, 0, 0, false}, {196626, 1, 0, false}, {196626, 0, 1, false},
  };
  tavtest::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " map " + std::to_string(c.mapType) + "/" +
                 std::to_string(c.mapLength));
    std::string bytes(c.size, '\0');
    bytes[1] = static_cast<char>(c.mapType);
    bytes[2] = 2;
    bytes[5] = static_cast<char>(c.mapLength);
    bytes[13] = bytes[15] = 1;  // 256 x 256
    bytes[16] = 24;
    const std::string file = (scratch / "header.tga").string();
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    zeSnappy snappy(device.get());
    EXPECT_EQ(snappy.OpenStill(file), c.still);
    if (!c.still) continue;
    EXPECT_EQ(snappy.codecName, "TGA");
    EXPECT_EQ(snappy.GetWidth(), 256);
    EXPECT_EQ(snappy.GetHeight(), 256);
  }
}

// HEIF and TGA stills open through the engine's decoders and snapshot as ImageMagick (HEIF) and
// ffmpeg (TGA) decode them. ImageMagick's TGA writer stores top-down rows under a bottom-up header,
// and reads them back its own way; ffmpeg reads the header as written, so it is the referee there.
TEST_F(Snappy, StillsLikeTheirDecoders) {
  tavtest::ScratchDir scratch;
  const std::string source = (scratch / "source.png").string();
  // 66 wide: libheif may pad the rows, which must not show.
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i gradients=s=66x50:seed=3 -frames:v 1 '" +
                       source + "'")
                .exit_code,
            0);
  struct Case {
    const char* name;
    const char* options;
    const char* codec;
    const char* decode;
  } cases[] = {
      {"still.heic", "-quality 95", "HEIC", "convert '%s' -alpha off -depth 8 rgb:-"},
      {"still.tga", "-alpha off", "TGA", "ffmpeg -v error -nostdin -i '%s' -f rawvideo -pix_fmt rgb24 -"},
      {"top.tga", "-alpha off -orient TopLeft", "TGA",
       "ffmpeg -v error -nostdin -i '%s' -f rawvideo -pix_fmt rgb24 -"},
      {"packed.tga", "-alpha off -compress RLE", "TGA",
       "ffmpeg -v error -nostdin -i '%s' -f rawvideo -pix_fmt rgb24 -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch / c.name).string();
    ASSERT_EQ(RunCommand("convert '" + source + "' " + c.options + " '" + file + "'").exit_code, 0);
    char decode[512];
    std::snprintf(decode, sizeof decode, c.decode, file.c_str());
    zeSnappy snappy(device.get());
    ASSERT_TRUE(snappy.Open(file));
    EXPECT_EQ(snappy.codecName, c.codec);
    EXPECT_EQ(snappy.mediaKind, 2);
    EXPECT_DOUBLE_EQ(snappy.GetDuration(), 0.33);
    EXPECT_EQ(snappy.frameRate, 0.0);
    EXPECT_EQ(snappy.mediaWidth, 66);
    EXPECT_EQ(snappy.mediaHeight, 50);
    const std::string ours = Snapshot(snappy, 0.0, 66, 50);
    ASSERT_FALSE(ours.empty());
    EXPECT_GE(BufferPsnr(ours, RunCommand(decode).output), 40.0);
  }
}

// A picture file that is neither HEIF nor TGA goes through the demuxer as one picture: no seek, kind 2.
TEST_F(Snappy, OnePictureThroughTheDemuxer) {
  tavtest::ScratchDir scratch;
  for (const char* name : {"one.png", "one.jpg"}) {
    SCOPED_TRACE(name);
    const std::string file = (scratch / name).string();
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i gradients=s=64x48:seed=5 -frames:v 1 -q:v "
                         "1 -pix_fmt rgb24 '" +
                         file + "'")
                  .exit_code,
              0);
    zeSnappy snappy(device.get());
    ASSERT_TRUE(snappy.Open(file));
    EXPECT_EQ(snappy.mediaKind, 2);
    EXPECT_DOUBLE_EQ(snappy.GetDuration(), 0.33);
    // Any requested time shows the one picture.
    const std::string ours = Snapshot(snappy, 3.0, 64, 48);
    ASSERT_FALSE(ours.empty());
    const std::string theirs = RunCommand("ffmpeg -v error -nostdin -i '" + file +
                                          "' -sws_flags neighbor -f rawvideo -pix_fmt rgb24 -")
                                   .output;
    EXPECT_GE(BufferPsnr(ours, theirs), 40.0);
  }
}

// A picture with alpha: asked for straight colour (as the thumbnail renderer asks) it is ffmpeg's
// RGBA decode; asked without, it is that decode premultiplied. Compared on all four channels.
TEST_F(Snappy, AlphaComesStraightOrPremultipliedAsAsked) {
  struct Case {
    bool divideAlpha;
    const char* filter;
  } cases[] = {{true, "null"}, {false, "premultiply=inplace=1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    zeSnappy snappy(device.get());
    ASSERT_TRUE(snappy.Open(Media("alpha.png")));
    zeTexObj::SnapshotConfiguration config;
    config.width = 96, config.height = 64;
    config.time = -1.0;
    config.divideAlpha = c.divideAlpha;
    const std::string ours = Snapshot(snappy, config);
    const std::string theirs = RunCommand("ffmpeg -v error -nostdin -i '" + Media("alpha.png") + "' -vf " +
                                          c.filter + " -f rawvideo -pix_fmt rgba -")
                                   .output;
    ASSERT_EQ(ours.size(), theirs.size());
    double sum = 0.0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const double d = static_cast<double>(static_cast<uint8_t>(ours[i])) - static_cast<uint8_t>(theirs[i]);
      sum += d * d;
    }
    const double psnr = sum == 0.0 ? 1000.0 : 10.0 * std::log10(255.0 * 255.0 * ours.size() / sum);
    EXPECT_GE(psnr, 40.0);
  }
}

// The renderer keeps one object for its requests: a repeated time and the unset time -1 still render.
TEST_F(Snappy, EveryRequestOnOneObjectGetsAPicture) {
  zeSnappy snappy(device.get());
  ASSERT_TRUE(snappy.Open(Media("h264_aac.mp4")));
  for (double time : {-1.0, 2.0, 2.0, -1.0}) {
    SCOPED_TRACE(time);
    EXPECT_FALSE(Snapshot(snappy, time, 160, 120).empty());
  }
}

// The decoder holds both frames until it is drained; the picture is still there.
TEST_F(Snappy, TwoFrameClipGivesAPicture) {
  zeSnappy snappy(device.get());
  ASSERT_TRUE(snappy.Open(Media("two_frames.mp4")));
  EXPECT_FALSE(Snapshot(snappy, 0.04, 160, 120).empty());
}

// Thumbnails of fragmented MP4 (ffmpeg's frag_keyframe+empty_moov: a fragment from each key frame,
// whose index holds decoding times) at a fragment's first picture and one picture either side, frame
// k a flat grey of 16 + 2k: the picture shown is the one ffprobe times then. The second file, made
// here, has shorter groups and more B-frames.
struct FragmentThumbnail {
  const char* file;  // a fixture, or "" for the one made here
  int fragment;      // the fragment (from 0) whose start is the case's
  int offset;        // pictures from that start
};

void PrintTo(const FragmentThumbnail& c, std::ostream* out) {
  *out << (*c.file ? c.file : "made") << " fragment " << c.fragment << " " << c.offset;
}

class SnappyFragments : public Snappy, public ::testing::WithParamInterface<FragmentThumbnail> {
 protected:
  struct Picture {
    double time;
    bool key;
  };
  // The pictures in presentation order as ffprobe reads them.
  static std::vector<Picture> Pictures(const std::string& file) {
    std::istringstream lines(
        RunCommand("ffprobe -v error -select_streams v -show_entries frame=pts_time,key_frame "
                   "-of csv=p=0 '" +
                   file + "'")
            .output);
    std::vector<Picture> pictures;
    for (std::string line; std::getline(lines, line);) {
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      pictures.push_back({std::stod(line.substr(comma + 1)), line.substr(0, comma) == "1"});
    }
    std::sort(pictures.begin(), pictures.end(),
              [](const Picture& a, const Picture& b) { return a.time < b.time; });
    return pictures;
  }
};

TEST_P(SnappyFragments, ShowThePictureDue) {
  const FragmentThumbnail c = GetParam();
  tavtest::ScratchDir scratch;
  std::string file = *c.file ? Media(c.file) : (scratch / "fragments.mp4").string();
  if (!*c.file) {
    ASSERT_EQ(RunCommand(
                  "ffmpeg -v error -nostdin -y -f lavfi -i \"color=c=black:s=160x120:r=25:d=2,format=yuv420p,"
                  "geq=lum='16+2*N':cb=128:cr=128\" -c:v libx264 -preset ultrafast -g 10 -bf 3 "
                  "-movflags frag_keyframe+empty_moov '" +
                  file + "'")
                  .exit_code,
              0);
  }
  const std::vector<Picture> pictures = Pictures(file);
  std::vector<int> starts;
  for (size_t i = 0; i < pictures.size(); ++i)
    if (pictures[i].key) starts.push_back(static_cast<int>(i));
  ASSERT_GT(starts.size(), static_cast<size_t>(c.fragment)) << "ffprobe's key frames";
  const int due = starts[static_cast<size_t>(c.fragment)] + c.offset;
  ASSERT_GE(due, 0);
  ASSERT_LT(due, static_cast<int>(pictures.size()));
  zeSnappy snappy(device.get());
  ASSERT_TRUE(snappy.Open(file));
  const std::string ours = Snapshot(snappy, pictures[static_cast<size_t>(due)].time, 160, 120);
  ASSERT_EQ(ours.size(), 160u * 120u * 4u);
  // Studio-range grey 16 + 2k is 2k * 255 / 219 in RGB.
  const int grey = static_cast<uint8_t>(ours[4 * (60 * 160 + 80)]);
  EXPECT_EQ(static_cast<int>(std::lround(grey * 219.0 / 255.0 / 2.0)), due) << "grey " << grey;
}

INSTANTIATE_TEST_SUITE_P(Starts, SnappyFragments,
                         ::testing::Values(FragmentThumbnail{"numbered_frag.mp4", 1, -1},
                                           FragmentThumbnail{"numbered_frag.mp4", 1, 0},
                                           FragmentThumbnail{"numbered_frag.mp4", 1, 1},
                                           FragmentThumbnail{"numbered_frag.mp4", 3, -1},
                                           FragmentThumbnail{"numbered_frag.mp4", 3, 0},
                                           FragmentThumbnail{"numbered_frag.mp4", 3, 1},
                                           FragmentThumbnail{"", 1, -1}, FragmentThumbnail{"", 1, 0},
                                           FragmentThumbnail{"", 1, 1}, FragmentThumbnail{"", 2, -1},
                                           FragmentThumbnail{"", 2, 0}, FragmentThumbnail{"", 2, 1}),
                         [](const ::testing::TestParamInfo<FragmentThumbnail>& info) {
                           const int o = info.param.offset;
                           return std::string(*info.param.file ? "Numbered" : "Made") + "Fragment" +
                                  std::to_string(info.param.fragment) +
                                  (o < 0   ? "Before"
                                   : o > 0 ? "After"
                                           : "Start");
                         });

}  // namespace
