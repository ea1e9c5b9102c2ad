#include "zeapi/record/zeMediaEncoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "LogCapture.h"
#include "RecordFixture.h"
#include "support/ScratchDir.h"
#include "zeapi/record/zeDASHWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using recordtest::FrameFeeder;
using recordtest::MakeProps;
using recordtest::Probe;

TEST(zeMediaEncoderPresets, FrameRatePresets) {
  struct Case {
    double rate;
    int gop;
    double segment;
    size_t logs;
  };
  for (const Case& c : {Case{24, 64, 8.0 / 3.0, 0}, Case{25, 80, 3.2, 0}, Case{29.97, 64, 8.0 / 3.0, 1},
                        Case{30, 96, 3.2, 0}, Case{50, 160, 3.2, 0}, Case{60, 192, 3.2, 0}}) {
    LogCapture log;
    const auto& preset = resiHardcodedValueForFPS(c.rate);
    EXPECT_EQ(preset.gopSize, c.gop) << c.rate;
    EXPECT_DOUBLE_EQ(preset.segmentDuration, c.segment) << c.rate;
    EXPECT_EQ(log.Count(kMessageTypeError, "Unknown resi fps: 29.970000"), c.logs) << c.rate;
  }
  zeMediaEncoder encoder;
  auto props = MakeProps(kEncoderH264Software, 64, 64, 50.0, {{kDestinationMov, "/nonexistent/a.mov"}});
  EXPECT_EQ(encoder.ApplyProps(props), 0.0);
  props.destinations[0].kind = kDestinationDash;
  EXPECT_DOUBLE_EQ(encoder.ApplyProps(props), 3.2);
  EXPECT_EQ(encoder.GetGopSize(), 160);
}

// Hardware H.264/HEVC keep a constant output rate: lagging captures are skipped, leaping ones
// repeated (offsets in frame periods, rounded).
TEST(zeMediaEncoderTiming, ConstantRateSteps) {
  struct Case {
    double lag;  // output timeline minus capture time, in periods
    int encodes;
    int offset;
  };
  const double period = 1.0 / 30;
  for (const Case& c : {Case{0, 1, 0}, Case{1.4, 1, 1}, Case{1.5, 0, 2}, Case{2.6, 0, 3}, Case{-1.4, 1, 0},
                        Case{-1.6, 1, -1}, Case{-2.6, 2, -2}, Case{-3.5, 2, -3}}) {
    const zeConstantRateStep step = zeConstantRateDecide(10.0, 10.0 - c.lag * period, period);
    EXPECT_EQ(step.encodeCount, c.encodes) << c.lag;
    EXPECT_EQ(step.offset, c.offset) << c.lag;
  }
}

TEST(zeMediaEncoderSetup, CodecsAndLayouts) {
  struct Case {
    zeEncoderType type;
    int validate;  // 0 or "fails"
    int kind;
    int planes;
  };
  for (const Case& c : {Case{kEncoderH264Software, 0, 9, 2}, Case{kEncoderH265Software, 0, 4, 3},
                        Case{kEncoderZivRes422, 0, 7, 3}, Case{kEncoderHAP, 0, 1, 1}, Case{kEncoderZivRes4444, 0, 8, 4},
                        Case{kEncoderH264, -1, 0, 0}}) {
    zeMediaEncoder validation;
    auto props = MakeProps(c.type, 128, 64, 30.0, {});
    const int result = validation.Validate(props);
    if (c.validate == 0) {
      EXPECT_EQ(result, 0) << c.type;
    } else {
      EXPECT_NE(result, 0) << c.type;  // no hardware encoder here
      continue;
    }
    zeMediaEncoder encoder;
    ASSERT_EQ(encoder.SetProps(props), 0) << c.type;
    zeEncoderFrameLayout layout;
    encoder.GetFrameLayout(&layout);
    EXPECT_EQ(layout.kind, c.kind) << c.type;
    EXPECT_EQ(layout.planeCount, c.planes) << c.type;
    EXPECT_EQ(layout.rows[0], 64);
  }
}

// The data-rate estimate of a host's sizes (uint32 on the wire, 4294967295 arriving as -1) at the ends
// of the product's range: it saturates at the 32-bit limits instead of overflowing, both neighbours of
// each integer kind's limit beside it.
TEST(zeMediaEncoderSetup, TheRateEstimateSaturatesAtTheHostsLargestSizes) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t type, width, height, rate;
  };
  testing::internal::CaptureStderr();
  for (const Case& c :
       {Case{kEncoderZivResXQ, 536870911, 1, 2147483644}, Case{kEncoderZivResXQ, 536870912, 1, kMax},
        Case{kEncoderZivResXQ, 536870913, 1, kMax}, Case{kEncoderH264, 1073741823, 1, 2147483646},
        Case{kEncoderH264, 1073741824, 1, kMax}, Case{kEncoderH264, 46340, 46340, kMax},
        Case{kEncoderH264, 46341, 46341, kMax}, Case{kEncoderZivResXQ, 65535, 65535, kMax},
        Case{kEncoderZivResXQ, -1, 1, -4}, Case{kEncoderH264, kMin, 1, kMin}, Case{kEncoderH264, 0, 0, 0},
        Case{kEncoderZivRes422HQ, 46341, 46341, 1213270272}, Case{kEncoderZivRes422HQ, 65535, 65535, kMax},
        Case{kEncoderZivRes4444, 65535, 65535, kMax}, Case{kEncoderZivRes422Proxy, 65535, 65535, 536854528},
        Case{kEncoderHAP, 65535, 65535, 1952198272}, Case{kEncoderZivRes422LT, 1920, 1080, 545684},
        Case{15, 65535, 65535, 0}}) {
    zeMediaEncoder encoder;
    EXPECT_EQ(encoder.EstimateBitrate(c.type, c.width, c.height), c.rate)
        << c.type << ": " << c.width << " x " << c.height;
  }
  // Validation of those sizes refuses them, and the next validation on the same encoder answers.
  for (const zeEncoderType type :
       {kEncoderZivResXQ, kEncoderZivRes422HQ, kEncoderHAP, kEncoderH264Software}) {
    zeMediaEncoder encoder;
    for (const auto& [width, height] :
         {std::pair{46341, 46341}, std::pair{65535, 65535}, std::pair{-1, 1}, std::pair{0, 0}})
      EXPECT_NE(encoder.Validate(MakeProps(type, width, height, 30.0, {})), 0)
          << type << ": " << width << " x " << height;
    EXPECT_EQ(encoder.Validate(MakeProps(type, 128, 64, 30.0, {})), 0) << type;
  }
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports.find("runtime error"), std::string::npos) << reports;
}

TEST(zeMediaEncoderSetup, ValidationEncoderSaysNothingAboutTrailers) {
  LogCapture log;
  {
    zeMediaEncoder encoder;
    EXPECT_EQ(encoder.Validate(MakeProps(kEncoderH264Software, 128, 64, 30.0, {{kDestinationMp4, "/x.mp4"}})), 0);
  }
  EXPECT_EQ(log.Count(kMessageTypeWarning, "trailer"), 0u);
  EXPECT_EQ(log.Count(kMessageTypeWarning, "WriteTrailer"), 0u);
}

// Two seconds of software H.264 into MP4 and MOV: every frame (the codec's delayed ones too)
// before the trailer, Main profile, BT.709 limited range, AAC stereo at 48 kHz.
TEST(zeMediaEncoderFiles, H264ToMp4AndMov) {
  tavtest::ScratchDir dir;
  const std::string mp4 = (dir.path() / "out.mp4").string();
  const std::string mov = (dir.path() / "out.mov").string();
  LogCapture log;
  {
    zeMediaEncoder encoder;
    ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderH264Software, 320, 180, 30.0,
                                         {{kDestinationMp4, mp4}, {kDestinationMov, mov}})),
              0);
    EXPECT_STREQ(encoder.CodecName(), "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10");
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(60, 30.0);
    ASSERT_TRUE(feeder.Drain());
  }
  EXPECT_EQ(log.Count(kMessageTypeWarning, "[Encoder] WriteTrailer"), 2u);
  for (const std::string& path : {mp4, mov}) {
    auto v = Probe(path, "v:0", "codec_name,profile,pix_fmt,width,height,color_range,color_primaries,color_transfer,nb_read_frames");
    EXPECT_EQ(v["codec_name"], "h264") << path;
    EXPECT_EQ(v["profile"], "Main");
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["width"] + "x" + v["height"], "320x180");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["nb_read_frames"], "60");
    auto a = Probe(path, "a:0", "codec_name,sample_rate,channels");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], "2");
    const auto decode = tavtest::RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
    EXPECT_EQ(decode.output, "") << path;
  }
}

// Types beside H.264 into MOV, with the codec tags a QuickTime reader expects.
TEST(zeMediaEncoderFiles, OtherTypesToMov) {
  struct Case {
    zeEncoderType type;
    const char* codec;
    const char* tag;
    const char* pixFmt;
  };
  for (const Case& c : {Case{kEncoderH265Software, "hevc", "hvc1", "yuv420p"},
                        Case{kEncoderZivRes422, "prores", "apcn", "yuv422p10le"},
                        Case{kEncoderZivRes4444, "prores", "ap4h", "yuva444p12le"},
                        Case{kEncoderHAP, "hap", "Hap1", nullptr}, Case{kEncoderHAPAlpha, "hap", "Hap5", nullptr},
                        Case{kEncoderHAPQ, "hap", "HapY", nullptr}}) {
    tavtest::ScratchDir dir;
    const std::string mov = (dir.path() / "out.mov").string();
    {
      zeMediaEncoder encoder;
      ASSERT_EQ(encoder.SetProps(MakeProps(c.type, 128, 64, 25.0, {{kDestinationMov, mov}})), 0) << c.type;
      FrameFeeder feeder(encoder);
      feeder.PushSeconds(10, 25.0);
      ASSERT_TRUE(feeder.Drain());
    }
    auto v = Probe(mov, "v:0", "codec_name,codec_tag_string,pix_fmt,nb_read_frames");
    EXPECT_EQ(v["codec_name"], c.codec) << c.type;
    EXPECT_EQ(v["codec_tag_string"], c.tag) << c.type;
    if (c.pixFmt) {
      EXPECT_EQ(v["pix_fmt"], c.pixFmt) << c.type;  // as decoded
      EXPECT_EQ(v["nb_read_frames"], "10") << c.type;
    }
  }
}

// Capture-time types keep the stream's frame grid: a frame goes to the slot nearest the time it was
// made for (times in periods of 1/25 s), a slot no frame came for repeats the picture before it,
// and a frame for a slot already filled is not encoded but is the picture the next gap repeats. The
// file has one frame per slot, 0.04 s apart; each decoded frame is the picture asked for (ProRes
// decodes alike pictures alike). A rounding limit at half a period, with both neighbours.
struct GridCase {
  const char* name;
  std::vector<double> periods;  // the frames' times
  std::vector<int> shows;       // per output slot, the frame whose picture it holds
  int repeated;
  int skipped;
};

class zeMediaEncoderGrid : public testing::TestWithParam<GridCase> {};

TEST_P(zeMediaEncoderGrid, CaptureTypesKeepTheFrameGrid) {
  const GridCase& c = GetParam();
  tavtest::ScratchDir dir;
  const std::string mov = (dir.path() / "grid.mov").string();
  int repeated = 0, skipped = 0;
  {
    zeMediaEncoder encoder;
    ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderZivRes422, 64, 32, 25.0, {{kDestinationMov, mov}})), 0);
    FrameFeeder feeder(encoder);
    for (size_t k = 0; k < c.periods.size(); ++k) feeder.Push(c.periods[k] / 25.0, 1920, static_cast<int>(k));
    ASSERT_TRUE(feeder.Drain());
    repeated = encoder.GetRepeatedFrames();
    skipped = encoder.GetSkippedFrames();
  }
  EXPECT_EQ(repeated, c.repeated);
  EXPECT_EQ(skipped, c.skipped);
  std::string times;
  for (size_t slot = 0; slot < c.shows.size(); ++slot) {
    char line[32];
    std::snprintf(line, sizeof(line), "%.6f\n", static_cast<double>(slot) / 25.0);
    times += line;
  }
  EXPECT_EQ(tavtest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                                mov + "'")
                .output,
            times);
  // One decoded picture's checksum per line: alike where the same frame is shown, apart elsewhere.
  const auto sums = tavtest::RunCommand("ffmpeg -v error -i '" + mov + "' -map 0:v -f framemd5 - | grep -v '^#' | "
                                        "awk -F, '{print $6}'");
  std::vector<std::string> lines;
  std::istringstream in(sums.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), c.shows.size()) << sums.output;
  for (size_t a = 0; a < lines.size(); ++a)
    for (size_t b = a + 1; b < lines.size(); ++b)
      EXPECT_EQ(lines[a] == lines[b], c.shows[a] == c.shows[b]) << "slots " << a << " and " << b;
}

INSTANTIATE_TEST_SUITE_P(
    Slots, zeMediaEncoderGrid,
    testing::Values(GridCase{"Gap", {0, 1, 2, 5, 6}, {0, 1, 2, 2, 2, 3, 4}, 2, 0},
                    GridCase{"LateAndEarly", {0, 1.1, 1.8, 2.3, 4.2}, {0, 1, 2, 3, 4}, 1, 1},
                    GridCase{"JustBelowHalf", {0, 1, 2.49}, {0, 1, 2}, 0, 0},
                    GridCase{"AtHalf", {0, 1, 2.5}, {0, 1, 1, 2}, 1, 0},
                    GridCase{"JustAboveHalf", {0, 1, 2.51}, {0, 1, 1, 2}, 1, 0}),
    [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// A file stopped after a late picture: the last frame read carries four frames' sound (the output
// caught up after a stall), and the picture lasts as long as its sound, so the video ends with the
// audio (within one frame) and keeps one frame per 1/25 s.
TEST(zeMediaEncoderTiming, AStoppedFileEndsWithTheLastPicturesSound) {
  tavtest::ScratchDir dir;
  const std::string mp4 = (dir.path() / "stop.mp4").string();
  LogCapture log;
  {
    zeMediaEncoder encoder;
    ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderH264Software, 64, 64, 25.0, {{kDestinationMp4, mp4}})), 0);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(10, 25.0);
    feeder.Push(10 / 25.0, 4 * 1920, 10);
    ASSERT_TRUE(feeder.Drain());
    encoder.StopDiskStream();
    EXPECT_EQ(encoder.GetRepeatedFrames(), 3);
  }
  EXPECT_EQ(log.Count(kMessageTypeWarning, "[Encoder] 3 frames repeated where pictures came late, to keep 25.000 fps"),
            1u);
  auto v = Probe(mp4, "v:0", "nb_read_frames,r_frame_rate,duration");
  EXPECT_EQ(v["nb_read_frames"], "14");
  EXPECT_EQ(v["r_frame_rate"], "25/1");
  EXPECT_NEAR(std::stod(v["duration"]), 14 / 25.0, 1e-6);
  EXPECT_NEAR(std::stod(Probe(mp4, "a:0", "duration")["duration"]), 14 / 25.0, 1 / 25.0);
}

// A key frame later than one GOP (plus 10 ms) after the one before counts as an issue. On the frame
// grid a hole in the capture times right before the second key frame is filled by repeats, so the
// key frames stay one GOP apart: around half a period (30 fps), the hole is one repeat or none.
TEST(zeMediaEncoderTiming, KeyFrameIssues) {
  struct Case {
    double hole;
    int repeated;
  };
  for (const Case& c : {Case{0.0, 0}, Case{0.016, 0}, Case{0.017, 1}, Case{2.0, 60}}) {
    tavtest::ScratchDir dir;
    zeMediaEncoder encoder;
    auto props = MakeProps(kEncoderH264Software, 64, 64, 30.0, {{kDestinationMp4, (dir.path() / "k.mp4").string()}});
    props.gopSize = 30;
    ASSERT_EQ(encoder.SetProps(props), 0);
    FrameFeeder feeder(encoder);
    for (int k = 0; k < 90; ++k) feeder.Push(k / 30.0 + (k >= 30 ? c.hole : 0.0), 1600, k);
    ASSERT_TRUE(feeder.Drain());
    encoder.StopDiskStream();  // the codec's delayed key frame too
    EXPECT_EQ(encoder.GetKeyFrameIssues(), 0) << c.hole;
    EXPECT_EQ(encoder.GetRepeatedFrames(), c.repeated) << c.hole;
  }
}

// An AAC frame the codec refuses is tried again later: no sample reaches the codec twice and none
// is lost; a frame that keeps failing is dropped with one line and the queue moves on.
class FlakyAudioEncoder : public zeMediaEncoder {
 public:
  int failures = 0;
  std::vector<int64_t> sent;

 protected:
  int SendAudioFrame(AVCodecContext* context, const AVFrame* frame) override {
    if (failures > 0) {
      --failures;
      return AVERROR(EIO);
    }
    sent.push_back(frame->pts);
    return zeMediaEncoder::SendAudioFrame(context, frame);
  }
};

TEST(zeMediaEncoderAudio, FailedAudioIsRetriedWithoutDuplicates) {
  LogCapture log;
  FlakyAudioEncoder encoder;
  ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderH264Software, 64, 64, 25.0, {})), 0);
  encoder.failures = 2;
  FrameFeeder feeder(encoder);
  feeder.PushSeconds(25, 25.0);
  ASSERT_TRUE(feeder.Drain());
  ASSERT_FALSE(encoder.sent.empty());
  for (size_t i = 0; i < encoder.sent.size(); ++i) EXPECT_EQ(encoder.sent[i], static_cast<int64_t>(i) * 1024);
  EXPECT_EQ(encoder.sent.size(), 48000u / 1024);
  EXPECT_EQ(log.Count(kMessageTypeWarning, "EncodeAudio() failed"), 2u);
  EXPECT_EQ(log.Count(kMessageTypeWarning, "Dropping a frame"), 0u);

  encoder.failures = 1000;
  log.Clear();
  feeder.PushSeconds(2, 25.0, 25);
  ASSERT_TRUE(feeder.Drain());
  EXPECT_EQ(log.Count(kMessageTypeWarning, "Dropping a frame whose audio failed 3 times"), 2u);
}

// AAC runs on a thread of its own, never behind the video and at most one frame ahead of it:
// when a frame's planes are mapped, the AAC frames sent cover that frame's samples and no more
// than the next frame's too.
class AudioBesideVideo : public zeMediaEncoder, public zeRecordPlaneSource {
 public:
  std::mutex lock;
  std::set<std::thread::id> audioThreads;
  std::set<std::thread::id> videoThreads;
  int64_t samplesSent = 0;
  std::vector<int64_t> sentAtMap;  // samples sent when each frame's first plane was mapped

 protected:
  int SendAudioFrame(AVCodecContext* context, const AVFrame* frame) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      audioThreads.insert(std::this_thread::get_id());
      samplesSent += frame->nb_samples;
    }
    return zeMediaEncoder::SendAudioFrame(context, frame);
  }
  const uint8_t* MapPlane(uint32_t, int plane) override {
    if (plane == 0) {
      std::lock_guard<std::mutex> hold(lock);
      videoThreads.insert(std::this_thread::get_id());
      sentAtMap.push_back(samplesSent);
    }
    return picture_.data();
  }
  void UnmapPlane(uint32_t, int) override {}

 private:
  std::vector<uint8_t> picture_ = std::vector<uint8_t>(64 * 64, 16);
};

TEST(zeMediaEncoderAudio, AacOnItsOwnThreadAtMostOneFrameAhead) {
  AudioBesideVideo encoder;
  ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderH264Software, 64, 64, 25.0, {})), 0);
  encoder.SetPlaneSource(&encoder);
  {
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(50, 25.0);
    ASSERT_TRUE(feeder.Drain());
  }
  std::lock_guard<std::mutex> hold(encoder.lock);
  ASSERT_EQ(encoder.audioThreads.size(), 1u);
  ASSERT_EQ(encoder.videoThreads.size(), 1u);
  EXPECT_NE(*encoder.audioThreads.begin(), *encoder.videoThreads.begin());
  ASSERT_EQ(encoder.sentAtMap.size(), 50u);
  for (int64_t k = 0; k < 50; ++k) {
    // 1920 samples a frame at 25 fps, sent in whole AAC frames of 1024.
    EXPECT_GE(encoder.sentAtMap[k], (k + 1) * 1920 / 1024 * 1024) << k;
    EXPECT_LE(encoder.sentAtMap[k], (k + 2) * 1920 / 1024 * 1024) << k;
  }
}

// StopDiskStream while frames are being encoded: each file gets its trailer once, holds every
// frame handed over before the stop and none after it, reads whole; Close says why it writes none.
TEST(zeMediaEncoderShutdown, StopDiskStreamWhileEncoding) {
  tavtest::ScratchDir dir;
  const std::string mp4 = (dir.path() / "a.mp4").string();
  const std::string mov = (dir.path() / "b.mov").string();
  LogCapture log;
  {
    zeMediaEncoder encoder;
    ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderH264Software, 128, 64, 30.0,
                                         {{kDestinationMp4, mp4}, {kDestinationMov, mov}})),
              0);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(20, 30.0);
    ASSERT_TRUE(feeder.Drain());
    feeder.PushSeconds(10, 30.0, 20);
    encoder.StopDiskStream();
    encoder.StopDiskStream();
    feeder.PushSeconds(10, 30.0, 30);
    ASSERT_TRUE(feeder.Drain());
  }
  EXPECT_EQ(log.Count(kMessageTypeWarning, "[Encoder] StopDiskStream() requested by client"), 1u);
  EXPECT_EQ(log.Count(kMessageTypeWarning, "[Encoder] WriteTrailer"), 2u);
  EXPECT_EQ(log.Count(kMessageTypeWarning, "[Encoder] Close - not writing trailer because m_WriteDiskEnabled is false"),
            2u);
  for (const std::string& path : {mp4, mov}) {
    auto v = Probe(path, "v:0", "codec_name,nb_read_frames");
    EXPECT_EQ(v["codec_name"], "h264") << path;
    const int frames = std::stoi(v["nb_read_frames"].empty() ? "0" : v["nb_read_frames"]);
    EXPECT_GE(frames, 20) << path;
    EXPECT_LE(frames, 30) << path;
    EXPECT_EQ(tavtest::RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1").output, "") << path;
  }
}

// Stopping the files once the queue is empty keeps the frames and audio the codecs still hold;
// a stream that goes on (the own writer) keeps every frame across the codecs' restart.
TEST(zeMediaEncoderShutdown, StopDiskStreamKeepsDelayedFrames) {
  struct Case {
    int frames;
    bool ownDash;
  };
  for (const Case& c : {Case{1, false}, Case{2, false}, Case{60, false}, Case{45, true}}) {
    tavtest::ScratchDir dir;
    const std::string mp4 = (dir.path() / "a.mp4").string();
    const std::string base = (dir.path() / "live").string();
    std::vector<std::pair<int, std::string>> destinations{{kDestinationMp4, mp4}};
    if (c.ownDash) destinations.push_back({kDestinationOwnDash, base});
    {
      zeMediaEncoder encoder;
      ASSERT_EQ(encoder.SetProps(MakeProps(kEncoderH264Software, 128, 64, 30.0, destinations)), 0);
      FrameFeeder feeder(encoder);
      feeder.PushSeconds(c.frames, 30.0);
      ASSERT_TRUE(feeder.Drain());
      encoder.StopDiskStream();
      feeder.PushSeconds(15, 30.0, c.frames);
      ASSERT_TRUE(feeder.Drain());
    }
    auto v = Probe(mp4, "v:0", "nb_read_frames,duration");
    EXPECT_EQ(v["nb_read_frames"], std::to_string(c.frames)) << c.frames;
    auto a = Probe(mp4, "a:0", "duration");
    // The codec's last partial AAC frame is all the audio may miss.
    EXPECT_NEAR(std::stod(a["duration"]), c.frames / 30.0, 1024.0 / 48000 + 1e-6) << c.frames;
    EXPECT_EQ(tavtest::RunCommand("ffmpeg -v error -i '" + mp4 + "' -f null - 2>&1").output, "") << c.frames;
    if (!c.ownDash) continue;
    std::ofstream joined(dir.path() / "joined.mp4", std::ios::binary);
    char name[32];
    std::vector<std::string> parts{base + "_init.mp4"};
    for (int k = 0; std::snprintf(name, sizeof(name), "_%04d.m4s", k), std::filesystem::exists(base + name); ++k)
      parts.push_back(base + name);
    for (const std::string& part : parts) joined << std::ifstream(part, std::ios::binary).rdbuf();
    joined.close();
    EXPECT_EQ(Probe((dir.path() / "joined.mp4").string(), "v:0", "nb_read_frames")["nb_read_frames"],
              std::to_string(c.frames + 15));
  }
}

// Six seconds through the own writer: init plus segments, concatenated, hold every frame and the
// duration, and decode cleanly.
TEST(zeMediaEncoderOwnDash, SegmentsReadByFFmpeg) {
  tavtest::ScratchDir dir;
  const std::string base = (dir.path() / "live").string();
  {
    zeMediaEncoder encoder;
    auto props = MakeProps(kEncoderH264Software, 160, 90, 30.0, {{kDestinationOwnDash, base}});
    props.gopSize = 30;
    ASSERT_EQ(encoder.SetProps(props), 0);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(180, 30.0);
    ASSERT_TRUE(feeder.Drain());
  }
  std::ofstream joined(dir.path() / "joined.mp4", std::ios::binary);
  int segments = 0;
  for (std::string part = base + "_init.mp4"; std::filesystem::exists(part);) {
    std::ifstream in(part, std::ios::binary);
    joined << in.rdbuf();
    char name[32];
    std::snprintf(name, sizeof(name), "_%04d.m4s", segments++);
    part = base + name;
  }
  joined.close();
  EXPECT_EQ(segments, 4);  // init, then three 2 s segments
  const std::string path = (dir.path() / "joined.mp4").string();
  auto v = Probe(path, "v:0", "codec_name,nb_read_frames");
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["nb_read_frames"], "180");
  // The frames' own times (tfdt and the default durations) span the 6 s. FFmpeg 5.1 takes the
  // format duration from the sidx sum without its time scale, so that figure is not compared.
  const auto last = tavtest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                                        "-of csv=p=0 '" + path + "' | tail -1");
  EXPECT_EQ(last.output, "5.966667\n");  // 180 frames of 1/30 s from 0
  EXPECT_EQ(tavtest::RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1").output, "");
}

}  // namespace
