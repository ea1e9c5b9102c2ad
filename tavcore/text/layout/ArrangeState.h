#pragma once
// The working state of one arrangement (internal to the arrangement's sources).
#include <array>
#include <deque>
#include <optional>

#include "tavcore/text/layout/ArrangedText.h"
#include "tavcore/text/model/ListMarkers.h"

namespace bhtext {

// A segment's capitalised text with, per unit, the paragraph index of the character it shows
// (capitalisation may change the length: ß becomes SS). The settings are the runs' own (the
// segment keeps its runs), or copies without the chord that the text keeps.
struct MappedSegmentText {
  icu::UnicodeString text;
  std::vector<const RunSettings*> settings;
  std::vector<SharedRunSettings> withoutChords;
  std::vector<int32_t> source;
  int32_t sourceLength = 0;
};
MappedSegmentText GetMappedSegmentText(const ShapingSegment& segment);

// The characters of one arrangement, made in blocks: one allocation per block instead of one per
// character. Blocks never grow past their reserve, so characters never move; each character's
// pointer shares the arena's count (the lines keep the whole arena alive).
class CharacterArena {
 public:
  template <typename... Args>
  Character* Make(Args&&... args) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    return &blocks_.back().emplace_back(std::forward<Args>(args)...);
  }

 private:
  static constexpr size_t kBlock = 64;
  std::vector<std::vector<Character>> blocks_;
};

struct ArrangedText::ArrangeState {
  ArrangeState();

  std::shared_ptr<CharacterArena> arena = std::make_shared<CharacterArena>();
  template <typename... Args>
  std::shared_ptr<Character> NewCharacter(const ShapedCharacter& shaped, Args&&... args) {
    return std::shared_ptr<Character>(arena,
                                      arena->Make(shaped, GlyphOf(shaped), std::forward<Args>(args)...));
  }

  // The fonts' glyphs looked up once per arrangement (the font's own cache takes a lock for each).
  struct RecentGlyph {
    const Font* font = nullptr;
    uint32_t id = 0;
    int32_t strike = 0;
    std::shared_ptr<Glyph> glyph;
  };
  std::array<RecentGlyph, 128> recentGlyphs;
  std::shared_ptr<Glyph> GlyphOf(const ShapedCharacter& shaped) {
    Font* font = shaped.GetFont().get();
    if (!font) return nullptr;
    const uint32_t id = shaped.GetGlyphId();
    const int32_t strike = shaped.GetBitmapStrike();
    RecentGlyph& slot = recentGlyphs[(id ^ (reinterpret_cast<uintptr_t>(font) >> 6)) % recentGlyphs.size()];
    if (slot.font != font || slot.id != id || slot.strike != strike)
      slot = {font, id, strike, font->GetGlyph(id, strike)};
    return slot.glyph;
  }

  std::shared_ptr<FallbackFontProvider> fallbackProvider;
  ShapingCache* shaping = nullptr;
  const TextDocument* document = nullptr;  // the transformed copy being arranged

  std::vector<Line> lines;
  CharacterList lineCharacters;
  std::vector<int32_t> breakIndexes;
  int32_t lineCharacterCount = 0;
  int32_t lineFirstIndex = 0;

  double availableWidth = 0;
  double availableHeight = 0;
  bool widthUnbounded = false;
  bool heightUnbounded = false;

  Vec2 origin;
  Vec2 pen;
  Vec2 annotationPen;
  double lineStartX = 0;

  double lineHeight = 0;
  double bitmapOffset = 0;
  bool hasChords = false;

  ParagraphSettings paragraphSettings;
  RunSettings defaultRunSettings;
  const RunSettings* runSettings = &defaultRunSettings;

  // What the lookups of the line being arranged point to.
  std::vector<std::shared_ptr<ShapedTextRun>> keptRuns;
  std::deque<ShapedCharacter> madeCharacters;
  std::vector<SharedRunSettings> keptSettings;

  ListMarkers listMarkers;

  std::shared_ptr<Character> pendingTab;
  CharacterList tabSegment;

  bool inRow = false;
  int32_t currentCell = -1;
  int32_t currentRow = -1;
  double rowTop = 0;
  double rowBottom = 0;
  int32_t rowFirstCell = -1;
  double borderedRight = 0;

  int32_t paragraphNumber = 0;

  // Whole segments shaped while measuring a line, reused when the line lays out the same text
  // left to right (a paragraph of one line is shaped once).
  std::map<std::pair<const Paragraph*, int32_t>, std::shared_ptr<ShapedTextRun>> measuredRuns;

  // A paragraph's segments and their texts, made once per arrangement (the document copy does not
  // change while it is arranged) for the measuring and the placing of each of its lines.
  struct SegmentedParagraph {
    std::vector<ShapingSegment> segments;
    std::vector<MappedSegmentText> texts;
    int32_t length = 0;  // the paragraph's, which each of its lines reads
  };
  std::map<const Paragraph*, SegmentedParagraph> segmented;
  const SegmentedParagraph& Segmented(const Paragraph& paragraph);

  // What measuring a paragraph's lines keeps from one line to the next, since each line starts
  // where the last ended: the text's line break opportunities, the first segment that can hold
  // the line's start (with the lengths of those before it), and per segment its characters in
  // cluster order and the first of them that can. Without it every line of a narrow box measured
  // its paragraph from the beginning.
  struct MeasuredParagraph {
    int32_t start = 0;
    std::vector<int32_t> opportunities;
    size_t segment = 0;
    int32_t countBefore = 0;
    std::vector<std::optional<std::vector<const ShapedCharacter*>>> characters;
    std::vector<size_t> firstCharacter;
  };
  std::map<const Paragraph*, MeasuredParagraph> measured;
  int32_t alignment = 0;
};

}  // namespace bhtext
