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
#include "PictureDifference.h"
#include "PlayerFixture.h"
#include "support/ToolBatch.h"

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

// ffprobe's reading of a stream's packets: the latest end (for frames stored out of order; a sound's
// less the samples its last packet says are not played), the latest start, and the container's start.
struct PacketEnds {
  double end = 0.0, last = 0.0, start = 0.0;
};

PacketEnds ProbePacketEnds(const std::string& file, const std::string& select) {
  PacketEnds ends;
  const std::string packets =
      RunCommand("ffprobe -v error -select_streams " + select +
                 " -show_entries packet=pts_time,duration_time:packet_side_data=discard_padding -of compact=nk=0 '" +
                 file + "'")
          .output;
  const std::string rate = Probe(file, "stream=sample_rate", select);
  for (size_t at = 0; at < packets.size();) {
    size_t line = packets.find('\n', at);
    if (line == std::string::npos) line = packets.size();
    const std::string row = packets.substr(at, line - at);
    at = line + 1;
    const size_t pts = row.find("pts_time="), length = row.find("duration_time="), pad = row.find("discard_padding=");
    if (pts == std::string::npos || length == std::string::npos) continue;
    const double start = std::atof(row.c_str() + pts + 9);
    double end = start + std::atof(row.c_str() + length + 14);
    if (pad != std::string::npos && !rate.empty()) end -= std::atof(row.c_str() + pad + 16) / std::stod(rate);
    ends.end = std::max(ends.end, end);
    ends.last = std::max(ends.last, start);
  }
  ends.start = std::stod(Probe(file, "format=start_time"));
  return ends;
}

// What the thumbnail renderer learns of the file is what the player learned (`probe`): a video of the
// same length; its picture at `time` is ffmpeg's frame there.
void ExpectThumbnailRoadAgrees(const std::string& file, const std::string& probe, double time,
                               const std::filesystem::path& scratch) {
  const std::string info = Cli("snappy-info '" + file + "'");
  EXPECT_EQ(Field(info, "kind"), "3") << info;
  EXPECT_NEAR(std::stod("0" + Field(info, "duration")), std::stod(Field(probe, "duration")), 1e-6) << info;
  const std::string ours = (scratch / "ours.png").string(), theirs = (scratch / "theirs.png").string();
  const std::string at = std::to_string(time);
  ASSERT_EQ(RunCommand(std::string(ZEAPI_CLI_PATH) + " snapshot '" + file + "' --time " + at + " --out '" + ours +
                       "' >/dev/null 2>&1")
                .exit_code,
            0);
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i '" + file + "' -vf trim=start=" + at +
                       " -frames:v 1 -sws_flags neighbor '" + theirs + "'")
                .exit_code,
            0);
  const std::string psnr = RunCommand("compare -metric PSNR '" + ours + "' '" + theirs + "' null: 2>&1").output;
  EXPECT_TRUE(psnr.rfind("inf", 0) == 0 || std::atof(psnr.c_str()) >= 40.0) << "the frame at " << at << ": " << psnr;
}

// Writes to a pipe what ffmpeg makes of `picture` seconds of testsrc2 (none when 0) and `sound` seconds
// of a sine (none when 0), as a live encoder or a browser's recorder writes a Matroska or WebM file.
void WriteAsAStream(const std::string& file, double picture, double sound, const char* audio, const char* video,
                    const std::string& muxer = "") {
  const bool webm = file.size() > 5 && file.compare(file.size() - 5, 5, ".webm") == 0;
  std::string command = "ffmpeg -v error -nostdin -y";
  if (picture > 0)
    command += " -f lavfi -i testsrc2=s=64x36:r=20:d=" + std::to_string(picture);
  if (sound > 0)
    command += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(sound) +
               " -ac 2 -c:a " + audio;
  if (picture > 0) command += std::string(" ") + video;
  command += " " + muxer + (webm ? " -f webm" : " -f matroska") + " pipe: > '" + file + "'";
  ASSERT_EQ(RunCommand(command).exit_code, 0) << command;
}

// Rewrites the file with one change where its length is read (matroska_tail.py); the time in seconds of
// the cluster the change lands in.
double Craft(const std::string& from, const std::string& to, const std::string& change) {
  return std::stod(tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/matroska_tail.py' '" + from + "' '" +
                                       to + "' " + change));
}

// The probe of a file, with what the tool wrote to its error output apart: an undefined-behaviour
// report there (a sanitizer build's) fails the row.
std::string ProbeJson(const std::string& file, const std::filesystem::path& scratch) {
  const std::string errors = (scratch / "probe-errors.txt").string();
  const std::string json =
      RunCommand(std::string(ZEAPI_CLI_PATH) + " probe '" + file + "' --json 2>'" + errors + "'").output;
  EXPECT_EQ(Read(errors).find("runtime error"), std::string::npos) << Read(errors);
  return json;
}

// A Matroska or WebM file written to a pipe, as a live encoder or a browser's recorder writes it, says
// no length at all (no segment duration, no DURATION tags, no cues): its length is its picture's, as far
// as ffprobe reads the video's packets (the latest end, for frames stored out of order), from the
// container's start; not a single frame, and the out point not past the last frame. Sound that runs on
// for more than the first megabyte read from the end (PCM), and none; clusters of unknown size, as a
// browser's recorder writes them (unknown_size_clusters.py rewrites the sizes); a picture of its
// file's first 200 KB ahead of 20 MB of sound (and of 70 MB, past the bytes the tail read takes), and
// one whose last frame FFmpeg stores after the sound;
// a track list past the first MiB (a long void ahead of it); a last frame whose BlockDuration is near
// 2^63 or all ones (held against the file before that change). The thumbnail renderer reads the same
// length and kind, and shows the frame due.
TEST(MediaProbe, AFileWrittenAsAStreamEndsWithItsPicture) {
  const char* mjpeg = "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p";
  const char* x264 = "-c:v libx264 -preset fast -bf 3 -pix_fmt yuv420p";
  const char* vp8 = "-c:v libvpx -b:v 200k";
  struct Case {
    const char* name;
    double picture, sound;  // their lengths, 0 for none
    const char* audio;      // its encoder
    const char* video;
    const char* muxer;
    const char* change;  // matroska_tail.py's, or none
  } cases[] = {
      {"sound.mkv", 4, 4.5, "aac", mjpeg, "", nullptr},
      {"sound.webm", 4, 4.5, "libopus", vp8, "", nullptr},
      {"silent.mkv", 4, 0.0, nullptr, mjpeg, "", nullptr},
      {"long_pcm.mkv", 4, 12.0, "pcm_s16le", mjpeg, "", nullptr},
      {"bframes_short_sound.mkv", 4, 2.0, "aac", x264, "", nullptr},
      {"unknown_sizes.webm", 4, 4.5, "libopus", vp8, "", nullptr},
      {"picture_ahead_of_20mb.mkv", 1, 110, "pcm_s16le", mjpeg, "-max_interleave_delta 0", nullptr},
      {"last_frame_after_the_sound.mkv", 1, 110, "pcm_s16le", mjpeg, "", nullptr},
      // Past the last bytes the tail read takes (64 MiB): FFmpeg's demuxer reads the packets.
      {"picture_ahead_of_70mb.mkv", 1, 370, "pcm_s16le", mjpeg, "-max_interleave_delta 0", nullptr},
      {"tracks_past_1mib.mkv", 4, 4.5, "aac", x264, "", "void-before-tracks=1500000"},
      {"block_duration_near_2_63.mkv", 4, 4.5, "aac", x264, "", "block-duration=7FFFFFFFFFFFFFF0"},
      {"block_duration_all_ones.webm", 4, 4.5, "libopus", vp8, "", "block-duration=FFFFFFFFFFFFFFFF"},
  };
  tavtest::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch / c.name).string(), written = file + ".written";
    WriteAsAStream(c.change ? written : file, c.picture, c.sound, c.audio,
                   (std::string(c.audio ? "-map 0:v -map 1:a " : "") + c.video).c_str(), c.muxer);
    if (std::strstr(c.name, "unknown_sizes"))
      tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/unknown_size_clusters.py' '" + file + "' '" +
                          file + "'");
    if (c.change) Craft(written, file, c.change);
    ASSERT_EQ(Probe(file, "stream_tags=DURATION", "v"), "") << "the file says its picture's length";
    // The video's end: the latest packet end ffprobe reads, from the container's start.
    const PacketEnds video = ProbePacketEnds(c.change ? written : file, "v:0");
    const std::string json = ProbeJson(file, scratch.path());
    ASSERT_EQ(Field(json, "result"), "0") << json;
    EXPECT_EQ(Field(json, "singleFrame"), "false");
    EXPECT_EQ(Field(json, "audioStreams"), c.audio ? "1" : "0");
    EXPECT_NEAR(std::stod(Field(json, "duration")), video.end - video.start, 1e-3) << json;
    EXPECT_LE(std::stod(Field(json, "outPoint")), video.last - video.start + 1e-3) << "the out point past the last frame";
    EXPECT_GT(std::stod(Field(json, "outPoint")), video.last - video.start - 0.05 - 1e-3) << "the out point short of it";
    ExpectThumbnailRoadAgrees(file, json, c.picture / 2, scratch.path());
  }
}

// Where the last cluster's time is damaged (0, all ones, one near 2^63, which overflowed the sum of its
// time and a block's), the tail read passes that cluster over: the file still plays its picture and its
// sound, its length that of the clusters before (at least where the damaged one starts, at most the
// picture's end before the damage), on the thumbnail road too.
TEST(MediaProbe, ADamagedLastClusterTimeStillPlaysPictureAndSound) {
  struct Case {
    const char* name;
    const char* audio;
    const char* video;
    const char* time;
  } cases[] = {
      {"time_0.mkv", "aac", "-c:v libx264 -preset fast -bf 3 -pix_fmt yuv420p", "0"},
      {"time_all_ones.mkv", "aac", "-c:v libx264 -preset fast -bf 3 -pix_fmt yuv420p", "FFFFFFFFFFFFFFFF"},
      {"time_near_2_63.mkv", "aac", "-c:v libx264 -preset fast -bf 3 -pix_fmt yuv420p", "7FFFFFFFFFFFFFF0"},
      {"time_near_2_63.webm", "libopus", "-c:v libvpx -b:v 200k", "7FFFFFFFFFFFFFF0"},
  };
  tavtest::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch / c.name).string(), written = file + ".written";
    WriteAsAStream(written, 4, 4, c.audio, (std::string("-map 0:v -map 1:a ") + c.video).c_str());
    const double damaged = Craft(written, file, std::string("cluster-time=") + c.time);
    const PacketEnds video = ProbePacketEnds(written, "v:0");
    ASSERT_GT(damaged, 1.0);
    const std::string json = ProbeJson(file, scratch.path());
    ASSERT_EQ(Field(json, "result"), "0") << json;
    EXPECT_EQ(Field(json, "singleFrame"), "false");
    EXPECT_EQ(Field(json, "audioStreams"), "1");
    const double length = std::stod(Field(json, "duration"));
    EXPECT_GE(length, damaged - 0.05 - 1e-3) << json;
    EXPECT_LE(length, video.end - video.start + 1e-3) << json;
    ExpectThumbnailRoadAgrees(file, json, 1.0, scratch.path());
    EXPECT_EQ(RunCommand(std::string(ZEAPI_CLI_PATH) + " decode-frame '" + file +
                         "' --time 1.0 --out /dev/null >/dev/null 2>&1")
                  .exit_code,
              0);
  }
}

// A streamed WebM (VP8 and Opus, 10 s, ffmpeg to a pipe) damaged by matroska_damage.py: a cluster's size
// 8 bytes too large, a block's size 8 too large in a file of unknown-size clusters (each at 30 % of the
// bytes), and a source that reconnected, its clock jumping 60, 131, 132 (about twice a block offset's
// span, 131.072 s) or 200 s at 60 %. The length read is ffprobe's, from the container's start, past
// the damage and the jump; a seek a second before the end shows ffmpeg's frame there, and one past the
// end fails rather than show another time.
TEST(MediaProbe, AStreamedFileIsReadPastADamagedSizeAndKeepsAJumpOfItsClock) {
  struct Case {
    const char* name;
    bool unknownSizes;
    const char* change;
  } cases[] = {
      {"cluster_size.webm", false, "cluster-size=8@0.3"}, {"block_size.webm", true, "block-size=8@0.3"},
      {"jump_60s.webm", false, "time-jump=60000@0.6"},    {"jump_131s.webm", false, "time-jump=131000@0.6"},
      {"jump_132s.webm", false, "time-jump=132000@0.6"},  {"jump_200s.webm", false, "time-jump=200000@0.6"},
  };
  tavtest::ScratchDir scratch;
  const std::string written = (scratch / "written.webm").string(),
                    unsized = (scratch / "unsized.webm").string();
  WriteAsAStream(written, 10, 10, "libopus", "-map 0:v -map 1:a -c:v libvpx -b:v 200k");
  tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/unknown_size_clusters.py' '" + written + "' '" +
                      unsized + "'");
  struct Seek {
    std::string file;
    double time;  // from the container's start
    int frame;    // the frame of ffmpeg's decode due then
  };
  std::vector<Seek> seeks;
  std::vector<std::string> rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch / c.name).string();
    const double damaged =
        std::stod(tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/matroska_damage.py' '" +
                                      (c.unknownSizes ? unsized : written) + "' '" + file + "' " + c.change));
    ASSERT_GT(damaged, 2.0);
    const PacketEnds video = ProbePacketEnds(file, "v:0");
    ASSERT_GT(video.end, 9.9) << "ffprobe lost the packets after the damage";
    const std::string json = ProbeJson(file, scratch.path());
    ASSERT_EQ(Field(json, "result"), "0") << json;
    EXPECT_NEAR(std::stod(Field(json, "duration")), video.end - video.start, 1e-3) << json;
    // The frame a second before the last, at its own time.
    const std::string starts = Probe(file, "frame=pts_time");
    std::vector<double> frames;
    for (size_t at = 0; at < starts.size();) {
      size_t line = starts.find('\n', at);
      if (line == std::string::npos) line = starts.size();
      frames.push_back(std::atof(starts.c_str() + at));
      at = line + 1;
    }
    ASSERT_GT(frames.size(), 40u);
    const int due = static_cast<int>(frames.size()) - 21;
    seeks.push_back({file, frames[static_cast<size_t>(due)] - video.start, due});
    rows.push_back("play '" + file + "' --seek " + std::to_string(seeks.back().time) + " --frames 1 --out '" +
                   file + ".png'");
    rows.push_back("play '" + file + "' --seek " + std::to_string(video.end - video.start + 1.0) +
                   " --frames 1");
  }
  const auto results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows, {.folder = scratch.path().string(), .rowTimeout = 60});
  for (size_t i = 0; i < seeks.size(); ++i) {
    const Seek& s = seeks[i];
    SCOPED_TRACE(rows[2 * i]);
    EXPECT_EQ(results[2 * i].exit_code, 0) << results[2 * i].output;
    const std::string reference = RunCommand("ffmpeg -v error -nostdin -i '" + s.file +
                                             "' -map 0:v -vsync passthrough -f rawvideo -pix_fmt rgba -")
                                      .output;
    const std::string picture =
        RunCommand("ffmpeg -v error -nostdin -i '" + s.file + ".png' -f rawvideo -pix_fmt rgba -").output;
    // Within a frame: the seek goes to the nearest point of the frame grid, which a picture that
    // starts after its sound (Opus's priming) leaves off its frames' own times.
    EXPECT_NEAR(playertest::NearestFrame(picture, reference, 64 * 36 * 4), s.frame, 1)
        << "the seek to " << s.time << " showed another frame";
    EXPECT_NE(results[2 * i + 1].exit_code, 0) << rows[2 * i + 1] << " told success\n"
                                               << results[2 * i + 1].output;
  }
}

// A sound written as a stream (a browser's voice recording: Opus in WebM, no length in its header; raw
// PCM, AAC and Vorbis in the same way) is as long as its last packet reaches (ffprobe's latest packet
// end from the container's start, less what its last packet says is not played), for the audio player
// and the thumbnail renderer alike; the same sound written to a file, the length its header says.
TEST(MediaProbe, ASoundWrittenAsAStreamEndsWithItsLastPacket) {
  const struct {
    const char* name;
    const char* audio;
  } cases[] = {
      {"voice.webm", "libopus"}, {"voice_unknown_sizes.webm", "libopus"}, {"raw.mka", "pcm_s16le"},
      {"aac.mka", "aac"},        {"vorbis.webm", "libvorbis"},
  };
  tavtest::ScratchDir scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch / c.name).string();
    WriteAsAStream(file, 0, 5, c.audio, "");
    if (std::strstr(c.name, "unknown_sizes"))
      tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/unknown_size_clusters.py' '" + file + "' '" +
                          file + "'");
    // ffprobe's format length, where it gives one, is a guess from the bit rate.
    ASSERT_EQ(Probe(file, "stream_tags=DURATION", "a"), "") << "the file says its length";
    const PacketEnds sound = ProbePacketEnds(file, "a:0");
    const std::string json = ProbeJson(file, scratch.path());
    ASSERT_EQ(Field(json, "result"), "0") << json;
    EXPECT_EQ(Field(json, "audioOnly"), "true");
    // Block times are whole milliseconds.
    EXPECT_NEAR(std::stod(Field(json, "duration")), sound.end - sound.start, 1.5e-3) << json;
    const std::string info = Cli("snappy-info '" + file + "'");
    EXPECT_NEAR(std::stod("0" + Field(info, "audioDuration")), std::stod(Field(json, "duration")), 1e-6) << info;
  }
  // Written to a file, the header's length stands.
  const std::string whole = (scratch / "whole.webm").string();
  ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 -c:a "
                       "libopus '" + whole + "'")
                .exit_code,
            0);
  EXPECT_NEAR(std::stod(Field(Cli("probe '" + whole + "' --json"), "duration")),
              std::stod(Probe(whole, "format=duration")), 1e-6);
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
