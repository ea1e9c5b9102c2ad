#include "zeapi/record/zeDASHWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "LogCapture.h"
#include "support/ScratchDir.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::string Type(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + at + 4, b.begin() + at + 8); }

struct Opened {
  tavtest::ScratchDir dir;
  zeDASHWriter writer;
  explicit Opened(double rate) {
    writer.SetCodecKind(kEncoderH264Software);
    writer.SetSegmentLength(2);
    const uint8_t sps[] = {0x67, 0x4D, 0x40, 0x1F};
    const uint8_t pps[] = {0x68, 0xEE, 0x3C, 0x80};
    writer.SetSequenceParameterSet(sps, 4);
    writer.SetPictureParameterSet(pps, 4);
    EXPECT_EQ(writer.Open((dir.path() / "out").c_str(), 1280, 720, rate, 0, 2.0, 0, 2, 100000), 0);
    EXPECT_EQ(writer.WriteInitSegment(), 0);
  }
  void Frames(int count, int size) {
    std::vector<uint8_t> frame(static_cast<size_t>(size), 0x42);
    for (int i = 0; i < count; ++i) writer.WriteVideoFrame(frame.data(), size, i / 60.0, i == 0);
  }
};

// Offsets of the boxes a finished segment starts with: styp 24, sidx 44, moof 88 + 4S, mdat 8.
void ExpectLayout(const std::vector<uint8_t>& seg, uint32_t count, uint32_t earliest) {
  ASSERT_GT(seg.size(), 68u + 88 + 4 * count + 8);
  EXPECT_EQ(Type(seg, 0), "styp");
  EXPECT_EQ(Be32(seg, 0), 24u);
  EXPECT_EQ(Type(seg, 24), "sidx");
  EXPECT_EQ(Be32(seg, 24), 44u);
  EXPECT_EQ(Be32(seg, 24 + 20), earliest);
  EXPECT_EQ(Be32(seg, 24 + 32) & 0x7FFFFFFF, seg.size() - 68);  // referenced size
  EXPECT_EQ(Type(seg, 68), "moof");
  EXPECT_EQ(Be32(seg, 68), 88 + 4 * count);
  const size_t trun = 68 + 8 + 16 + 8 + 16 + 16;
  EXPECT_EQ(Type(seg, trun), "trun");
  EXPECT_EQ(Be32(seg, trun + 12), count);
  EXPECT_EQ(Be32(seg, trun + 16), 96 + 4 * count);  // data offset
  const size_t mdat = 68 + 88 + 4 * count;
  EXPECT_EQ(Type(seg, mdat), "mdat");
  EXPECT_EQ(Be32(seg, mdat), seg.size() - 68 - (88 + 4 * count));
}

TEST(zeDASHWriter, SegmentLayoutAt5994) {
  Opened o(59.94);
  EXPECT_EQ(o.writer.SampleCount(), 120);
  EXPECT_EQ(zeDASHWriter::VideoTimeScale(59.94), 60000u);
  for (int segment = 0; segment < 4; ++segment) {
    o.Frames(120, 100);
    o.writer.FinishSegment();
    o.writer.OpenSegment();
  }
  for (int segment = 0; segment < 4; ++segment) {
    const auto seg = ReadAll(o.dir.path() / ("out_000" + std::to_string(segment) + ".m4s"));
    ExpectLayout(seg, 120, 480u * static_cast<uint32_t>(segment));
    EXPECT_EQ(Be32(seg, 68), 568u);
    EXPECT_EQ(seg.size(), 68u + 568 + 8 + 120 * 100);
  }
  // tfdt counts in the track's own 60000 scale: 360 frames of 1001.
  const auto third = ReadAll(o.dir.path() / "out_0003.m4s");
  EXPECT_EQ(Type(third, 68 + 8 + 16 + 8 + 16), "tfdt");
  EXPECT_EQ(Be32(third, 68 + 8 + 16 + 8 + 16 + 12), 360u * 1001);
}

// A short last segment (and one cut late) lists exactly its frames; the placeholder is gone.
TEST(zeDASHWriter, SegmentsListOnlyTheirFrames) {
  Opened o(25.0);
  EXPECT_EQ(o.writer.SampleCount(), 50);
  o.Frames(62, 10);  // cut after a late key frame
  o.writer.FinishSegment();
  o.writer.OpenSegment();
  o.Frames(7, 33);
  o.writer.Close();
  ExpectLayout(ReadAll(o.dir.path() / "out_0000.m4s"), 62, 0);
  const auto last = ReadAll(o.dir.path() / "out_0001.m4s");
  ExpectLayout(last, 7, 62 * 4);
  EXPECT_EQ(last.size(), 68u + 88 + 28 + 8 + 7 * 33);
  EXPECT_FALSE(std::filesystem::exists(o.dir.path() / "out_0002.m4s"));
}

TEST(zeDASHWriter, StartCodesBecomeLengthsAndFilesAreTruncated) {
  tavtest::ScratchDir dir;
  dir.Write("out_0000.m4s", std::string(100000, 'x'));
  dir.Write("out_init.mp4", std::string(5000, 'x'));
  zeDASHWriter writer;
  writer.SetCodecKind(kEncoderH264Software);
  ASSERT_EQ(writer.Open((dir.path() / "out").c_str(), 64, 64, 30.0, 0, 2.0, 0, 2, 0), 0);
  writer.WriteInitSegment();
  const uint8_t annexB[] = {0, 0, 0, 1, 0x65, 0xAA, 0xBB, 0, 0, 1, 0x06, 0xCC};
  writer.WriteVideoFrame(annexB, sizeof(annexB), 0.0, true);
  writer.Close();
  const auto seg = ReadAll(dir.path() / "out_0000.m4s");
  const std::vector<uint8_t> tail(seg.end() - 13, seg.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0, 0, 0, 3, 0x65, 0xAA, 0xBB, 0, 0, 0, 2, 0x06, 0xCC}));
  const auto init = ReadAll(dir.path() / "out_init.mp4");
  EXPECT_EQ(Type(init, 0), "ftyp");
  EXPECT_EQ(Type(init, 28), "moov");
  EXPECT_EQ(init.size(), 28u + Be32(init, 28));
}

TEST(zeDASHWriter, BasePathLimit) {
  tavtest::ScratchDir dir;
  for (int extra : {-1, 0, 1}) {
    std::string base = (dir.path() / "").string();
    base += std::string(static_cast<size_t>(zeDASHWriter::kMaxBasePath + extra) - base.size(), 'a');
    zeDASHWriter writer;
    LogCapture log;
    const int result = writer.Open(base.c_str(), 64, 64, 30.0, 0, 2.0, 0, 2, 0);
    // The two accepted lengths still fail to open (a name that long is beyond the file system).
    EXPECT_EQ(result, -1) << extra;
    EXPECT_EQ(log.Count(kMessageTypeDebug, "Couldn't open file"), extra <= 0 ? 1u : 0u) << extra;
  }
}

TEST(zeDASHWriter, AudioCountsBytes) {
  Opened o(30.0);
  LogCapture log;
  std::vector<uint8_t> packet(1000, 1);
  for (int i = 0; i < 768; ++i) o.writer.WriteAudio(packet.data(), 1000, 0);
  EXPECT_EQ(o.writer.AudioFill(), 768000);
  EXPECT_EQ(log.Count(kMessageTypeDebug, "AudioOverflow"), 0u);
  o.writer.WriteAudio(packet.data(), 1000, 0);
  EXPECT_EQ(log.Count(kMessageTypeDebug, "AudioOverflow"), 1u);
  o.writer.OpenSegment();
  EXPECT_EQ(o.writer.AudioFill(), 0);
}

}  // namespace
