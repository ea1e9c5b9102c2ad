#include "tavcore/host/ChordTranspose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tav {
namespace {

std::vector<std::string> g_reports;
void Capture(const std::string& text) { g_reports.push_back(text); }

struct ReportCapture {
  ReportCapture() {
    g_reports.clear();
    previous = SetSafeCopyReportSink(&Capture);
  }
  ~ReportCapture() { SetSafeCopyReportSink(previous); }
  HandledExceptionSink previous;
};

// Music key enumeration values: A 1, C 7, D 10.
TEST(TavChordTranspose, MapsKeysNotationsAndReportsRanges) {
  char out[64];
  int32_t report[9];
  std::fill(std::begin(report), std::end(report), -7);
  tavChordTranspose(7, 0, 10, 0, 0, "Cm7/E", out, sizeof out, report);
  EXPECT_STREQ(out, "Dm7/F#");
  EXPECT_EQ(report[0], 1);
  EXPECT_EQ(report[1], 2);
  EXPECT_EQ(report[2], 3);
  EXPECT_EQ(report[3], -7);  // slots past the count stay untouched

  // A key index past the enumeration is A; notations outside 1..3 are letter names.
  tavChordTranspose(21, 0, 7, 0, 4, "A", out, sizeof out, nullptr);
  EXPECT_STREQ(out, "C");
  tavChordTranspose(99, 1, 99, 1, -1, "1", out, sizeof out, nullptr);
  EXPECT_STREQ(out, "A");
  tavChordTranspose(7, 0, 7, 0, 2, "G7", out, sizeof out, nullptr);
  EXPECT_STREQ(out, "V7");
}

TEST(TavChordTranspose, ReportsTheRangesOfBothParts) {
  char out[64];
  int32_t report[9] = {};
  tavChordTranspose(7, 0, 10, 0, 0, "C7/E7", out, sizeof out, report);
  EXPECT_STREQ(out, "D7/F#7");
  EXPECT_EQ(report[0], 2);
  EXPECT_EQ(report[1], 1);
  EXPECT_EQ(report[2], 2);
  EXPECT_EQ(report[3], 5);
  EXPECT_EQ(report[4], 6);
}

TEST(TavChordTranspose, CutsToTheBuffer) {
  ReportCapture capture;
  char out[8];
  std::memset(out, 'z', sizeof out);
  tavChordTranspose(7, 0, 10, 0, 0, "Csus4add9", out, 5, nullptr);
  EXPECT_STREQ(out, "Dsus");
  EXPECT_EQ(out[5], 'z');
  EXPECT_TRUE(g_reports.empty());

  tavChordTranspose(7, 0, 10, 0, 0, "C", out, 0, nullptr);
  EXPECT_EQ(out[0], 'D');  // untouched
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Tried to copy a zero-length string.");
}

TEST(SafeCopyString, ReportsOverlapAtTheEdgesOnly) {
  ReportCapture capture;
  char buffer[32] = "abcdefghijklmnopqrstuvwxyz";
  char* destination = buffer + 10;
  // Source exactly `size` bytes before the destination: reported, still copied.
  EXPECT_EQ(SafeCopyString(destination, buffer + 6, 4), 80);
  EXPECT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Tried to copy potentially overlapping strings.");
  g_reports.clear();
  // One byte further away is not.
  EXPECT_EQ(SafeCopyString(destination, buffer + 5, 4), 80);
  EXPECT_TRUE(g_reports.empty());
  // Far apart: two separate locals could be laid out next to each other (sanitizer builds do).
  char* source = buffer + 20;
  std::strcpy(source, "xyz");
  char* target = buffer;
  EXPECT_EQ(SafeCopyString(target, source, 8), 0);
  EXPECT_STREQ(target, "xyz");
  EXPECT_TRUE(g_reports.empty());
}

}  // namespace
}  // namespace tav
