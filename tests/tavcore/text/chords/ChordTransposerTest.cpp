#include <gtest/gtest.h>

#include <cstring>

#include "tavcore/text/chords/ChordTransposer.h"

namespace bhtext {
namespace {

ChordKey Key(char letter, int accidental, int scale = kMajorScale) {
  return {{static_cast<int>(std::strchr("CDEFGAB", letter) - "CDEFGAB"), accidental}, scale};
}

struct TransposeCase {
  ChordKey from, to;
  int notation;
  const char* text;
  const char* expected;
  std::vector<ChordTextRange> ranges;
};

TEST(ChordTransposer, WritesForKeysAndNotations) {
  const ChordKey C = Key('C', 0), D = Key('D', 0), Eb = Key('E', -1), E = Key('E', 0);
  const ChordKey Am = Key('A', 0, kMinorScale);
  const TransposeCase cases[] = {
      {C, D, 0, "C", "D", {}},
      {C, D, 0, "F#", "G#", {}},
      {C, D, 0, "Bb", "C", {}},
      {C, D, 0, "Am7", "Bm7", {{2, 3}}},
      {C, D, 0, "G/B", "A/C#", {}},
      {C, Eb, 0, "E", "G", {}},
      {C, Eb, 0, "Bb", "Db", {}},
      {C, Eb, 0, "F#", "A", {}},
      {C, E, 0, "Bb", "D", {}},
      {C, E, 0, "Eb", "G", {}},
      {C, Key('D', 1), 0, "C", "Eb", {}},
      {C, Key('D', 1), 0, "G7", "Bb7", {{2, 3}}},
      {Am, Key('D', -1, kMinorScale), 0, "Am", "C#m", {}},
      {C, Key('C', -1), 0, "C", "Cb", {}},
      {C, Key('C', -1), 0, "F#", "F", {}},
      {C, C, 1, "F#", "#4", {}},
      {C, C, 1, "Bb", "b7", {}},
      {C, C, 1, "Dm7", "2m7", {{2, 3}}},
      {C, C, 1, "Bdim", "7o", {}},
      {C, C, 1, "Caug", "1+", {}},
      {C, C, 2, "Dm7", "ii7", {{2, 3}}},
      {C, C, 2, "Bdim", "viio", {}},
      {C, C, 2, "Caug", "I+", {}},
      {C, C, 2, "Bb", "bVII", {}},
      {C, C, 3, "Dm7", "Re", {}},
      {C, C, 3, "F#", "Fi", {}},
      {C, C, 3, "Bb", "Te", {}},
      {C, C, 3, "Cb", "Ti", {}},
      {C, C, 3, "E#", "Fa", {}},
      {Am, Am, 3, "A", "La", {}},
      {Am, Am, 3, "C", "Do", {}},
      {C, C, 0, "bbbbbbbbbbbbbbb1", "A", {}},
      {C, D, 0, "N.C.", "N.C.", {}},
      {C, D, 0, "x/E", "x/E", {}},
      {C, D, 0, "c", "c", {}},
      {C, D, 0, "", "", {}},
      {C, D, 0, "C/xyz", "D/xyz", {{1, 5}}},
      {C, D, 0, "C/E/G", "D/E/A", {{1, 3}}},
      {C, D, 0, "C/", "D/", {{1, 2}}},
      {C, D, 0, "C/E/", "D/F#/", {{4, 5}}},
      {C, D, 0, "C//", "D//", {{1, 3}}},
      {C, D, 0, "/C", "/C", {}},
      {C, D, 0, "Cm7", "Dm7", {{2, 3}}},
      {C, D, 0, "C7/E", "D7/F#", {{1, 2}}},
      {C, D, 0, "C/E7", "D/F#7", {{4, 5}}},
      {C, D, 0, "C/E", "D/F#", {}},
      {C, D, 3, "C7/E", "Do/Mi", {}},
      {C, C, 0, "Cis", "C#", {}},
      {C, C, 0, "Ees", "Eb", {}},
      {C, C, 0, "Cmin7", "Cm7", {{2, 3}}},
      {C, C, 0, "Co7", "Cdim7", {{4, 5}}},
      {C, D, 0, "Cmaj7", "D7", {{1, 2}}},
      {C, D, 1, "Cmaj7", "17", {{1, 2}}},
      {C, Am, 0, "C", "Am", {}},
      {C, Am, 0, "Dm", "Bdim", {}},
      {C, Am, 0, "G7", "Em7", {{2, 3}}},
      {C, Am, 0, "E", "C", {}},
      {Key('G', 0), Key('A', 0), 0, "G", "A", {}},
      {Key('G', 0), Key('G', 0), 1, "G", "1", {}},
      {Key('G', 0), Key('G', 0), 2, "G", "I", {}},
      {Key('G', 0), Key('G', 0), 3, "G", "Do", {}},
  };
  for (const TransposeCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " notation " + std::to_string(c.notation));
    std::vector<ChordTextRange> ranges;
    EXPECT_EQ(ChordTransposer(c.from, c.to, c.notation, c.text, &ranges), c.expected);
    EXPECT_EQ(ranges, c.ranges);
  }
}

TEST(ChordTransposer, RoundTripsEveryDiatonicChordThroughEveryKeyAndNotation) {
  for (int scale = 0; scale < 2; ++scale)
    for (int letter = 0; letter < 7; ++letter)
      for (int acc = -1; acc <= 1; ++acc) {
        ChordKey key{{letter, acc}, scale};
        for (int degree = 1; degree <= 7; ++degree) {
          const char* marks[] = {"", "m", "dim", "aug"};
          MusicNote root = ScaleNotes(key)[degree - 1];
          std::string text(1, "CDEFGAB"[root.letter]);
          text += root.accidental > 0 ? "#" : root.accidental < 0 ? "b" : "";
          text += marks[static_cast<int>(DiatonicQuality(scale, degree))];
          text += "7";
          for (int notation = 1; notation <= 2; ++notation) {
            std::string other = ChordTransposer(key, key, notation, text, nullptr);
            EXPECT_EQ(ChordTransposer(key, key, 0, other, nullptr), text) << other;
          }
          ChordKey c{{0, 0}, scale};
          EXPECT_EQ(ChordTransposer(c, key, 0, ChordTransposer(key, c, 0, text, nullptr), nullptr), text);
        }
      }
}

TEST(ShiftNote, WrapsAnyCount) {
  EXPECT_EQ(ShiftNote({0, 0}, -15), (MusicNote{5, 0}));
  EXPECT_EQ(ShiftNote({0, 0}, 1), (MusicNote{0, 1}));
  EXPECT_EQ(ShiftNote({0, 0}, -1), (MusicNote{6, 0}));
  EXPECT_EQ(ShiftNote({3, 1}, 0), (MusicNote{3, 1}));
  EXPECT_EQ(ShiftNote({0, 0}, 1200001), (MusicNote{0, 1}));
}

}  // namespace
}  // namespace bhtext
