#pragma once
// The character settings of one run: font, size, fill, decorations, script level, chord.
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tavcore/text/fonts/FontDescriptor.h"
#include "tavcore/text/base/TextFeature.h"
#include "tavcore/text/base/Color.h"
#include "tavcore/text/model/TextFill.h"

namespace bhtext {

enum TextCapitalization : int32_t {
  kCapsNone = 0,
  kAllCaps = 1,
  kAllLowercase = 2,
  kSmallCaps = 3,
  kTitleCase = 4,
  kStartCase = 5
};
enum CharacterSizeMode : int32_t {
  kSizeNormal = 0,
  kSizeScaledByDocumentHeight = 1,
  kSizeScaledByDocumentWidth = 2
};

struct TextStroke {
  double width = 0.0;
  Color color{1, 1, 1, 1};
};

struct ChordRange {
  int32_t start = 0;
  int32_t end = 0;
  friend bool operator==(const ChordRange&, const ChordRange&) = default;
};

class RunSettings {
 public:
  RunSettings();

  RunSettings& SetFont(const FontDescriptor& font) {
    font_ = font;
    return *this;
  }
  RunSettings& SetFont(FontDescriptor&& font) {
    font_ = std::move(font);
    return *this;
  }
  const FontDescriptor& GetFont() const { return font_; }
  // Clamped to 1 ... 10000 points.
  RunSettings& SetFontSize(double size);
  double GetFontSize() const { return fontSize_; }
  RunSettings& SetCharacterSizeMode(int32_t v) {
    characterSizeMode_ = v;
    return *this;
  }
  int32_t GetCharacterSizeMode() const { return characterSizeMode_; }
  RunSettings& SetKerning(double v) {
    kerning_ = v;
    return *this;
  }
  double GetKerning() const { return kerning_; }
  RunSettings& SetSuperscript(int32_t v) {
    superscript_ = v;
    return *this;
  }
  int32_t GetSuperscript() const { return superscript_; }
  RunSettings& SetFill(TextFillPtr fill) {
    fill_ = std::move(fill);
    return *this;
  }
  TextFillPtr GetFill() const { return fill_; }
  RunSettings& SetBackgroundColor(const std::optional<Color>& c) {
    backgroundColor_ = c;
    return *this;
  }
  const std::optional<Color>& GetBackgroundColor() const { return backgroundColor_; }
  RunSettings& SetStroke(const TextStroke& s) {
    stroke_ = s;
    return *this;
  }
  const TextStroke& GetStroke() const { return stroke_; }
  RunSettings& SetUnderline(bool v) {
    underline_ = v;
    return *this;
  }
  bool GetUnderline() const { return underline_; }
  RunSettings& SetUnderlineColor(const std::optional<Color>& c) {
    underlineColor_ = c;
    return *this;
  }
  const std::optional<Color>& GetUnderlineColor() const { return underlineColor_; }
  RunSettings& SetStrikethrough(bool v) {
    strikethrough_ = v;
    return *this;
  }
  bool GetStrikethrough() const { return strikethrough_; }
  RunSettings& SetCapitalization(int32_t v) {
    capitalization_ = v;
    return *this;
  }
  int32_t GetCapitalization() const { return capitalization_; }
  RunSettings& SetMonospacedNumbers(bool v) {
    monospacedNumbers_ = v;
    return *this;
  }
  bool GetMonospacedNumbers() const { return monospacedNumbers_; }
  RunSettings& SetChord(const icu::UnicodeString& chord) {
    chord_ = chord;
    return *this;
  }
  const icu::UnicodeString& GetChord() const { return chord_; }
  RunSettings& SetChordRanges(std::vector<ChordRange> ranges) {
    chordRanges_ = std::move(ranges);
    return *this;
  }
  const std::vector<ChordRange>& GetChordRanges() const { return chordRanges_; }
  RunSettings& SetPreserveForegroundColor(bool v) {
    preserveForegroundColor_ = v;
    return *this;
  }
  bool GetPreserveForegroundColor() const { return preserveForegroundColor_; }
  RunSettings& SetLigatures(bool v) {
    ligatures_ = v;
    return *this;
  }
  bool GetLigatures() const { return ligatures_; }
  RunSettings& SetFontScaleFactor(double v) {
    fontScaleFactor_ = v;
    return *this;
  }
  double GetFontScaleFactor() const { return fontScaleFactor_; }

  // Shaping features: kerning always; small caps, tabular figures, and no ligatures when the
  // run is spaced out or asks for none.
  TextFeatureFlags GetTextFeatures() const;

  bool operator==(const RunSettings& other) const;

 private:
  FontDescriptor font_;
  double fontSize_ = 12.0;
  int32_t characterSizeMode_ = kSizeNormal;
  double kerning_ = 0.0;
  int32_t superscript_ = 0;
  TextFillPtr fill_;
  std::optional<Color> backgroundColor_;
  TextStroke stroke_;
  bool underline_ = false;
  std::optional<Color> underlineColor_;
  bool strikethrough_ = false;
  int32_t capitalization_ = kCapsNone;
  bool monospacedNumbers_ = false;
  icu::UnicodeString chord_;
  std::vector<ChordRange> chordRanges_;
  bool preserveForegroundColor_ = false;
  TextFeatureFlags baseTextFeatures_{TextFeature::Kerning};
  bool ligatures_ = true;
  double fontScaleFactor_ = 1.0;
};

}  // namespace bhtext
