// A host's frame sink of one row declared wider than an int's worth of bytes (stride 0: width x 4):
// the picture is written into its first pixels like into any other, copied or scaled, and the next
// write into an ordinary sink is the same.
#include "zeapi/output/zeHostFrameSink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Two pixels RGBA, red then blue, both opaque.
constexpr std::array<uint8_t, 8> kSinkTestPicture = {255, 0, 0, 255, 0, 0, 255, 255};

// The sink's first `pixels` pixels (BGRA) after one write of the picture at `width` x 1, and what the
// write answered.
std::vector<uint8_t> WrittenRow(int32_t sinkWidth, int width, int pixels, bool* written) {
  std::vector<uint8_t> row(static_cast<size_t>(pixels) * 4 + 16, 7);  // the rest stays untouched
  zeHostFrameSink sink;
  sink.width = sinkWidth;
  sink.height = 1;
  sink.pixels = row.data();
  *written = zeWriteHostFrame(&sink, kSinkTestPicture.data(), 2, 1, width, 1);
  row.resize(static_cast<size_t>(pixels) * 4);
  return row;
}

TEST(HostFrameSink, ARowWiderThanAnIntsBytesIsWrittenLikeAnyOther) {
  const std::vector<uint8_t> copied = {0, 0, 255, 255, 255, 0, 0, 255};
  // Scaled to four pixels: the outer ones keep their colour, the inner ones mix a quarter and three.
  const std::vector<uint8_t> scaled = {0, 0, 255, 255, 64, 0, 191, 255, 191, 0, 64, 255, 255, 0, 0, 255};
  testing::internal::CaptureStderr();
  for (const int32_t sinkWidth : {4, 536870911, 536870912, 536870913, 2147483647}) {
    bool written = false;
    EXPECT_EQ(WrittenRow(sinkWidth, 2, 2, &written), copied) << sinkWidth;
    EXPECT_TRUE(written) << sinkWidth;
    EXPECT_EQ(WrittenRow(sinkWidth, 4, 4, &written), scaled) << sinkWidth;
    EXPECT_TRUE(written) << sinkWidth;
    // The next write, into an ordinary sink.
    EXPECT_EQ(WrittenRow(2, 2, 2, &written), copied) << "after " << sinkWidth;
  }
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports.find("runtime error"), std::string::npos) << reports;
}

}  // namespace
