#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/SharedLibrary.h"

namespace {

using ChordTranspose = void(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, const char*, char*, uint32_t,
                            int32_t*);

TEST(ChordEntry, HostTransposesThroughTheLibrary) {
  tavtest::SharedLibrary library("libTavCore.so");
  auto* transpose = library.Get<ChordTranspose>("tavChordTranspose");
  char out[32];
  int32_t report[9];
  std::memset(report, 0x7f, sizeof report);
  // G major (19) to A major (1), letter names; then to numbers and solfege without an instance.
  transpose(19, 0, 1, 0, 0, "G7sus4/B", out, sizeof out, report);
  EXPECT_STREQ(out, "A7sus4/C#");
  EXPECT_EQ(report[0], 1);
  EXPECT_EQ(report[1], 1);
  EXPECT_EQ(report[2], 6);
  EXPECT_EQ(report[3], 0x7f7f7f7f);
  transpose(19, 0, 19, 0, 1, "Em7", out, sizeof out, nullptr);
  EXPECT_STREQ(out, "6m7");
  transpose(19, 0, 19, 0, 3, "D", out, sizeof out, nullptr);
  EXPECT_STREQ(out, "Sol");
  transpose(19, 0, 1, 0, 0, "not a chord", out, 5, nullptr);
  EXPECT_STREQ(out, "not ");
}

}  // namespace
