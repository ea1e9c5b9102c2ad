#pragma once
// The laid-out form of a text document inside a frame: lines of positioned, styled characters.
// The renderer makes one per text element, sets the document, the frame size and the chord
// switch, and asks for the lines; every query arranges first when an input changed.
#include <unicode/ubidi.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "tavcore/text/layout/LineBreaking.h"
#include "tavcore/text/layout/Model.h"
#include "tavcore/text/layout/ShapedTextRun.h"

namespace bhtext {

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

inline Rect Union(const Rect& a, const Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// One positioned glyph of an arranged text.
class Character : public ShapedCharacter {
 public:
  // `glyph`: the glyph of the shaped character's font, glyph id and strike (null without a font).
  Character(const ShapedCharacter& shaped, std::shared_ptr<Glyph> glyph, bool hasSourceIndex,
            int32_t indexBase, bool isWhitespace, int32_t scriptLevel, Vec2 position,
            std::shared_ptr<TextFillBase> fill, TextStroke stroke, std::optional<Color> underlineColor,
            std::optional<Color> backgroundColor, bool strikethrough, bool underline, double lineHeight,
            double bitmapOffset, bool isAnnotation, bool isParagraphEnd);
  // The glyph looked up in the shaped character's font.
  Character(const ShapedCharacter& shaped, bool hasSourceIndex, int32_t indexBase, bool isWhitespace,
            int32_t scriptLevel, Vec2 position, std::shared_ptr<TextFillBase> fill, TextStroke stroke,
            std::optional<Color> underlineColor, std::optional<Color> backgroundColor, bool strikethrough,
            bool underline, double lineHeight, double bitmapOffset, bool isAnnotation, bool isParagraphEnd)
      : Character(shaped,
                  shaped.GetFont() ? shaped.GetFont()->GetGlyph(shaped.GetGlyphId(), shaped.GetBitmapStrike())
                                   : nullptr,
                  hasSourceIndex, indexBase, isWhitespace, scriptLevel, position, std::move(fill), stroke,
                  underlineColor, backgroundColor, strikethrough, underline, lineHeight, bitmapOffset,
                  isAnnotation, isParagraphEnd) {}

  int32_t GetSourceIndex() const { return sourceIndex_; }
  bool HasSourceIndex() const { return hasSourceIndex_; }
  bool IsWhitespace() const { return isWhitespace_; }
  const std::shared_ptr<Glyph>& GetGlyph() const { return glyph_; }
  const GlyphBounds& GlyphBoundsOf() const { return glyphBounds_; }
  const std::optional<double>& GetAscent() const { return ascent_; }
  const Vec2& ScriptShift() const { return scriptShift_; }
  Vec2& Position() { return position_; }
  const Vec2& Position() const { return position_; }
  // The shaped advance plus the justification extra.
  Vec2 GetAdvance() const { return {ShapedCharacter::GetAdvance().x + justifyExtra_.x,
                                    ShapedCharacter::GetAdvance().y + justifyExtra_.y}; }
  void SetJustifyExtra(Vec2 extra) { justifyExtra_ = extra; }
  const std::shared_ptr<TextFillBase>& GetFill() const { return fill_; }
  // A decoration without its own colour shares the text's fill (no copy of the pointer is kept).
  const std::shared_ptr<TextFillBase>& GetStrikethroughFill() const {
    return strikethroughSharesFill_ ? fill_ : strikethroughFill_;
  }
  const std::shared_ptr<TextFillBase>& GetUnderlineFill() const {
    return underlineSharesStrikethrough_ ? GetStrikethroughFill() : underlineFill_;
  }
  const Rect& FillBounds() const { return fillBounds_; }
  void SetFillBounds(const Rect& bounds) { fillBounds_ = bounds; }
  const TextStroke& Stroke() const { return stroke_; }
  bool HasStroke() const { return stroke_.width != 0; }
  const std::optional<Color>& BackgroundColor() const { return backgroundColor_; }
  bool HasStrikethrough() const { return strikethrough_; }
  double GetStrikethroughOffset() const { return strikethroughOffset_; }
  double GetStrikethroughThickness() const { return strikethroughThickness_; }
  bool HasUnderline() const { return underline_; }
  double GetUnderlineOffset() const { return underlineOffset_; }
  double GetUnderlineThickness() const { return underlineThickness_; }
  double GetLineHeight() const { return lineHeight_; }
  double GetBitmapOffsetOfLine() const { return bitmapOffset_; }
  bool IsAnnotation() const { return isAnnotation_; }
  bool IsParagraphEnd() const { return isParagraphEnd_; }
  int32_t GetTabAlignment() const { return tabAlignment_; }
  void SetTabAlignment(int32_t alignment) { tabAlignment_ = alignment; }
  bool IsTab() const { return isTab_; }
  void SetIsTab(bool tab) { isTab_ = tab; }
  bool IsDecimalSeparator() const { return isDecimalSeparator_; }
  void SetIsDecimalSeparator(bool value) { isDecimalSeparator_ = value; }
  double GetTabDistance() const { return tabDistance_; }
  void SetTabDistance(double distance) { tabDistance_ = distance; }
  bool IsEdgeWhitespace() const { return isEdgeWhitespace_; }
  void SetIsEdgeWhitespace(bool value) { isEdgeWhitespace_ = value; }

 private:
  bool hasSourceIndex_;
  int32_t sourceIndex_;
  bool isWhitespace_;
  std::shared_ptr<Glyph> glyph_;
  GlyphBounds glyphBounds_;
  std::optional<double> ascent_;
  Vec2 scriptShift_;
  Vec2 position_;
  Vec2 justifyExtra_;
  std::shared_ptr<TextFillBase> fill_;
  std::shared_ptr<TextFillBase> strikethroughFill_;
  Rect fillBounds_;
  TextStroke stroke_;
  std::shared_ptr<TextFillBase> underlineFill_;
  bool strikethroughSharesFill_ = false;
  bool underlineSharesStrikethrough_ = false;
  std::optional<Color> backgroundColor_;
  bool strikethrough_;
  double strikethroughOffset_ = 0;
  double strikethroughThickness_ = 0;
  bool underline_;
  double underlineOffset_ = 0;
  double underlineThickness_ = 0;
  double lineHeight_;
  double bitmapOffset_;
  bool isAnnotation_;
  bool isParagraphEnd_;
  int32_t tabAlignment_ = 0;
  bool isTab_ = false;
  bool isDecimalSeparator_ = false;
  double tabDistance_ = 0;
  bool isEdgeWhitespace_ = false;
};

using CharacterList = std::vector<std::shared_ptr<Character>>;

class Line {
 public:
  Line(CharacterList characters, int32_t firstIndex, double left, double right, double top, double height,
       double bitmapOffset, bool hasChords, int32_t alignment, int32_t paragraphNumber);

  void Offset(double dy);
  // Drops leading edge whitespace and applies the alignment; uses up the break indexes it spreads
  // justification over.
  void Align(double freeSpace, bool justifyAllowed, std::vector<int32_t>& breakIndexes);
  double LeadingEdgeWidth() const;
  double TrailingEdgeWidth() const;

  const CharacterList& GetCharacters() const { return characters_; }
  int32_t GetFirstIndex() const { return firstIndex_; }
  int32_t GetParagraphNumber() const { return paragraphNumber_; }
  double GetLeft() const { return left_; }
  double GetRight() const { return right_; }
  double GetTop() const { return top_; }
  double GetHeight() const { return height_; }
  double GetBitmapOffset() const { return bitmapOffset_; }
  double GetAscent() const { return ascent_; }
  double GetChordRowHeight() const { return chordRowHeight_; }
  int32_t GetAlignment() const { return alignment_; }

 private:
  CharacterList characters_;
  int32_t firstIndex_;
  int32_t paragraphNumber_;
  double left_;
  double right_;
  double top_;
  double height_;
  double bitmapOffset_;
  double ascent_ = 0;
  double chordRowHeight_ = 0;
  int32_t alignment_;
};

// Advance width of a character sequence with `kerning` between characters.
double MeasureAdvance(const CharacterList& characters, double kerning);

struct CellFrame {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::optional<Color> backgroundColor;
  std::optional<double> borderWidth;
  std::optional<Color> borderColor;
  int32_t mergeTarget = -1;
};

// A group of neighbouring runs shaped together: same kind, features and font.
struct ShapingSegment {
  std::vector<std::shared_ptr<RunBase>> runs;
  std::shared_ptr<Font> font;
  TextFeatureFlags features;
  int32_t kind = 0;
  int32_t start = 0;
};

// A segment's capitalised text with one copy of the run settings per UTF-16 unit.
struct SegmentText {
  icu::UnicodeString text;
  std::vector<RunSettings> settings;
};
SegmentText GetSegmentText(const ShapingSegment& segment);
std::vector<ShapingSegment> SplitShapingSegments(const Paragraph& paragraph);

// What the shaping of a piece of text needs to know of its character at a cluster: the offset
// that makes the cluster a paragraph index, the run settings, and a superscript level that
// replaces the settings' own.
struct CharacterSettings {
  int textOffset = 0;
  const RunSettings* settings = nullptr;
  std::optional<int> scriptLevel;
};
using CharacterSettingsLookup = std::function<CharacterSettings(int)>;
// Run settings shared by the characters of a run (copying them per character is costly).
using SharedRunSettings = std::shared_ptr<const RunSettings>;

class ArrangedText {
 public:
  // Both pointers stay valid for the whole arrangement: the arrangement's state keeps what they
  // point to (copies of characters and settings cost an atomic count each).
  struct CharacterLookup {
    const ShapedCharacter* shaped = nullptr;
    std::vector<ShapedCharacter> annotations;
    const RunSettings* settings = nullptr;
    bool isEdgeWhitespace = false;
  };

  struct ArrangeState;

  ArrangedText() = default;

  void SetDocument(std::shared_ptr<TextDocument> document);
  const std::shared_ptr<TextDocument>& GetDocument() const { return document_; }
  void SetSize(double width, double height);
  std::pair<double, double> GetSize() const { return {width_, height_}; }
  void SetShowChords(bool show);
  bool IsStopAtOverflow() const { return false; }

  // Arranges when an input changed, fitting the font scale when the document asks for it.
  void EnsureArranged();
  bool IsTruncated();
  const std::vector<Line>& GetLines();
  // Union of every character's box, shadow and stroke included.
  Rect GetCharacterBounds();
  void ForEachLineBounds(std::function<void(int32_t alignment, const Rect& bounds, bool hasVisibleCharacter)> fn);

  // Results of the last arrangement.
  const std::optional<Rect>& GetContentFrame() const { return contentFrame_; }
  std::pair<double, double> GetContentSize() const { return {contentWidth_, contentHeight_}; }
  int32_t GetFirstHiddenIndex() const { return firstHiddenIndex_; }
  int32_t GetLastVisibleIndex() const { return lastVisibleIndex_; }
  double GetFitScale() const { return fitScale_; }
  double GetFontScale() const { return fontScale_; }
  bool WordWasBroken() const { return wordWasBroken_; }
  const std::vector<CellFrame>& GetCellFrames() const { return cellFrames_; }
  const std::optional<TextShadow>& GetShadow() const { return shadow_; }
  bool IsArranged() const { return isArranged_; }
  // How often the text was laid out and how often HarfBuzz shaped for it, since it was made.
  int64_t GetArrangeCount() const { return arrangeCount_; }
  int64_t GetShapingCount() const { return shaping_.GetShapingCount(); }

  // The size a run's font is laid out at: size mode, fit and font scales, clamped to [10, 4000].
  double EffectiveSize(const RunSettings& settings, double factor = 1.0) const;

 private:
  void ArrangeAtScale(double scale, std::optional<double> fontScale, bool layoutAll, double& ratio, bool& overflows);
  void DoArrange(bool layoutAll);
  void FitScale(double ratio, bool overflows);
  double PredictHeight(double scale) const;
  void ArrangeParagraph(ArrangeState& state, bool layoutAll, const std::shared_ptr<Paragraph>& paragraph);
  void EnterTableCell(ArrangeState& state, int32_t index, const Margins& margins);
  void CloseRow(ArrangeState& state);
  void ArrangeLine(ArrangeState& state, UBiDi* bidi, int start, int end, const std::shared_ptr<Paragraph>& paragraph,
                   bool layoutAll, bool isLastLine, std::vector<CharacterLookup> listCharacters);
  void FinishTabSegment(ArrangeState& state);
  void FinishLine(ArrangeState& state, bool layoutAll, bool isLastLine);
  static void ApplyFillBounds(const std::vector<Character*>& group);
  double ScaleFromPage(double x) const;

  std::vector<CharacterLookup> ProcessDirectionalRun(ArrangeState& state, int start, int end,
                                                     UBiDiDirection direction,
                                                     const std::shared_ptr<Paragraph>& paragraph);
  std::vector<ShapedCharacter> GetAnnotationCharacters(const ArrangeState& state, const RunSettings& settings,
                                                       const std::shared_ptr<Font>& font) const;
  // The run's characters in glyph order, made on first use and kept by the run.
  std::vector<const ShapedCharacter*> ShapeRunCharacters(ShapedTextRun& run, const CharacterSettingsLookup& lookup,
                                                         double sizeFactor) const;
  LineEnd GetNextLineWidth(ArrangeState& state, const std::shared_ptr<Paragraph>& paragraph, int start,
                           double startX, const std::vector<CharacterLookup>& listCharacters);
  std::vector<CharacterLookup> GetListCharacters(ArrangeState& state, const std::shared_ptr<Paragraph>& paragraph,
                                                 const std::shared_ptr<Font>& firstRunFont) const;

  std::shared_ptr<TextDocument> document_;
  double width_ = std::numeric_limits<double>::infinity();
  double height_ = std::numeric_limits<double>::infinity();
  std::optional<Rect> contentFrame_;
  bool showChords_ = false;
  bool isArranged_ = false;
  std::vector<Line> lines_;
  std::optional<TextShadow> shadow_;
  double contentWidth_ = 0;
  double contentHeight_ = 0;
  bool isTruncated_ = false;
  int32_t firstHiddenIndex_ = -1;
  int32_t lastVisibleIndex_ = -1;
  double fontScale_ = 1.0;
  double fitScale_ = 1.0;
  std::optional<Rect> characterBounds_;
  bool wordWasBroken_ = false;
  std::vector<CellFrame> cellFrames_;
  UChar32 decimalSeparator_ = u'.';
  ShapingCache shaping_;
  int64_t arrangeCount_ = 0;
};

}  // namespace bhtext
