#pragma once
// A piece of text in one font with one set of features, shaped into positioned glyphs: split into
// bidirectional runs with ICU, shaped with HarfBuzz, glyphs the font lacks replaced from the
// fallback fonts. Advances and offsets leave here in font units, y downward.
#include <hb.h>
#include <unicode/unistr.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavcore/text/fonts/FontLibrary.h"
#include "tavcore/text/layout/ShapedCharacter.h"
#include "tavcore/text/base/TextFeature.h"

namespace bhtext {

struct ShapedGlyphRecord {
  uint32_t glyphId = 0;
  uint32_t mask = 0;
  int32_t cluster = 0;  // UTF-16 offset in the run's text
  int32_t xAdvance = 0, yAdvance = 0, xOffset = 0, yOffset = 0;  // 26.6 font units, y upward
  int32_t direction = 0;                                         // 0 left to right, 1 right to left
  int32_t level = 0;
  bool isFallback = false;
  Typeface* typeface = nullptr;
};

struct ShapedGlyph {
  UChar32 codepoint = 0;
  uint32_t glyphId = 0;
  int32_t cluster = 0;
  bool isRTL = false;
  int32_t level = 0;
  Vec2 advance;  // font units, or points for a bitmap-strike glyph
  Vec2 offset;   // font units, y downward
  bool isFallback = false;
  Typeface* typeface = nullptr;
  int32_t bitmapStrike = -1;
  double bitmapScale = 1;
  int32_t paragraphLevel = 0;
};

struct ShapedCharacterParams {
  std::shared_ptr<Font> font;
  int32_t textOffset = 0;
  int32_t scriptLevel = 0;
  double size = 0;
  double lineHeight = 0;
  double bitmapOffset = 0;
};

// Text whose every character the BiDi algorithm puts at level 0 in a paragraph that defaults to
// left to right: no unit of the right-to-left blocks or the direction controls (all from U+0590
// on) and no paragraph separator. Such text needs no BiDi analysis.
bool IsPlainLeftToRight(const icu::UnicodeString& text);

// The fallback typeface of index `depth` (from 0) for the first of `count` code points, or null.
using FallbackQuery = std::function<Typeface*(const uint32_t* codePoints, int count, int depth)>;

class ShapedGlyphRun {
 public:
  // `rtlContext`: the text sits in a right-to-left line, so text without a strong character
  // (spaces, punctuation) is shaped right to left.
  ShapedGlyphRun(Typeface& typeface, const FallbackQuery& fallback, const icu::UnicodeString& text,
                 TextFeatureFlags features, bool rtlContext = false);

  int GetGlyphCount() const { return static_cast<int>(glyphs_.size()); }
  const ShapedGlyphRecord& GetRecord(int index) const { return glyphs_.at(index); }
  ShapedGlyph GetGlyph(int index, double size) const;
  int32_t GetParagraphLevel() const { return paragraphLevel_; }

 private:
  struct VisualRun;
  // `tried` holds the typefaces already asked for this range, the run's own first.
  void ShapeRange(Typeface& typeface, const FallbackQuery& fallback, const VisualRun& run, int start, int end,
                  std::vector<Typeface*> tried);

  std::vector<hb_feature_t> features_;
  std::vector<ShapedGlyphRecord> glyphs_;
  icu::UnicodeString text_;
  int32_t paragraphLevel_ = 0;
};

// Shaped glyph runs kept from one arrangement to the next. Their records are in font units, so a
// font fitting step or a new frame size re-scales and re-breaks them without shaping again. A
// copy starts empty: an arrangement's cache belongs to the thread arranging it.
class ShapingCache {
 public:
  ShapingCache() = default;
  ShapingCache(const ShapingCache&) {}
  ShapingCache& operator=(const ShapingCache&) {
    Clear();
    return *this;
  }

  std::shared_ptr<const ShapedGlyphRun> Get(const std::shared_ptr<Typeface>& typeface,
                                            const std::shared_ptr<FallbackFontProvider>& fallbackProvider,
                                            const icu::UnicodeString& text, TextFeatureFlags features,
                                            bool rtlContext);
  // Runs not asked for since the previous call are dropped, so the cache holds one text's runs.
  void DropUnused();
  void Clear();
  // How many times HarfBuzz was asked to shape (a count tests can watch).
  int64_t GetShapingCount() const { return shapings_; }

 private:
  struct Key {
    Typeface* typeface;
    uint8_t features;
    bool rtl;
    std::u16string text;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    std::shared_ptr<Typeface> typeface;  // keeps the key's pointer from being reused
    std::shared_ptr<const ShapedGlyphRun> run;
    bool used = true;
  };
  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::shared_ptr<FallbackFontProvider> fallbackProvider_;
  int64_t shapings_ = 0;
};

class ShapedTextRun {
 public:
  // With a cache, the glyphs come from it when the same text was shaped before in the same face.
  ShapedTextRun(std::shared_ptr<Font> font, std::shared_ptr<FallbackFontProvider> fallbackProvider,
                const icu::UnicodeString& text, TextFeatureFlags features, bool rtlContext = false,
                ShapingCache* cache = nullptr);

  int GetGlyphCount() const { return glyphRun_ ? glyphRun_->GetGlyphCount() : 0; }
  const ShapedGlyphRun& GetGlyphRun() const { return *glyphRun_; }
  const icu::UnicodeString& GetText() const { return text_; }
  const std::shared_ptr<Font>& GetFont() const { return font_; }
  const std::shared_ptr<FallbackFontProvider>& GetFallbackProvider() const { return fallbackProvider_; }

  // The character already made for a glyph, if any.
  const ShapedCharacter* GetCharacter(int index) const;
  // Makes (and keeps) the character of glyph `index` at the params' size and script level.
  const ShapedCharacter& CreateShapedCharacter(int index, const ShapedGlyph& glyph,
                                               const ShapedCharacterParams& params);
  // Keeps a character made elsewhere for glyph `index`.
  const ShapedCharacter& KeepCharacter(int index, ShapedCharacter character);

 private:
  icu::UnicodeString text_;
  std::vector<std::optional<ShapedCharacter>> characters_;
  std::shared_ptr<Font> font_;
  std::shared_ptr<FallbackFontProvider> fallbackProvider_;
  std::shared_ptr<const ShapedGlyphRun> glyphRun_;
};

}  // namespace bhtext
