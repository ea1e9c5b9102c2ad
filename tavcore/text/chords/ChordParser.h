#pragma once
// Reads one chord text (letter names, Nashville numbers, roman numerals or movable-do solfege)
// against a key into a record relative to that key, so it can be written again for any key and
// notation. Stateless; safe on any thread.
#include <string>
#include <string_view>

#include "tavcore/text/chords/MusicNote.h"

namespace bhtext {

struct ParsedChord {
  bool valid = false;
  std::string text;  // the whole chord text, unchanged
  int notation = 0;  // ChordNotation it was written in
  int degree = 0;    // 1..7 from the key's tonic
  ChordQuality quality = ChordQuality::Major;
  std::string extension;  // what follows the quality token, unchanged
  int accidental = 0;     // semitones off the key's scale note on that degree
};

ParsedChord ParseChord(const ChordKey& key, std::string_view text);
ParsedChord ParseSolfegeChord(const ChordKey& key, std::string_view text);
ParsedChord ParseLetterChord(const ChordKey& key, std::string_view text);
ParsedChord ParseNumberChord(std::string_view text);
ParsedChord ParseNumeralChord(std::string_view text);

}  // namespace bhtext
