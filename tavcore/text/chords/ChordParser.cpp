#include "tavcore/text/chords/ChordParser.h"

#include <array>

namespace bhtext {
namespace {

// The grammars are fixed prefixes followed by a free extension, so the first alternative that
// matches at each step decides; an extension may hold anything but a line break.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool TakePrefix(std::string_view& rest, std::string_view token) {
  if (rest.substr(0, token.size()) != token) return false;
  rest.remove_prefix(token.size());
  return true;
}

// Quality tokens of letter and number chords, in the order they are tried.
ChordQuality TakeQuality(std::string_view& rest) {
  struct Token {
    std::string_view text;
    ChordQuality quality;
  };
  static constexpr Token kTokens[] = {
      {"-", ChordQuality::Minor},       {"+", ChordQuality::Augmented},  {"maj", ChordQuality::Major},
      {"min", ChordQuality::Minor},     {"m", ChordQuality::Minor},      {"dim", ChordQuality::Diminished},
      {"aug", ChordQuality::Augmented}, {"o", ChordQuality::Diminished}, {"0", ChordQuality::Diminished},
  };
  for (const Token& t : kTokens)
    if (TakePrefix(rest, t.text)) return t.quality;
  return ChordQuality::Major;
}

// "#+" or "b+" or nothing; returns the signed count.
int TakeMarks(std::string_view& rest) {
  if (rest.empty() || (rest[0] != '#' && rest[0] != 'b')) return 0;
  char mark = rest[0];
  int count = 0;
  while (!rest.empty() && rest[0] == mark) {
    rest.remove_prefix(1);
    ++count;
  }
  return mark == '#' ? count : -count;
}

ParsedChord Make(std::string_view text, int notation, int degree, ChordQuality quality,
                 std::string_view extension, int accidental) {
  ParsedChord chord;
  chord.valid = true;
  chord.text = std::string(text);
  chord.notation = notation;
  chord.degree = degree;
  chord.quality = quality;
  chord.extension = std::string(extension);
  chord.accidental = accidental;
  return chord;
}

struct Syllable {
  std::string_view text;
  int majorDegree, majorAccidental, minorDegree, minorAccidental;
};
constexpr Syllable kSyllables[] = {
    {"do", 1, 0, 3, 0}, {"di", 1, 1, 3, 1},   {"ra", 2, -1, 4, -1}, {"re", 2, 0, 4, 0},
    {"ri", 2, 1, 4, 1}, {"me", 3, -1, 5, -1}, {"ma", 3, -1, 5, -1}, {"mi", 3, 0, 5, 0},
    {"fa", 4, 0, 6, 0}, {"fi", 4, 1, 6, 1},   {"se", 5, -1, 7, -1}, {"sol", 5, 0, 7, 0},
    {"si", 5, 1, 7, 1}, {"le", 6, -1, 1, -1}, {"lo", 6, -1, 1, -1}, {"la", 6, 0, 1, 0},
    {"li", 6, 1, 1, 1}, {"te", 7, -1, 2, -1}, {"ta", 7, -1, 2, -1}, {"ti", 7, 0, 2, 0},
};

}  // namespace

ParsedChord ParseSolfegeChord(const ChordKey& key, std::string_view text) {
  if (text.size() < 2 || text.size() > 3) return {};
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Syllable& s : kSyllables) {
    if (s.text != lower) continue;
    bool minor = key.scale == kMinorScale;
    int degree = minor ? s.minorDegree : s.majorDegree;
    int accidental = minor ? s.minorAccidental : s.majorAccidental;
    return Make(text, kNotationDoReMi, degree, DiatonicQuality(key.scale, degree), {}, accidental);
  }
  return {};
}

ParsedChord ParseLetterChord(const ChordKey& key, std::string_view text) {
  if (text.empty() || HasLineBreak(text)) return {};
  static constexpr char kLetters[] = "CDEFGAB";
  int letter = -1;
  for (int i = 0; i < 7; ++i)
    if (text[0] == kLetters[i]) letter = i;
  if (letter < 0) return {};
  std::string_view rest = text.substr(1);
  int accidental = 0;
  if (TakePrefix(rest, "#") || TakePrefix(rest, "is"))
    accidental = 1;
  else if (TakePrefix(rest, "b") || TakePrefix(rest, "es"))
    accidental = -1;
  ChordQuality quality = TakeQuality(rest);
  const auto& row = ScaleNotes(key);
  int degree = 1;
  for (int i = 0; i < 7; ++i)
    if (row[i].letter == letter) {
      degree = i + 1;
      break;
    }
  return Make(text, kNotationChords, degree, quality, rest, accidental - row[degree - 1].accidental);
}

ParsedChord ParseNumberChord(std::string_view text) {
  if (HasLineBreak(text)) return {};
  std::string_view rest = text;
  int accidental = TakeMarks(rest);
  if (rest.empty() || rest[0] < '1' || rest[0] > '7') return {};
  int degree = rest[0] - '0';
  rest.remove_prefix(1);
  ChordQuality quality = TakeQuality(rest);
  return Make(text, kNotationNumbers, degree, quality, rest, accidental);
}

ParsedChord ParseNumeralChord(std::string_view text) {
  if (HasLineBreak(text)) return {};
  std::string_view rest = text;
  int accidental = TakeMarks(rest);
  struct Numeral {
    std::string_view text;
    int degree;
    bool lower;
  };
  static constexpr Numeral kNumerals[] = {
      {"iii", 3, true}, {"III", 3, false}, {"ii", 2, true}, {"II", 2, false}, {"iv", 4, true},
      {"IV", 4, false}, {"i", 1, true},    {"I", 1, false}, {"vii", 7, true}, {"VII", 7, false},
      {"vi", 6, true},  {"VI", 6, false},  {"v", 5, true},  {"V", 5, false},
  };
  const Numeral* numeral = nullptr;
  for (const Numeral& n : kNumerals)
    if (TakePrefix(rest, n.text)) {
      numeral = &n;
      break;
    }
  if (!numeral) return {};
  ChordQuality quality = numeral->lower ? ChordQuality::Minor : ChordQuality::Major;
  if (TakePrefix(rest, "+"))
    quality = ChordQuality::Augmented;
  else if (TakePrefix(rest, "dim"))
    quality = ChordQuality::Diminished;
  else if (TakePrefix(rest, "aug"))
    quality = ChordQuality::Augmented;
  else if (TakePrefix(rest, "o") || TakePrefix(rest, "0"))
    quality = ChordQuality::Diminished;
  return Make(text, kNotationNumerals, numeral->degree, quality, rest, accidental);
}

ParsedChord ParseChord(const ChordKey& key, std::string_view text) {
  ParsedChord chord = ParseSolfegeChord(key, text);
  if (!chord.valid) chord = ParseLetterChord(key, text);
  if (!chord.valid) chord = ParseNumberChord(text);
  if (!chord.valid) chord = ParseNumeralChord(text);
  return chord;
}

}  // namespace bhtext
