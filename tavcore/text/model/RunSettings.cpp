#include "tavcore/text/model/RunSettings.h"

#include <algorithm>
#include <cmath>

namespace bhtext {
namespace {
bool Near(double a, double b) { return std::fabs(a - b) < 1e-10; }
}  // namespace

RunSettings::RunSettings() : fill_(MakeSolidFill({0, 0, 0, 1})) {}

RunSettings& RunSettings::SetFontSize(double size) {
  fontSize_ = std::clamp(size, 1.0, 10000.0);
  if (std::isnan(size)) fontSize_ = 1.0;
  return *this;
}

TextFeatureFlags RunSettings::GetTextFeatures() const {
  TextFeatureFlags flags = baseTextFeatures_;
  if (capitalization_ == kSmallCaps) flags.Set(TextFeature::SmallCaps);
  if (monospacedNumbers_) flags.Set(TextFeature::TabularNumbers);
  if (std::fabs(kerning_) > 0.005 || !ligatures_) flags.Set(TextFeature::NoLigatures);
  return flags;
}

bool RunSettings::operator==(const RunSettings& o) const {
  // The numbers and flags first: the font's names and the fill cost the most to compare.
  return Near(fontSize_, o.fontSize_) && characterSizeMode_ == o.characterSizeMode_ &&
         Near(kerning_, o.kerning_) && superscript_ == o.superscript_ &&
         Near(stroke_.width, o.stroke_.width) && ColorsEqual(stroke_.color, o.stroke_.color) &&
         underline_ == o.underline_ && ColorsEqual(underlineColor_, o.underlineColor_) &&
         ColorsEqual(backgroundColor_, o.backgroundColor_) && strikethrough_ == o.strikethrough_ &&
         capitalization_ == o.capitalization_ && monospacedNumbers_ == o.monospacedNumbers_ &&
         preserveForegroundColor_ == o.preserveForegroundColor_ && ligatures_ == o.ligatures_ &&
         Near(fontScaleFactor_, o.fontScaleFactor_) && font_ == o.font_ && FillsEqual(fill_, o.fill_) &&
         chord_ == o.chord_ && chordRanges_ == o.chordRanges_;
}

}  // namespace bhtext
