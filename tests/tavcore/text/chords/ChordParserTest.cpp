#include <gtest/gtest.h>

#include "tavcore/text/chords/ChordParser.h"

namespace bhtext {
namespace {

constexpr ChordKey kCMajor{{0, 0}, kMajorScale};
constexpr ChordKey kAMinor{{5, 0}, kMinorScale};
constexpr ChordKey kEbMajor{{2, -1}, kMajorScale};
constexpr ChordKey kCSharpMajor{{0, 1}, kMajorScale};

using Q = ChordQuality;

struct ParseCase {
  ChordKey key;
  const char* text;
  bool valid;
  int notation, degree;
  Q quality;
  const char* extension;
  int accidental;
};

TEST(ChordParser, ReadsEveryNotation) {
  const ParseCase cases[] = {
      {kCMajor, "C", true, 0, 1, Q::Major, "", 0},
      {kCMajor, "Bb", true, 0, 7, Q::Major, "", -1},
      {kCMajor, "b7", true, 1, 7, Q::Major, "", -1},
      {kCMajor, "bb3", true, 1, 3, Q::Major, "", -2},
      {kCMajor, "#b4", false, 0, 0, Q::Major, "", 0},
      {kCMajor, "Cmaj7", true, 0, 1, Q::Major, "7", 0},
      {kCMajor, "Cmi7", true, 0, 1, Q::Minor, "i7", 0},
      {kCMajor, "C-7", true, 0, 1, Q::Minor, "7", 0},
      {kCMajor, "C07", true, 0, 1, Q::Diminished, "7", 0},
      {kCMajor, "Caug", true, 0, 1, Q::Augmented, "", 0},
      {kCMajor, "Cis", true, 0, 1, Q::Major, "", 1},
      {kCMajor, "Ees", true, 0, 3, Q::Major, "", -1},
      {kCMajor, "Es", true, 0, 3, Q::Major, "s", 0},
      {kCMajor, "H", false, 0, 0, Q::Major, "", 0},
      {kCMajor, "Do", true, 3, 1, Q::Major, "", 0},
      {kCMajor, "DO", true, 3, 1, Q::Major, "", 0},
      {kAMinor, "do", true, 3, 3, Q::Major, "", 0},
      {kCMajor, "Do7", true, 0, 2, Q::Diminished, "7", 0},
      {kCMajor, "Fi", true, 3, 4, Q::Major, "", 1},
      {kCMajor, "Re", true, 3, 2, Q::Minor, "", 0},
      {kCMajor, "Sol", true, 3, 5, Q::Major, "", 0},
      {kAMinor, "La", true, 3, 1, Q::Minor, "", 0},
      {kCMajor, "c", false, 0, 0, Q::Major, "", 0},
      {kCMajor, " C", false, 0, 0, Q::Major, "", 0},
      {kCMajor, "8", false, 0, 0, Q::Major, "", 0},
      {kCMajor, "0", false, 0, 0, Q::Major, "", 0},
      {kCMajor, "", false, 0, 0, Q::Major, "", 0},
      {kCMajor, "C ", true, 0, 1, Q::Major, " ", 0},
      {kCMajor, "C\n7", false, 0, 0, Q::Major, "", 0},
      {kCMajor, "12", true, 1, 1, Q::Major, "2", 0},
      {kCMajor, "#4o", true, 1, 4, Q::Diminished, "", 1},
      {kCMajor, "4m", true, 1, 4, Q::Minor, "", 0},
      {kCMajor, "IV7", true, 2, 4, Q::Major, "7", 0},
      {kCMajor, "viio", true, 2, 7, Q::Diminished, "", 0},
      {kCMajor, "vi", true, 2, 6, Q::Minor, "", 0},
      {kCMajor, "IV+", true, 2, 4, Q::Augmented, "", 0},
      {kCMajor, "Im", true, 2, 1, Q::Major, "m", 0},
      {kCMajor, "bVII", true, 2, 7, Q::Major, "", -1},
      {kCMajor, "E#", true, 0, 3, Q::Major, "", 1},
      {kCMajor, "Fb", true, 0, 4, Q::Major, "", -1},
      {kEbMajor, "E", true, 0, 1, Q::Major, "", 1},
      {kEbMajor, "Ab", true, 0, 4, Q::Major, "", 0},
      {kEbMajor, "A", true, 0, 4, Q::Major, "", 1},
      {kCSharpMajor, "C", true, 0, 1, Q::Major, "", -1},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedChord chord = ParseChord(c.key, c.text);
    ASSERT_EQ(chord.valid, c.valid);
    if (!c.valid) {
      EXPECT_TRUE(chord.text.empty());
      continue;
    }
    EXPECT_EQ(chord.text, c.text);
    EXPECT_EQ(chord.notation, c.notation);
    EXPECT_EQ(chord.degree, c.degree);
    EXPECT_EQ(chord.quality, c.quality);
    EXPECT_EQ(chord.extension, c.extension);
    EXPECT_EQ(chord.accidental, c.accidental);
  }
}

std::string RowText(const ChordKey& key) {
  std::string text;
  for (const MusicNote& n : ScaleNotes(key)) {
    if (!text.empty()) text += ' ';
    text += "CDEFGAB"[n.letter];
    if (n.accidental > 0) text += '#';
    if (n.accidental < 0) text += 'b';
  }
  return text;
}

TEST(ChordParser, ScaleRowsUseSingleAccidentalsAndEnharmonicTwins) {
  struct Row {
    MusicNote tonic;
    int scale;
    const char* notes;
  };
  const Row rows[] = {
      {{0, 1}, kMajorScale, "C# D# E# F# G# A# B#"}, {{0, -1}, kMajorScale, "Cb Db Eb Fb Gb Ab Bb"},
      {{4, -1}, kMajorScale, "Gb Ab Bb Cb Db Eb F"}, {{5, 1}, kMinorScale, "A# B# C# D# E# F# G#"},
      {{1, 1}, kMinorScale, "D# E# F# G# A# B C#"},  {{5, -1}, kMinorScale, "Ab Bb Cb Db Eb Fb Gb"},
      {{2, -1}, kMinorScale, "Eb F Gb Ab Bb Cb Db"}, {{6, 1}, kMajorScale, "C D E F G A B"},
      {{1, 1}, kMajorScale, "Eb F G Ab Bb C D"},     {{2, 1}, kMajorScale, "F G A Bb C D E"},
      {{3, -1}, kMajorScale, "E F# G# A B C# D#"},   {{4, 1}, kMajorScale, "Ab Bb C Db Eb F G"},
      {{5, 1}, kMajorScale, "Bb C D Eb F G A"},      {{6, 1}, kMinorScale, "C D Eb F G Ab Bb"},
      {{0, -1}, kMinorScale, "B C# D E F# G A"},     {{1, -1}, kMinorScale, "C# D# E F# G# A B"},
      {{2, 1}, kMinorScale, "F G Ab Bb C Db Eb"},    {{3, -1}, kMinorScale, "E F# G A B C D"},
      {{4, -1}, kMinorScale, "F# G# A B C# D E"},
  };
  for (const Row& r : rows) EXPECT_EQ(RowText({r.tonic, r.scale}), r.notes);
  // Every row of every tonic holds each letter once with single accidentals.
  for (int scale = 0; scale < 2; ++scale)
    for (int letter = 0; letter < 7; ++letter)
      for (int acc = -1; acc <= 1; ++acc) {
        int seen = 0;
        for (const MusicNote& n : ScaleNotes({{letter, acc}, scale})) {
          seen |= 1 << n.letter;
          EXPECT_LE(std::abs(n.accidental), 1);
        }
        EXPECT_EQ(seen, 0x7f);
      }
}

}  // namespace
}  // namespace bhtext
