// zeapi-cli's probe, decode-frame and audio-dump against ffprobe and ffmpeg on the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FFprobe.h"
#include "OrientedPhotos.h"
#include "PlayerFixture.h"

namespace {

using playertest::Cli;
using playertest::FFprobe;
using playertest::Field;
using playertest::Media;
using tavtest::RunCommand;

std::string Probe(const std::string& file, const std::string& entries, const std::string& select = "v:0") {
  auto out = RunCommand("ffprobe -v error -select_streams " + select + " -show_entries " + entries +
                        " -of default=nw=1:nk=1 '" + file + "'")
                 .output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

double FrameRate(const std::string& fraction) {
  const size_t slash = fraction.find('/');
  return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

TEST(MediaProbe, AgreesWithFFprobe) {
  const char* files[] = {"h264_aac.mp4",    "hevc_51.mkv",    "vp9.webm",
                         "interlaced.mpg",  "h264_10bit.mp4", "qtrle.mov",
                         "three_audio.mp4", "timecode.mp4",   "rotate90.mp4"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string file = Media(name);
    const std::string json = Cli("probe '" + file + "' --json");
    ASSERT_EQ(Field(json, "result"), "0") << json;
    const FFprobe probe(file);
    const double fps = FrameRate(probe.OfType("video", "avg_frame_rate").at(0));
    EXPECT_NEAR(std::stod(Field(json, "frameRate")), fps, 1e-3);
    EXPECT_NEAR(std::stod(Field(json, "duration")), std::stod(probe.Get("format.duration")), 1.0 / fps);
    EXPECT_EQ(Field(json, "width"), probe.OfType("video", "width").at(0));
    EXPECT_EQ(Field(json, "height"), probe.OfType("video", "height").at(0));
    EXPECT_EQ(Field(json, "codec"), probe.OfType("video", "codec_name").at(0));
    EXPECT_EQ(std::stoi(Field(json, "audioChannels")), probe.AudioChannels());
    const std::string sideRotation = probe.Get("streams.stream.0.side_data_list.side_data.0.rotation");
    const int expected = sideRotation.empty() ? 0 : (360 - std::stoi(sideRotation)) % 360;
    EXPECT_EQ(std::stoi(Field(json, "rotation")), expected);
  }
  EXPECT_EQ(Field(Cli("probe '" + Media("rotate90.mp4") + "' --json"), "rotation"), "270");
  EXPECT_EQ(Field(Cli("probe '" + Media("timecode.mp4") + "' --json"), "timecode"), "01:00:00;00");
}

// A Matroska or WebM file written to a pipe, as a live encoder or a browser's recorder writes it, says
// no length at all (no segment duration, no DURATION tags, no cues): its length is its picture's, as far
// as ffprobe reads the video's packets (the latest end, for frames stored out of order), from the
// container's start; not a single frame, and the out point not past the last frame. Sound that runs on
// for more than the first megabyte read from the end (PCM), and none; clusters of unknown size, as a
// browser's recorder writes them (unknown_size_clusters.py rewrites the sizes).
TEST(MediaProbe, AFileWrittenAsAStreamEndsWithItsPicture) {
  struct Case {
    const char* name;
    double sound;       // its length, 0 for none
    const char* audio;  // its encoder
    const char* video;
  } cases[] = {
      {"sound.mkv", 4.5, "aac", "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p"},
      {"sound.webm", 4.5, "libopus", "-c:v libvpx -b:v 200k"},
      {"silent.mkv", 0.0, nullptr, "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p"},
      {"long_pcm.mkv", 12.0, "pcm_s16le", "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p"},
      {"bframes_short_sound.mkv", 2.0, "aac", "-c:v libx264 -preset fast -bf 3 -pix_fmt yuv420p"},
      {"unknown_sizes.webm", 4.5, "libopus", "-c:v libvpx -b:v 200k"},
  };
  tavtest::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch / c.name).string();
    const bool webm = std::strstr(c.name, ".webm") != nullptr;
    std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=64x36:r=20:d=4";
    if (c.audio)
      command += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(c.sound) +
                 " -ac 2 -c:a " + c.audio;
    command += " -map 0:v" + std::string(c.audio ? " -map 1:a " : " ") + c.video +
               (webm ? " -f webm" : " -f matroska") + " pipe: > '" + file + "'";
    ASSERT_EQ(RunCommand(command).exit_code, 0);
    if (std::strstr(c.name, "unknown_sizes"))
      tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/unknown_size_clusters.py' '" + file + "' '" +
                          file + "'");
    ASSERT_EQ(Probe(file, "stream_tags=DURATION", "v"), "") << "the file says its picture's length";
    // The video's end: the latest packet end ffprobe reads, from the container's start.
    const std::string packets = Probe(file, "packet=pts_time,duration_time");
    double end = 0.0, last = 0.0;
    for (size_t at = 0; at < packets.size();) {
      const size_t line = packets.find('\n', at), next = packets.find('\n', line + 1);
      const double pts = std::stod(packets.substr(at, line - at));
      end = std::max(end, pts + std::stod(packets.substr(line + 1, next - line - 1)));
      last = std::max(last, pts);
      at = next == std::string::npos ? packets.size() : next + 1;
    }
    const double start = std::stod(Probe(file, "format=start_time"));
    const std::string json = Cli("probe '" + file + "' --json");
    ASSERT_EQ(Field(json, "result"), "0") << json;
    EXPECT_EQ(Field(json, "singleFrame"), "false");
    EXPECT_NEAR(std::stod(Field(json, "duration")), end - start, 1e-3) << json;
    EXPECT_LE(std::stod(Field(json, "outPoint")), last - start + 1e-3) << "the out point past the last frame";
    EXPECT_GT(std::stod(Field(json, "outPoint")), last - start - 0.05 - 1e-3) << "the out point short of it";
  }
}

// A sound file takes the audio player's road: its facts are ffprobe's, and a file that is neither
// still fails.
TEST(MediaProbe, OpensASoundFileWithTheAudioPlayer) {
  const std::string file = Media("audio_only.mp3");
  const std::string json = Cli("probe '" + file + "' --json");
  ASSERT_EQ(Field(json, "result"), "0") << json;
  EXPECT_EQ(Field(json, "audioOnly"), "true");
  const FFprobe probe(file);
  EXPECT_NEAR(std::stod(Field(json, "duration")), std::stod(probe.Get("format.duration")), 1e-3);
  EXPECT_EQ(std::stoi(Field(json, "audioChannels")), probe.AudioChannels());
  EXPECT_EQ(Field(json, "codec"), probe.OfType("audio", "codec_name").at(0));
  tavtest::ScratchDir scratch;
  std::ofstream(scratch / "not_media.mp3") << "not media";
  EXPECT_NE(RunCommand(std::string(ZEAPI_CLI_PATH) + " probe '" + (scratch / "not_media.mp3").string() +
                       "' --json 2>/dev/null")
                .exit_code,
            0);
}

// Broken pictures made from ImageMagick's: an 8-bit PNG cut short, one whose image data no longer matches
// its checksum, and a JPEG whose frame header says 0 rows. Each fails to open, with the decoder's reason in
// the log; the whole files open, a 16-bit PNG (which FFmpeg decodes) too.
TEST(MediaProbe, BrokenPicturesFailWithTheDecodersReason) {
  tavtest::ScratchDir scratch;
  const std::string deep = (scratch / "deep.png").string(), png = (scratch / "whole.png").string(),
                    jpeg = (scratch / "whole.jpg").string();
  ASSERT_EQ(RunCommand("convert -seed 3 -size 64x48 plasma:fractal '" + deep + "' && convert '" + deep +
                       "' -depth 8 'PNG24:" + png + "' && convert '" + deep + "' '" + jpeg + "'")
                .exit_code,
            0);
  const std::string pngBytes = Read(png), jpegBytes = Read(jpeg);
  ASSERT_GT(pngBytes.size(), 2000u);
  std::string crc = pngBytes;
  const size_t data = crc.find("IDAT");
  ASSERT_NE(data, std::string::npos);
  crc[data + 40] = static_cast<char>(crc[data + 40] ^ 0x5A);
  std::string zeroRows = jpegBytes;
  size_t frame = zeroRows.find("\xFF\xC0");
  if (frame == std::string::npos) frame = zeroRows.find("\xFF\xC2");
  ASSERT_NE(frame, std::string::npos);
  zeroRows[frame + 5] = zeroRows[frame + 6] = 0;  // the height, after the length and the precision
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;  // the decoder's, in the log; null: the file opens
  } cases[] = {
      {"deep.png", Read(deep), nullptr},
      {"whole.png", pngBytes, nullptr},
      {"whole.jpg", jpegBytes, nullptr},
      {"short.png", pngBytes.substr(0, pngBytes.size() / 2), "zePNGDecompress::Error during read_image"},
      {"checksum.png", crc, "zePNGDecompress::Error during read_image: IDAT"},
      {"zero-rows.jpg", zeroRows, "Empty JPEG image"},
  };
  for (const auto& c : cases) {
    const std::string file = (scratch / c.name).string();
    std::ofstream(file, std::ios::binary) << c.bytes;
    const auto run = RunCommand(std::string(ZEAPI_CLI_PATH) + " probe '" + file + "' --json 2>&1");
    if (!c.reason) {
      EXPECT_NE(run.output.find("{\"result\":0"), std::string::npos) << c.name << run.output;
      continue;
    }
    EXPECT_NE(run.exit_code, 0) << c.name << run.output;
    EXPECT_EQ(run.output.find("{\"result\":0"), std::string::npos) << c.name << run.output;
    EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.name << run.output;
    EXPECT_NE(run.output.find("Picture " + file + " cannot be decoded"), std::string::npos)
        << c.name << run.output;
  }
}

// A photo stored turned or mirrored, with each of the eight EXIF orientations (a JPEG's, or the same
// EXIF data in a PNG's eXIf chunk, true colour or a palette), plays as ImageMagick's -auto-orient shows
// the JPEG, at its size (a turned photo is not stretched over the stored one's). One test a kind of
// file, so that a loaded machine never takes the set past one test's limit.
class MediaPlayStills : public ::testing::TestWithParam<playertest::PhotoKind> {};

TEST_P(MediaPlayStills, StandAsTheirExifOrientationSays) {
  tavtest::ScratchDir scratch;
  const std::string played = (scratch / "played.png").string();
  for (const char* digit = GetParam().orientations; *digit; ++digit) {
    const int orientation = *digit - '0';
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const playertest::OrientedPhoto photo =
        playertest::MakeOrientedPhoto(scratch.path(), orientation, GetParam().png);
    std::filesystem::remove(played);
    ASSERT_EQ(RunCommand(std::string(ZEAPI_CLI_PATH) + " play '" + photo.photo + "' --frames 2 --out '" +
                         played + "' 2>/dev/null")
                  .exit_code,
              0);
    playertest::ExpectSameQuadrants(played, photo.upright);
    const auto size = [](const std::string& file) {
      return RunCommand("identify -format '%wx%h' '" + file + "' 2>/dev/null").output;
    };
    EXPECT_EQ(size(played), size(photo.upright));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MediaPlayStills, ::testing::ValuesIn(playertest::kPhotoKinds),
                         playertest::PhotoKindName);

// Frames at 0, 1.0 and 2.5 s through the worker threads and an exact seek are the bytes ffmpeg
// decodes at those times, in the stream's own pixel format. One test a file, so that a loaded machine
// never takes the whole set past one test's limit.
class MediaDecodeFrame : public ::testing::TestWithParam<const char*> {};

TEST_P(MediaDecodeFrame, PlanesEqualFFmpegsFrames) {
  tavtest::ScratchDir scratch;
  const char* times[] = {"0", "1.0", "2.5"};
  const std::string name = GetParam();
  const std::string file = Media(name);
  const std::string format = Probe(file, "stream=pix_fmt");
  const std::string ours = (scratch / "ours.raw").string(), theirs = (scratch / "theirs.raw").string();
  ASSERT_EQ(RunCommand(std::string(ZEAPI_CLI_PATH) + " decode-frame '" + file +
                       "' --time 0 --time 1.0 --time 2.5" + " --out " + ours + " 2>/dev/null")
                .exit_code,
            0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(name + " at " + times[i]);
    // The planes as stored: the display matrix is not applied.
    RunCommand("ffmpeg -v error -y -noautorotate -ss " + std::string(times[i]) + " -i '" + file +
               "' -frames:v 1 -f rawvideo -pix_fmt " + format + " " + theirs);
    const std::string a = Read(ours + "." + std::to_string(i)), b = Read(theirs);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MediaDecodeFrame,
                         ::testing::Values("h264_aac.mp4", "hevc_51.mkv", "vp9.webm", "interlaced.mpg",
                                           "h264_10bit.mp4", "three_audio.mp4", "timecode.mp4",
                                           "rotate90.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string id = info.param;
                           for (char& ch : id)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return id;
                         });

// QuickTime Animation takes the RGBA path: nearest-neighbour BGRA, within one level of ffmpeg's.
TEST(MediaDecodeAnimation, AnimationTakesTheRGBAPath) {
  tavtest::ScratchDir scratch;
  const std::string file = Media("qtrle.mov");
  const std::string ours = (scratch / "ours.raw").string(), theirs = (scratch / "theirs.raw").string();
  const auto run = RunCommand(std::string(ZEAPI_CLI_PATH) + " decode-frame '" + file +
                              "' --time 0 --time 1.0 --time 2.5 --out " + ours + " 2>&1 >/dev/null");
  EXPECT_NE(run.output.find("\"fastPath\":false"), std::string::npos);
  const char* times[] = {"0", "1.0", "2.5"};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(times[t]);
    RunCommand("ffmpeg -v error -y -ss " + std::string(times[t]) + " -i '" + file +
               "' -frames:v 1 -sws_flags neighbor -f rawvideo -pix_fmt bgra " + theirs);
    const std::string a = Read(ours + "." + std::to_string(t)), b = Read(theirs);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 160u * 120u * 4u);
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (i % 4 == 3) continue;  // the conversion's alpha is the input's (none): not compared
      worst = std::max(worst, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
    }
    EXPECT_LE(worst, 1);
  }
}

// An MKV cut at 40 % of its bytes, and one with 40 runs of random bytes (seeded) written over it:
// exact seeks past what decodes answer with "no frame" at once, where they used to wait for the
// frame until the tool gave up. Each run has its own short time-out.
TEST(MediaDecodeFrameBroken, SeeksPastTheDataFailPromptly) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const auto made = RunCommand(
      "cd '" + dir +
      "' && ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi "
      "-i sine=f=440 -t 8 -c:v libx264 -preset ultrafast -g 25 -c:a aac whole.mkv && /usr/bin/python3 -c \""
      "import random\n"
      "d = open('whole.mkv', 'rb').read()\n"
      "open('cut.mkv', 'wb').write(d[:len(d) * 4 // 10])\n"
      "r = random.Random(5); m = bytearray(d)\n"
      "for i in range(40):\n"
      "  at = r.randrange(1024, len(m) - 64); n = r.randrange(1, 64)\n"
      "  m[at:at + n] = bytes(r.randrange(256) for _ in range(n))\n"
      "open('mutated.mkv', 'wb').write(bytes(m))\n\" 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  for (const char* name : {"cut.mkv", "mutated.mkv"}) {
    SCOPED_TRACE(name);
    const auto run = RunCommand("timeout 25 " + std::string(ZEAPI_CLI_PATH) + " decode-frame '" + dir + "/" +
                                name + "' --time 1 --time 7.5 --out /dev/null 2>&1 >/dev/null");
    EXPECT_EQ(run.exit_code, 1) << run.output;  // timeout's 124 is the old wait
    EXPECT_NE(run.output.find("\"time\":0.98"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("found no frame: the video data ends before it"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("decode-frame: no frame at 7.5"), std::string::npos) << run.output;
  }
}

// An MPEG program stream of 15-frame groups with two B-frames between references: exact seeks inside
// a group give the frame ffmpeg decodes at that time from the start, not the next group's first.
TEST(MediaDecodeFrameProgramStream, ExactSeeksLandOnTheFrameAskedFor) {
  tavtest::ScratchDir scratch;
  const std::string file = (scratch / "groups.mpg").string();
  ASSERT_EQ(
      RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=160x120:rate=25 -t 6 -c:v mpeg2video "
                 "-bf 2 -g 15 -q:v 3 '" +
                 file + "' 2>&1")
          .exit_code,
      0);
  const char* times[] = {"1.0", "2.48", "3.6", "4.92"};
  const std::string ours = (scratch / "ours.raw").string(), theirs = (scratch / "theirs.raw").string();
  std::string arguments;
  for (const char* t : times) arguments += std::string(" --time ") + t;
  ASSERT_EQ(RunCommand(std::string(ZEAPI_CLI_PATH) + " decode-frame '" + file + "'" + arguments + " --out " +
                       ours + " 2>/dev/null")
                .exit_code,
            0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(times[i]);
    RunCommand("ffmpeg -v error -y -i '" + file + "' -vf 'select=gte(t\\," + times[i] +
               "-0.001)' -frames:v 1 -f rawvideo -pix_fmt yuv420p " + theirs);
    const std::string a = Read(ours + "." + std::to_string(i)), b = Read(theirs);
    ASSERT_EQ(b.size(), 160u * 120u * 3u / 2u);
    EXPECT_TRUE(a == b);
  }
}

// An animated GIF of three colours, 0.2 s each: each time shows its own frame, as ffmpeg decodes it
// (the first one first, not the last).
TEST(MediaDecodeAnimation, GifShowsEachFrameAtItsTime) {
  tavtest::ScratchDir scratch;
  const std::string file = (scratch / "three.gif").string();
  ASSERT_EQ(RunCommand("convert -delay 20 -size 40x30 xc:red xc:lime xc:blue -loop 0 '" + file + "' 2>&1")
                .exit_code,
            0);
  const std::string ours = (scratch / "ours.raw").string(), theirs = (scratch / "theirs.raw").string();
  const auto run = RunCommand(std::string(ZEAPI_CLI_PATH) + " decode-frame '" + file +
                              "' --time 0 --time 0.2 --time 0.4 --out " + ours + " 2>&1 >/dev/null");
  ASSERT_NE(run.output.find("\"time\":0.400000"), std::string::npos) << run.output;
  const char* times[] = {"0", "0.2", "0.4"};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(times[t]);
    RunCommand("ffmpeg -v error -y -i '" + file + "' -vf 'select=gte(t\\," + times[t] +
               "-0.001)' -frames:v 1 -f rawvideo -pix_fmt bgra " + theirs);
    const std::string a = Read(ours + "." + std::to_string(t)), b = Read(theirs);
    ASSERT_EQ(b.size(), 40u * 30u * 4u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i += 4) ASSERT_EQ(a.substr(i, 3), b.substr(i, 3)) << "pixel " << i / 4;
  }
}

// An animated WebP of three frames (100, 200 and 300 ms, the second half-transparent blue): each time
// shows the frame whose interval holds it, the whole canvas as ImageMagick composes that frame (in the
// order of the player's BGRA buffers).
TEST(MediaDecodeAnimation, AnimatedWebPShowsEachFrameAtItsTime) {
  tavtest::ScratchDir scratch;
  const std::string file = Media("animated.webp");
  const std::string ours = (scratch / "ours.raw").string();
  const struct {
    const char* time;
    int frame;
  } cases[] = {{"0", 0}, {"0.05", 0}, {"0.099", 0}, {"0.1", 1}, {"0.299", 1}, {"0.3", 2}, {"0.55", 2}};
  std::string times;
  for (const auto& c : cases) times += std::string(" --time ") + c.time;
  const auto run = RunCommand(std::string(ZEAPI_CLI_PATH) + " decode-frame '" + file + "'" + times +
                              " --out " + ours + " 2>&1 >/dev/null");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].time);
    const std::string theirs =
        RunCommand("convert '" + file + "[" + std::to_string(cases[i].frame) + "]' -depth 8 bgra:-").output;
    ASSERT_EQ(theirs.size(), 64u * 48u * 4u);
    EXPECT_TRUE(Read(ours + "." + std::to_string(i)) == theirs);
  }
}

double SignalToNoise(const std::string& ours, const std::string& theirs, size_t* compared) {
  const size_t n = std::min(ours.size(), theirs.size()) / 8;
  std::vector<double> a(n), b(n);
  std::memcpy(a.data(), ours.data(), n * 8);
  std::memcpy(b.data(), theirs.data(), n * 8);
  double signal = 0, noise = 0;
  for (size_t i = 0; i < n; ++i) {
    signal += b[i] * b[i];
    noise += (a[i] - b[i]) * (a[i] - b[i]);
  }
  *compared = n;
  return noise == 0 ? 999.0 : 10.0 * std::log10(signal / noise);
}

// 44.1 kHz stereo and 48 kHz 5.1, resampled to 48 kHz doubles, against ffmpeg's own resampling; a sound
// file through the audio player.
TEST(MediaAudioDump, EqualsFFmpegsResampling) {
  tavtest::ScratchDir scratch;
  for (const char* name : {"h264_aac.mp4", "hevc_51.mkv", "audio_only.mp3"}) {
    SCOPED_TRACE(name);
    const std::string file = Media(name);
    const std::string ours = (scratch / "ours.f64").string(), theirs = (scratch / "theirs.f64").string();
    ASSERT_EQ(
        RunCommand(std::string(ZEAPI_CLI_PATH) + " audio-dump '" + file + "' --out " + ours + " 2>/dev/null")
            .exit_code,
        0);
    RunCommand("ffmpeg -v error -y -i '" + file + "' -vn -ar 48000 -f f64le " + theirs);
    const std::string a = Read(ours), b = Read(theirs);
    size_t compared = 0;
    EXPECT_GE(SignalToNoise(a, b, &compared), 60.0);
    // All but the resampler's last delayed samples arrive.
    EXPECT_GE(static_cast<double>(a.size()), 0.99 * static_cast<double>(b.size()));
  }
}

}  // namespace
