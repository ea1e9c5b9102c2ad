#pragma once
// Writes a chord text read in one key for another key and in a chosen notation, part by part for a
// chord with a bass note after a slash, and reports where the free extension text lies in the
// result. A text that is not a chord comes back unchanged. Stateless; safe on any thread.
#include <string>
#include <string_view>
#include <vector>

#include "tavcore/text/chords/ChordParser.h"

namespace bhtext {

// Byte offsets into the written text: [start, end).
struct ChordTextRange {
  int start = 0;
  int end = 0;
  friend bool operator==(const ChordTextRange&, const ChordTextRange&) = default;
};

std::string ChordTransposer(const ChordKey& from, const ChordKey& to, int notation, std::string_view text,
                            std::vector<ChordTextRange>* ranges);

ParsedChord ChangeChordScale(const ParsedChord& chord, int fromScale, int toScale);
std::string RenderChord(const ParsedChord& chord, const ChordKey& key, int notation,
                        std::vector<ChordTextRange>* ranges, int offset);
MusicNote ShiftNote(const MusicNote& note, int semitones);
std::string AccidentalMarks(int n);

// The chord key of a music key enumeration value (A flat 0 ... G sharp 20) and scale (1 minor);
// an index outside the enumeration names `fallback`.
ChordKey ChordKeyFromMusicKey(unsigned keyIndex, unsigned scale, const MusicNote& fallback);

}  // namespace bhtext
