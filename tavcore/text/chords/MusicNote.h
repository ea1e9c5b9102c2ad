#pragma once
// Note names and keys as chord texts use them. Letters count from C (C 0 ... B 6); every note
// carries at most one sharp or flat.
#include <array>

namespace bhtext {

struct MusicNote {
  int letter = 0;      // C 0, D 1, E 2, F 3, G 4, A 5, B 6
  int accidental = 0;  // -1 flat, 0 natural, +1 sharp

  friend bool operator==(const MusicNote&, const MusicNote&) = default;
};

enum MusicScale : int { kMajorScale = 0, kMinorScale = 1 };

struct ChordKey {
  MusicNote tonic;
  int scale = kMajorScale;
};

enum class ChordQuality : int { Major = 0, Minor = 1, Diminished = 2, Augmented = 3 };

// Written notation of a chord, as the chord settings of a text run number it.
enum ChordNotation : int {
  kNotationChords = 0,
  kNotationNumbers = 1,
  kNotationNumerals = 2,
  kNotationDoReMi = 3
};

// Pitch class 1 (C) to 12 (B).
int PitchClass(const MusicNote& note);

// The seven notes of the key's scale, degree 1 first; tonics whose scale would need double
// accidentals use their enharmonic twin's row.
const std::array<MusicNote, 7>& ScaleNotes(const ChordKey& key);

// The diatonic triad quality of a degree (1 to 7) in a scale.
ChordQuality DiatonicQuality(int scale, int degree);

// The 21 key constants in the order of the music key enumeration (A flat 0 ... G sharp 20).
// Returns false for an index outside 0..20.
bool NoteFromKeyIndex(unsigned index, MusicNote& note);

}  // namespace bhtext
