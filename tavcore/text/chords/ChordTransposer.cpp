#include "tavcore/text/chords/ChordTransposer.h"

#include <cstdlib>

namespace bhtext {
namespace {

constexpr MusicNote kSharpNotes[12] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 0},
                                       {3, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {6, 0}};
constexpr MusicNote kFlatNotes[12] = {{0, 0},  {1, -1}, {1, 0},  {2, -1}, {2, 0},  {3, 0},
                                      {4, -1}, {4, 0},  {5, -1}, {5, 0},  {6, -1}, {6, 0}};

void AddRange(std::vector<ChordTextRange>* ranges, int start, int end) {
  if (ranges) ranges->push_back({start, end});
}

std::string QualityMark(ChordQuality quality, const char* const marks[4]) {
  return marks[static_cast<int>(quality) & 3];
}

std::string WithExtension(std::string prefix, const ParsedChord& chord, std::vector<ChordTextRange>* ranges,
                          int offset) {
  if (!chord.extension.empty()) {
    int start = offset + static_cast<int>(prefix.size());
    AddRange(ranges, start, start + static_cast<int>(chord.extension.size()));
  }
  return prefix + chord.extension;
}

std::string RenderLetterChord(const ParsedChord& chord, const ChordKey& key,
                              std::vector<ChordTextRange>* ranges, int offset) {
  static const char* const kMarks[4] = {"", "m", "dim", "aug"};
  MusicNote root = ShiftNote(ScaleNotes(key)[(chord.degree - 1) % 7], chord.accidental);
  std::string prefix(1, "CDEFGAB"[root.letter]);
  if (root.accidental > 0) prefix += '#';
  if (root.accidental < 0) prefix += 'b';
  prefix += QualityMark(chord.quality, kMarks);
  return WithExtension(std::move(prefix), chord, ranges, offset);
}

std::string RenderNumberChord(const ParsedChord& chord, std::vector<ChordTextRange>* ranges, int offset) {
  static const char* const kMarks[4] = {"", "m", "o", "+"};
  std::string prefix =
      AccidentalMarks(chord.accidental) + std::to_string(chord.degree) + QualityMark(chord.quality, kMarks);
  return WithExtension(std::move(prefix), chord, ranges, offset);
}

std::string RenderNumeralChord(const ParsedChord& chord, std::vector<ChordTextRange>* ranges, int offset) {
  static const char* const kMarks[4] = {"", "", "o", "+"};
  static const char* const kUpper[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};
  static const char* const kLower[7] = {"i", "ii", "iii", "iv", "v", "vi", "vii"};
  bool lower = chord.quality == ChordQuality::Minor || chord.quality == ChordQuality::Diminished;
  int index = (chord.degree - 1) % 7;
  std::string prefix = AccidentalMarks(chord.accidental) + (lower ? kLower : kUpper)[index] +
                       QualityMark(chord.quality, kMarks);
  return WithExtension(std::move(prefix), chord, ranges, offset);
}

std::string RenderSolfegeChord(const ParsedChord& chord, const ChordKey& key) {
  static const char* const kMajor[7][3] = {{"Ti", "Do", "Di"}, {"Ra", "Re", "Ri"},  {"Me", "Mi", "Fa"},
                                           {"Mi", "Fa", "Fi"}, {"Se", "Sol", "Si"}, {"Le", "La", "Li"},
                                           {"Te", "Ti", "Do"}};
  static const char* const kMinor[7][3] = {{"Le", "La", "Li"}, {"Te", "Ti", "Do"}, {"Ti", "Do", "Di"},
                                           {"Ra", "Re", "Ri"}, {"Me", "Mi", "Fa"}, {"Mi", "Fa", "Fi"},
                                           {"Se", "Sol", "Si"}};
  int sign = chord.accidental > 0 ? 2 : chord.accidental < 0 ? 0 : 1;
  int index = (chord.degree - 1) % 7;
  return key.scale == kMinorScale ? kMinor[index][sign] : kMajor[index][sign];
}

}  // namespace

MusicNote ShiftNote(const MusicNote& note, int n) {
  if (n == 0) return note;
  long long q = (static_cast<long long>(PitchClass(note)) - 1 + n) % 12;
  if (q < 0) q += 12;
  return n > 0 ? kSharpNotes[q] : kFlatNotes[q];
}

std::string AccidentalMarks(int n) {
  if (n > 0) return std::string(static_cast<size_t>(n), '#');
  if (n < 0) return std::string(static_cast<size_t>(-static_cast<long long>(n)), 'b');
  return {};
}

ParsedChord ChangeChordScale(const ParsedChord& chord, int fromScale, int toScale) {
  if (fromScale == toScale || chord.quality != DiatonicQuality(fromScale, chord.degree)) return chord;
  ParsedChord changed = chord;
  changed.quality = DiatonicQuality(toScale, chord.degree);
  return changed;
}

std::string RenderChord(const ParsedChord& chord, const ChordKey& key, int notation,
                        std::vector<ChordTextRange>* ranges, int offset) {
  switch (notation) {
    case kNotationNumbers:
      return RenderNumberChord(chord, ranges, offset);
    case kNotationNumerals:
      return RenderNumeralChord(chord, ranges, offset);
    case kNotationDoReMi:
      return RenderSolfegeChord(chord, key);
    default:
      return RenderLetterChord(chord, key, ranges, offset);
  }
}

std::string ChordTransposer(const ChordKey& from, const ChordKey& to, int notation, std::string_view text,
                            std::vector<ChordTextRange>* ranges) {
  // "^(.+)/(.+)$": the last slash with text on both sides splits (a trailing slash does not count,
  // so "C/E/" splits before "E/"); a line break anywhere defeats it.
  size_t slash = text.size() < 3 ? std::string_view::npos : text.substr(0, text.size() - 1).rfind('/');
  bool split = slash != std::string_view::npos && slash > 0 &&
               text.find_first_of("\r\n") == std::string_view::npos;
  if (!split) {
    ParsedChord chord = ParseChord(from, text);
    if (!chord.valid) return std::string(text);
    return RenderChord(ChangeChordScale(chord, from.scale, to.scale), to, notation, ranges, 0);
  }
  std::string_view chordPart = text.substr(0, slash);
  std::string_view bassPart = text.substr(slash + 1);
  ParsedChord chord = ParseChord(from, chordPart);
  if (!chord.valid) return std::string(text);
  std::string written = RenderChord(ChangeChordScale(chord, from.scale, to.scale), to, notation, ranges, 0);
  ParsedChord bass = ParseChord(from, bassPart);
  int chordLength = static_cast<int>(written.size());
  if (!bass.valid) {
    AddRange(ranges, chordLength, chordLength + 1 + static_cast<int>(bassPart.size()));
    return written + "/" + std::string(bassPart);
  }
  std::string bassWritten =
      RenderChord(ChangeChordScale(bass, from.scale, to.scale), to, notation, ranges, chordLength + 1);
  return written + "/" + bassWritten;
}

ChordKey ChordKeyFromMusicKey(unsigned keyIndex, unsigned scale, const MusicNote& fallback) {
  ChordKey key;
  if (!NoteFromKeyIndex(keyIndex, key.tonic)) key.tonic = fallback;
  key.scale = scale == 1 ? kMinorScale : kMajorScale;
  return key;
}

}  // namespace bhtext
