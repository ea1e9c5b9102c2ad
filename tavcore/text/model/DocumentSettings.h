#pragma once
// Settings of a whole text document, and its default paragraph and run settings.
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>

#include "tavcore/text/base/Color.h"
#include "tavcore/text/model/ParagraphSettings.h"
#include "tavcore/text/model/RunSettings.h"

namespace bhtext {

enum VerticalAlignment : int32_t { kVerticalTop = 0, kVerticalMiddle = 1, kVerticalBottom = 2 };
enum TextTransform : int32_t {
  kTransformNone = 0,
  kTransformSingleLine = 1,
  kTransformReplaceLineReturns = 2,
  kTransformOneWordPerLine = 3,
  kTransformOneCharacterPerLine = 4
};
enum ScaleBehavior : int32_t {
  kScaleNone = 0,
  kScaleAdjustContainerHeight = 1,
  kScaleFontUp = 2,
  kScaleFontDown = 3,
  kScaleFontUpDown = 4
};

struct TextShadow {
  bool enabled = false;
  float radius = 5.0f;
  float opacity = 0.75f;
  Color color{0, 0, 0, 1};
  float angle = 45.0f;
  float offset = 5.0f;
};

struct ChordZivSettings {
  bool enabled = false;
  int32_t notation = 0;
  std::optional<Color> color;
};

struct Margins {
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
};

struct DocumentSettings {
  int32_t verticalAlignment = kVerticalMiddle;
  int32_t transform = kTransformNone;
  icu::UnicodeString transformDelimiter{u"  \u2022  "};
  int32_t scaleBehavior = kScaleNone;
  double paperWidth = 0.0;
  Margins margins;
  TextShadow shadow;
  ChordZivSettings chordZiv;
  bool marginsSet = false;
};

struct TextDocumentAttributes {
  ParagraphSettings paragraph;
  RunSettings run;
};

}  // namespace bhtext
