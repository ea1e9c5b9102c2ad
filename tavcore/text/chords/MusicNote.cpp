#include "tavcore/text/chords/MusicNote.h"

namespace bhtext {
namespace {

constexpr int kNaturalSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMajorSteps[6] = {2, 2, 1, 2, 2, 2};
constexpr int kMinorSteps[6] = {2, 1, 2, 2, 1, 2};

int Mod12(int v) { return ((v % 12) + 12) % 12; }

// Tonics whose own row would need a double sharp or flat, with the tonic whose row replaces it.
struct Enharmonic {
  int scale;
  MusicNote from;
  MusicNote to;
};
constexpr Enharmonic kEnharmonicRows[] = {
    {kMajorScale, {6, 1}, {0, 0}},  {kMajorScale, {1, 1}, {2, -1}}, {kMajorScale, {2, 1}, {3, 0}},
    {kMajorScale, {3, -1}, {2, 0}}, {kMajorScale, {4, 1}, {5, -1}}, {kMajorScale, {5, 1}, {6, -1}},
    {kMinorScale, {6, 1}, {0, 0}},  {kMinorScale, {0, -1}, {6, 0}}, {kMinorScale, {1, -1}, {0, 1}},
    {kMinorScale, {2, 1}, {3, 0}},  {kMinorScale, {3, -1}, {2, 0}}, {kMinorScale, {4, -1}, {3, 1}},
};

std::array<MusicNote, 7> BuildRow(MusicNote tonic, int scale) {
  for (const Enharmonic& e : kEnharmonicRows)
    if (e.scale == scale && e.from == tonic) tonic = e.to;
  const int* steps = scale == kMinorScale ? kMinorSteps : kMajorSteps;
  std::array<MusicNote, 7> row;
  row[0] = tonic;
  int pitch = kNaturalSemitones[tonic.letter] + tonic.accidental;
  for (int i = 1; i < 7; ++i) {
    pitch += steps[i - 1];
    int letter = (tonic.letter + i) % 7;
    int diff = Mod12(pitch - kNaturalSemitones[letter]);
    row[i] = {letter, diff > 6 ? diff - 12 : diff};
  }
  return row;
}

int NoteIndex(const MusicNote& n) { return n.letter * 3 + n.accidental + 1; }

struct Rows {
  std::array<std::array<MusicNote, 7>, 21> rows[2];
  Rows() {
    for (int scale = 0; scale < 2; ++scale)
      for (int letter = 0; letter < 7; ++letter)
        for (int acc = -1; acc <= 1; ++acc)
          rows[scale][NoteIndex({letter, acc})] = BuildRow({letter, acc}, scale);
  }
};

const Rows& ScaleRows() {
  static const Rows rows;
  return rows;
}

}  // namespace

int PitchClass(const MusicNote& note) { return Mod12(kNaturalSemitones[note.letter] + note.accidental) + 1; }

const std::array<MusicNote, 7>& ScaleNotes(const ChordKey& key) {
  int scale = key.scale == kMinorScale ? kMinorScale : kMajorScale;
  return ScaleRows().rows[scale][NoteIndex(key.tonic)];
}

ChordQuality DiatonicQuality(int scale, int degree) {
  using Q = ChordQuality;
  static constexpr Q kMajor[7] = {Q::Major, Q::Minor, Q::Minor, Q::Major, Q::Major, Q::Minor, Q::Diminished};
  static constexpr Q kMinor[7] = {Q::Minor, Q::Diminished, Q::Major, Q::Minor, Q::Minor, Q::Major, Q::Major};
  if (degree < 1 || degree > 7) return Q::Major;
  return scale == kMinorScale ? kMinor[degree - 1] : kMajor[degree - 1];
}

bool NoteFromKeyIndex(unsigned index, MusicNote& note) {
  if (index > 20) return false;
  int letterFromA = static_cast<int>(index) / 3;  // A 0 ... G 6
  note = {(letterFromA + 5) % 7, static_cast<int>(index) % 3 - 1};
  return true;
}

}  // namespace bhtext
