#pragma once
// One shaped glyph scaled to a font size and superscript level: what the arrangement places.
#include <unicode/umachine.h>

#include <cstdint>
#include <memory>

#include "tavcore/text/fonts/Font.h"

namespace bhtext {

struct Vec2 {
  double x = 0;
  double y = 0;
  bool operator==(const Vec2&) const = default;
};

class ShapedCharacter {
 public:
  ShapedCharacter() = default;
  ShapedCharacter(UChar32 codepoint, uint32_t glyphId, int32_t cluster, int32_t textOffset, bool isRTL, Vec2 advance,
                  Vec2 offset, double lineHeight, double bitmapOffset, std::shared_ptr<Font> font, double fontScale,
                  Vec2 scriptScale, int32_t bitmapStrike, double bitmapScale);

  UChar32 GetCodepoint() const { return codepoint_; }
  uint32_t GetGlyphId() const { return glyphId_; }
  int32_t GetCluster() const { return cluster_; }
  int32_t GetTextOffset() const { return textOffset_; }
  int32_t GetParagraphIndex() const { return paragraphIndex_; }
  bool IsRTL() const { return isRTL_; }
  const Vec2& GetAdvance() const { return advance_; }
  const Vec2& GetOffset() const { return offset_; }
  double GetLineHeight() const { return lineHeight_; }
  double GetBitmapOffset() const { return bitmapOffset_; }
  const std::shared_ptr<Font>& GetFont() const { return font_; }
  const Vec2& GetFontScale() const { return fontScale_; }
  const Vec2& GetScriptScale() const { return scriptScale_; }
  const Vec2& GetGlyphScale() const { return glyphScale_; }
  int32_t GetBitmapStrike() const { return bitmapStrike_; }
  double GetBitmapScale() const { return bitmapScale_; }

  // The glyph to draw: the font's glyph for this glyph id and strike; empty without a font.
  std::shared_ptr<Glyph> GetGlyph() const;

 protected:
  void SetAdvance(Vec2 advance) { advance_ = advance; }
  void SetOffset(Vec2 offset) { offset_ = offset; }

 private:
  friend class ShapedTextRun;

  UChar32 codepoint_ = 0;
  uint32_t glyphId_ = 0;
  int32_t cluster_ = 0;
  int32_t textOffset_ = 0;
  int32_t paragraphIndex_ = 0;
  bool isRTL_ = false;
  Vec2 advance_;
  Vec2 offset_;
  double lineHeight_ = 0;
  double bitmapOffset_ = 0;
  std::shared_ptr<Font> font_;
  Vec2 fontScale_{1, 1};
  Vec2 scriptScale_{1, 1};
  Vec2 glyphScale_{1, 1};
  int32_t bitmapStrike_ = -1;
  double bitmapScale_ = 1;
};

}  // namespace bhtext
