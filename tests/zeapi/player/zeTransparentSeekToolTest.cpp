// Seeks into transparent VP8 WebMs whose colour key frames have no alpha key frame, as libvpx's
// encoder writes them where it cuts the colour alone (a scene change: the alpha encoder sees none),
// through zeapi-cli's play, snapshot and decode-frame, each picture against ffmpeg's libvpx decode of
// the file from its start. libvpx's alpha decoder starts on an alpha key frame only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "support/ToolBatch.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

using tavtest::RunCommand;

constexpr int kRate = 10;

struct SeekClip {
  const char* name;
  int width, height;
  double seconds;
  std::vector<double> cuts;  // where the colour changes at once (libvpx's encoder makes each a key frame)
  // Written as a stream is (no cues, no sizes ahead), its duration set after, as web tools do for
  // a browser's recording.
  bool live = false;
  // A montage: the colour cut every `period` seconds for the whole clip (no `cuts`), the alpha
  // rising a level a frame, which libvpx's encoder keys at the start alone (no key frame interval).
  double period = 0.0;
};

// Flat colours (coded YUV) one after the other, the alpha rising with the time (9 levels a frame,
// so a picture with another frame's alpha is told apart) and down the picture.
std::string MakeClip(const tavtest::ScratchDir& scratch, const SeekClip& clip) {
  static const int kColours[][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}};
  std::string planes[3];
  for (int plane = 0; plane < 3 && clip.period > 0.0; ++plane)
    planes[plane] = "if(mod(floor((T+0.05)/" + std::to_string(clip.period) + "),2)," +
                    std::to_string(kColours[0][plane]) + "," + std::to_string(kColours[1][plane]) + ")";
  for (int plane = 0; plane < 3 && clip.period <= 0.0; ++plane) {
    std::string closing;
    for (size_t i = 0; i < clip.cuts.size(); ++i) {
      planes[plane] +=
          "if(lt(T," + std::to_string(clip.cuts[i] - 0.05) + ")," + std::to_string(kColours[i][plane]) + ",";
      closing += ")";
    }
    planes[plane] += std::to_string(kColours[clip.cuts.size()][plane]) + closing;
  }
  const std::string file = (scratch / (std::string(clip.name) + ".webm")).string();
  const std::string source = "nullsrc=s=" + std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                             ":r=" + std::to_string(kRate) + ":d=" + std::to_string(clip.seconds) +
                             ",format=yuva420p,geq=lum='" + planes[0] + "':cb='" + planes[1] + "':cr='" +
                             planes[2] + "':a='" +
                             (clip.period > 0.0 ? "20+Y*40/H+N" : "20+Y*40/H+T*90") + "'";
  // libvpx's VP8 encoder writes no alpha with alternate reference frames.
  const std::string encoded = clip.live ? file + ".part.webm" : file;
  int result = RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i \"" + source +
                          "\" -c:v libvpx -auto-alt-ref 0 " + (clip.period > 0.0 ? "-g 9999 " : "") +
                          "-pix_fmt yuva420p '" + encoded + "'")
                   .exit_code;
  if (result == 0 && clip.live)
    result = RunCommand("ffmpeg -v error -nostdin -i '" + encoded + "' -c copy -f webm - > '" + file + "'")
                 .exit_code;
  return result == 0 ? file : "";
}

// The frames (at kRate) that are key frames in the colour and not in the alpha, read from the
// file's blocks: the alpha is the block addition 1, a VP8 frame whose tag's lowest bit is 0 on a key.
std::vector<int> ColourOnlyKeyFrames(const std::string& file) {
  std::vector<int> frames;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return frames;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    size_t size = 0;
    const uint8_t* alpha = av_packet_get_side_data(packet, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, &size);
    uint64_t id = 0;
    for (size_t i = 0; alpha && i < 8 && i < size; ++i) id = id << 8 | alpha[i];
    const bool alphaKey = size > 8 && id == 1 && (alpha[8] & 1) == 0;
    if ((packet->flags & AV_PKT_FLAG_KEY) && !alphaKey)
      frames.push_back(static_cast<int>(
          std::lround(static_cast<double>(packet->pts) * av_q2d(format->streams[0]->time_base) * kRate)));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return frames;
}

// RGBA bytes of a PNG as ffmpeg reads it; "" without one.
std::string PngPixels(const std::string& png) {
  return RunCommand("test -f '" + png + "' && ffmpeg -v error -nostdin -i '" + png +
                    "' -f rawvideo -pix_fmt rgba -")
      .output;
}

// Every frame of the file as straight RGBA, as ffmpeg's libvpx decoder reads it from the start.
std::string LibvpxFrames(const std::string& file) {
  return RunCommand("ffmpeg -v error -nostdin -c:v libvpx -i '" + file +
                    "' -vf scale=in_color_matrix=bt601:in_range=tv:flags=accurate_rnd+full_chroma_int,"
                    "format=rgba -f rawvideo -pix_fmt rgba -")
      .output;
}

// The largest differences of colour and of alpha; the colour of clear pixels is none. A GPU's
// picture is premultiplied, and made straight in its PNG: it is compared premultiplied again, where
// a faint pixel's straight colour would say little.
std::pair<int, int> Worst(const std::string& ours, const std::string& straight, bool premultiplied) {
  if (ours.size() != straight.size() || ours.empty()) return {999, 999};
  int colour = 0, alpha = 0;
  for (size_t i = 0; i + 3 < ours.size(); i += 4) {
    const int a = static_cast<uint8_t>(straight[i + 3]), shownAlpha = static_cast<uint8_t>(ours[i + 3]);
    alpha = std::max(alpha, std::abs(shownAlpha - a));
    for (int k = 0; k < 3; ++k) {
      const int c = static_cast<uint8_t>(straight[i + k]), shown = static_cast<uint8_t>(ours[i + k]);
      colour = std::max(colour, std::abs((premultiplied ? (shown * shownAlpha + 127) / 255 : shown) -
                                         (premultiplied ? (c * a + 127) / 255 : c)));
    }
  }
  return {colour, alpha};
}

struct TransparentSeek {
  std::string file;
  int width, height;
  double time;
  size_t last;                   // the file's last frame
  const std::string* reference;  // ffmpeg's straight RGBA of every frame of the file
  std::string out;               // the pictures' name, before ".play.png", ".snapshot.png", ...
};

// Each seek through play, snapshot, decode-frame and play on a frame, each picture against the frame
// due of ffmpeg's libvpx decode.
void ExpectFramesDueWithAlpha(const tavtest::ScratchDir& scratch, const std::vector<TransparentSeek>& seeks) {
  using Seek = TransparentSeek;
  std::vector<std::string> rows;
  for (const Seek& s : seeks) {
    const std::string t = std::to_string(s.time);
    rows.push_back("play '" + s.file + "' --seek " + t + " --frames 1 --out '" + s.out + ".play.png'");
    rows.push_back("snapshot '" + s.file + "' --time " + t + " --size " + std::to_string(s.width) + "x" +
                   std::to_string(s.height) + " --out '" + s.out + ".snapshot.png'");
    rows.push_back("decode-frame '" + s.file + "' --time " + t + " --out '" + s.out + ".raw' --png '" +
                   s.out + ".decode.png'");
    rows.push_back("play '" + s.file + "' --seek " + t + " --frames 2 --output-rate " +
                   std::to_string(kRate) + " --out '" + s.out + ".next.png'");
  }
  const auto results = tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows, {.folder = scratch.path().string()});
  const struct {
    const char* path;
    bool premultiplied;  // the GPU's conversion hands its pictures on premultiplied (compared so)
    // The player shows the frame due at the time (its start within half a frame after it); a
    // thumbnail the first frame that starts at or after it.
    bool firstAtOrAfter;
    size_t later;  // frames after the one due: a render a frame later
  } paths[] = {{"play", true, false, 0},
               {"snapshot", false, true, 0},
               {"decode", true, false, 0},
               {"next", true, false, 1}};
  for (size_t i = 0; i < seeks.size(); ++i) {
    const Seek& s = seeks[i];
    const size_t bytes = static_cast<size_t>(s.width) * s.height * 4;
    for (size_t p = 0; p < std::size(paths); ++p) {
      const double frames = s.time * kRate;
      const auto frame = std::min(
          s.last,
          static_cast<size_t>(paths[p].firstAtOrAfter ? std::ceil(frames - 1e-6) : std::lround(frames)) +
              paths[p].later);
      const std::string due = s.reference->substr(bytes * frame, bytes);
      SCOPED_TRACE(rows[i * std::size(paths) + p]);
      EXPECT_EQ(results[i * std::size(paths) + p].exit_code, 0) << results[i * std::size(paths) + p].output;
      const auto [colour, alpha] =
          Worst(PngPixels(s.out + "." + paths[p].path + ".png"), due, paths[p].premultiplied);
      EXPECT_LE(colour, 4) << "frame " << frame;
      // libvpx's alpha is the same bytes on every path: another frame's is 9 levels and more away.
      EXPECT_LE(alpha, 1) << "frame " << frame;
    }
  }
}

// A 2 x 2 clip with colour key frames at 0.7 and 1.3 s, and a 320 x 180 one with three in a row
// (0.3, 0.6 and 0.9 s) whose seeks go back to the clip's start, where its alpha's only key frame is,
// with cues and without (the demuxer learns the key frames as it reads).
// Seeks land just before such a key frame (the frame before, and within half a frame, which shows
// the key frame), at it, just after and between two, and on the last frame; the player plays on from
// each to the next frame.
TEST(TransparentSeek, EveryPathShowsTheFrameDueWithItsAlpha) {
  const SeekClip clips[] = {{"tiny", 2, 2, 2.0, {0.7, 1.3}},
                            {"wide", 320, 180, 1.2, {0.3, 0.6, 0.9}},
                            {"live", 2, 2, 2.0, {0.7, 1.3}, true}};
  tavtest::ScratchDir scratch;
  std::vector<TransparentSeek> seeks;
  std::vector<std::string> references(std::size(clips));
  for (size_t n = 0; n < std::size(clips); ++n) {
    const SeekClip& clip = clips[n];
    SCOPED_TRACE(clip.name);
    const std::string file = MakeClip(scratch, clip);
    ASSERT_FALSE(file.empty());
    // What the test is about: the encoder keyed the colour alone at each cut.
    std::vector<int> cuts;
    for (double cut : clip.cuts) cuts.push_back(static_cast<int>(std::lround(cut * kRate)));
    ASSERT_EQ(ColourOnlyKeyFrames(file), cuts) << "libvpx's encoder placed its key frames otherwise";
    references[n] = LibvpxFrames(file);
    const int last = static_cast<int>(std::lround(clip.seconds * kRate)) - 1;
    ASSERT_EQ(references[n].size(), static_cast<size_t>(clip.width) * clip.height * 4 * (last + 1));
    std::set<double> times = {static_cast<double>(last) / kRate};
    for (size_t i = 0; i < cuts.size(); ++i) {
      for (double offset : {-1.0, -0.6, -0.4, 0.0, 1.0}) times.insert((cuts[i] + offset) / kRate);
      if (i + 1 < cuts.size()) times.insert(static_cast<double>((cuts[i] + cuts[i + 1]) / 2) / kRate);
    }
    for (double time : times) {
      const std::string out =
          (scratch / (std::string(clip.name) + "-" + std::to_string(seeks.size()))).string();
      seeks.push_back({file, clip.width, clip.height, time, static_cast<size_t>(last), &references[n], out});
    }
  }
  ExpectFramesDueWithAlpha(scratch, seeks);
}

// A fast montage whose alpha keys at its start alone: the colour keys at every cut, 79 times. A seek
// to the frame after the 63rd, 64th and 65th of those key frames, and to the last frame, goes back
// through every one of them to the alpha's key frame.
TEST(TransparentSeek, AMontageShowsTheFrameDueWithItsAlphaPastManyColourKeyFrames) {
  const SeekClip clip = {"montage", 64, 36, 16.0, {}, false, 0.2};
  tavtest::ScratchDir scratch;
  const std::string file = MakeClip(scratch, clip);
  ASSERT_FALSE(file.empty());
  const std::vector<int> keys = ColourOnlyKeyFrames(file);
  ASSERT_GE(keys.size(), 66u) << "libvpx's encoder keyed the alpha, or the colour less often";
  // The alpha's one key frame is the first: every colour key frame after it is one of the colour's alone.
  ASSERT_EQ(keys.front(), 2);
  for (size_t k = 1; k < keys.size(); ++k) ASSERT_EQ(keys[k], keys[k - 1] + 2) << "no colour key frame at a cut";
  const std::string reference = LibvpxFrames(file);
  const int last = static_cast<int>(std::lround(clip.seconds * kRate)) - 1;
  ASSERT_EQ(reference.size(), static_cast<size_t>(clip.width) * clip.height * 4 * (last + 1));
  std::vector<TransparentSeek> seeks;
  for (int frame : {keys[62] + 1, keys[63] + 1, keys[64] + 1, last}) {
    const std::string out = (scratch / ("montage-" + std::to_string(frame))).string();
    seeks.push_back({file, clip.width, clip.height, static_cast<double>(frame) / kRate, static_cast<size_t>(last),
                     &reference, out});
  }
  ExpectFramesDueWithAlpha(scratch, seeks);
}

}  // namespace
