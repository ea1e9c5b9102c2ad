// The end of a Matroska track read from the file's last clusters, on files written byte by byte: the
// times of the clusters around one decide whether its time is the file's or a jump of its clock, and
// no sum of a damaged time or length wraps round.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/player/zeMediaFFmpeg.h"

// Named for this file alone: the folder's files are compiled together.
namespace matroska_tail_test {

constexpr uint64_t kSpan = uint64_t{1} << 16;  // the span of a block's 16-bit offset
constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr uint64_t kNear263 = (uint64_t{1} << 63) - 16;

std::string IdBytes(uint32_t id) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8)
    if (id >> shift || !bytes.empty()) bytes += static_cast<char>((id >> shift) & 0xFF);
  return bytes;
}

std::string Element(uint32_t id, const std::string& content) {
  std::string size(1, '\x01');
  for (int shift = 48; shift >= 0; shift -= 8) size += static_cast<char>((content.size() >> shift) & 0xFF);
  return IdBytes(id) + size + content;
}

std::string Unsigned(uint32_t id, uint64_t value) {
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return Element(id, bytes);
}

// A block of track 1 at `relative` to its cluster, with its BlockDuration where `length` is set.
struct Block {
  int16_t relative;
  uint64_t length = 0;
};

std::string BlockBytes(const Block& block) {
  std::string bytes = "\x81";
  bytes += static_cast<char>((static_cast<uint16_t>(block.relative) >> 8) & 0xFF);
  bytes += static_cast<char>(static_cast<uint16_t>(block.relative) & 0xFF);
  bytes += "\x80pictured";
  if (block.length == 0) return Element(0xA3, bytes);
  return Element(0xA0, Element(0xA1, bytes) + Unsigned(0x9B, block.length));
}

struct Cluster {
  uint64_t time;
  std::vector<Block> blocks;
};

// A WebM file of one video track (number 1) in milliseconds, its segment of unknown size.
std::string WebM(const std::vector<Cluster>& clusters) {
  std::string file = Element(0x1A45DFA3, Element(0x4282, "webm"));
  file += IdBytes(0x18538067) + std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  file += Element(0x1549A966, Unsigned(0x2AD7B1, 1000000));
  file += Element(0x1654AE6B, Element(0xAE, Unsigned(0xD7, 1) + Unsigned(0x83, 1)));
  for (const Cluster& cluster : clusters) {
    std::string content = Unsigned(0xE7, cluster.time);
    for (const Block& block : cluster.blocks) content += BlockBytes(block);
    file += Element(0x1F43B675, content);
  }
  return file;
}

struct Case {
  const char* name;
  std::vector<Cluster> clusters;
  bool found;
  int64_t end;  // in milliseconds
  const char* appended = "";  // bytes after the last cluster
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class MatroskaTail : public ::testing::TestWithParam<Case> {};

TEST_P(MatroskaTail, ReadsTheEndOfTheClustersWhoseTimesAgree) {
  tavtest::ScratchDir scratch;
  const std::string path = (scratch / "tail.webm").string();
  std::ofstream(path, std::ios::binary) << WebM(GetParam().clusters) << GetParam().appended;
  zeFile file(path, std::ios::in | std::ios::binary);
  ASSERT_TRUE(file.IsOpen());
  file.Seek(17, std::ios::beg);
  int64_t end = -1;
  EXPECT_EQ(ze::media::MatroskaTrackEnd(&file, true, 0, 0, 40, 0.001, 0.0, &end), GetParam().found);
  if (GetParam().found) {
    EXPECT_EQ(end, GetParam().end);
  }
  EXPECT_EQ(file.Tell(), 17u) << "the file is left where it stood";
}

// Three clusters in order end at 2540 ms; a fourth, later or damaged, follows them.
std::vector<Cluster> ThreeThen(const Cluster& last) {
  return {{0, {{0}, {40}}}, {1000, {{0}, {500}}}, {2000, {{0}, {500}}}, last};
}

const Case kCases[] = {
    {"InOrder", {{0, {{0}, {40}}}, {1000, {{0}, {500}}}, {2000, {{0}, {500}}}}, true, 2540},
    // The next cluster within twice a block offset's span of the one before it: the file's.
    {"GapShortOfTheLimit", ThreeThen({2000 + 2 * kSpan - 1, {{0}}}), true, 2000 + 2 * kSpan - 1 + 40},
    {"GapAtTheLimit", ThreeThen({2000 + 2 * kSpan, {{0}}}), true, 2000 + 2 * kSpan + 40},
    // A longer step is a jump of the source's clock (a reconnected live source), kept as the file's.
    {"GapPastTheLimit", ThreeThen({2000 + 2 * kSpan + 1, {{0}}}), true, 2000 + 2 * kSpan + 1 + 40},
    {"AJumpOf200sThenASecond",
     {{0, {{0}, {40}}},
      {1000, {{0}, {500}}},
      {2000, {{0}, {500}}},
      {202000, {{0}, {500}}},
      {203000, {{0}, {500}}}},
     true,
     203540},
    // A cluster that departs from the times around it while the next comes back had a damaged time,
    // its blocks counting for nothing (the last cluster here holds none of the track).
    {"ADamagedTimeBetweenClusters",
     {{0, {{0}, {40}}}, {1000, {{0}, {500}}}, {2000, {{0}, {500}}}, {10000000, {{0}}}, {2600, {}}},
     true,
     2540},
    // Damaged times: the cluster counts for nothing.
    {"LastTimeZero", ThreeThen({0, {{240}}}), true, 2540},
    {"LastTimeAllOnes", ThreeThen({kAllOnes, {{20}}}), true, 2540},
    {"LastTimeNear2To63", ThreeThen({kNear263, {{20}}}), true, 2540},
    // A cluster stored after later ones (a picture's last frames left behind its sound) is the file's.
    {"StoredAfterLaterClusters", ThreeThen({1900, {{0}, {700}}}), true, 2640},
    // A block's own length up to that span; past it the frame's length stands, and no sum wraps.
    {"BlockLengthShortOfTheLimit", ThreeThen({2600, {{0, kSpan - 1}}}), true, 2600 + kSpan - 1},
    {"BlockLengthAtTheLimit", ThreeThen({2600, {{0, kSpan}}}), true, 2600 + kSpan},
    {"BlockLengthPastTheLimit", ThreeThen({2600, {{0, kSpan + 1}}}), true, 2640},
    {"BlockLengthNear2To63", ThreeThen({2600, {{0, kNear263}}}), true, 2640},
    {"BlockLengthAllOnes", ThreeThen({2600, {{0, kAllOnes}}}), true, 2640},
    // The file's only cluster, its time near 2^63: its block's end is past any count of ticks.
    {"OnlyClusterNear2To63", {{kNear263, {{20}}}}, false, 0},
    {"NoBlockOfTheTrack", {{0, {}}, {1000, {}}}, false, 0},
    // Bytes that are no element after the last cluster end the chain of clusters before them.
    {"BytesAfterTheLastCluster", ThreeThen({2600, {{0}}}), true, 2640, "\x42not an element"},
};

INSTANTIATE_TEST_SUITE_P(Files, MatroskaTail, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace matroska_tail_test
