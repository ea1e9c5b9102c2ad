#include "tavcore/text/layout/ShapedTextRun.h"

#include <hb-cplusplus.hh>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace bhtext {

ShapedCharacter::ShapedCharacter(UChar32 codepoint, uint32_t glyphId, int32_t cluster, int32_t textOffset, bool isRTL,
                                 Vec2 advance, Vec2 offset, double lineHeight, double bitmapOffset,
                                 std::shared_ptr<Font> font, double fontScale, Vec2 scriptScale, int32_t bitmapStrike,
                                 double bitmapScale)
    : codepoint_(codepoint),
      glyphId_(glyphId),
      cluster_(cluster),
      textOffset_(textOffset),
      paragraphIndex_(cluster + textOffset),
      isRTL_(isRTL),
      advance_(advance),
      offset_(offset),
      lineHeight_(lineHeight),
      bitmapOffset_(bitmapOffset),
      font_(std::move(font)),
      fontScale_{fontScale, fontScale},
      scriptScale_(scriptScale),
      glyphScale_{fontScale * scriptScale.x, fontScale * scriptScale.y},
      bitmapStrike_(bitmapStrike),
      bitmapScale_(bitmapScale) {}

std::shared_ptr<Glyph> ShapedCharacter::GetGlyph() const {
  return font_ ? font_->GetGlyph(glyphId_, bitmapStrike_) : nullptr;
}

bool IsPlainLeftToRight(const icu::UnicodeString& text) {
  const char16_t* units = text.getBuffer();
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t u = units[i];
    if (u >= 0x0590 || u == 0x0A || u == 0x0D || (u >= 0x1C && u <= 0x1E) || u == 0x85) return false;
  }
  return true;
}

namespace {

std::vector<hb_feature_t> FeatureList(TextFeatureFlags flags) {
  auto feature = [](const char* tag, uint32_t value) {
    return hb_feature_t{hb_tag_from_string(tag, -1), value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
  };
  std::vector<hb_feature_t> features;
  features.push_back(feature("kern", flags.Has(TextFeature::Kerning) ? 1 : 0));
  if (flags.Has(TextFeature::SmallCaps)) features.push_back(feature("smcp", 1));
  features.push_back(feature(flags.Has(TextFeature::TabularNumbers) ? "tnum" : "pnum", 1));
  if (flags.Has(TextFeature::NoLigatures))
    for (const char* tag : {"clig", "dlig", "hlig", "liga"}) features.push_back(feature(tag, 0));
  return features;
}

}  // namespace

// One visual run of the BiDi analysis, as code points with their UTF-16 offsets.
struct ShapedGlyphRun::VisualRun {
  std::vector<uint32_t> codePoints;
  std::vector<int32_t> utf16Offset;  // of each code point, from the run's UTF-16 start; one past the end too
  int32_t start = 0;                 // UTF-16 start in the text
  int32_t direction = 0;
  int32_t level = 0;
};

ShapedGlyphRun::ShapedGlyphRun(Typeface& typeface, const FallbackQuery& fallback, const icu::UnicodeString& text,
                               TextFeatureFlags features, bool rtlContext)
    : features_(FeatureList(features)), text_(text) {
  if (text_.isEmpty()) return;
  glyphs_.reserve(static_cast<size_t>(text_.length()));
  auto shape = [&](VisualRun& run, int32_t length) {
    run.codePoints.reserve(static_cast<size_t>(length));
    run.utf16Offset.reserve(static_cast<size_t>(length) + 1);
    for (int32_t k = run.start; k < run.start + length; k = text_.moveIndex32(k, 1)) {
      run.codePoints.push_back(static_cast<uint32_t>(text_.char32At(k)));
      run.utf16Offset.push_back(k - run.start);
    }
    run.utf16Offset.push_back(length);
    ShapeRange(typeface, fallback, run, 0, static_cast<int>(run.codePoints.size()), {&typeface});
  };
  if (!rtlContext && IsPlainLeftToRight(text_)) {
    VisualRun run;
    shape(run, text_.length());
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUBiDiPointer owner(ubidi_openSized(text_.length(), 0, &status));
  UBiDi* bidi = owner.getAlias();
  ubidi_setPara(bidi, text_.getBuffer(), text_.length(), rtlContext ? UBIDI_DEFAULT_RTL : UBIDI_DEFAULT_LTR,
                nullptr, &status);
  paragraphLevel_ = ubidi_getParaLevel(bidi);
  int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
  for (int32_t i = 0; i < runs && U_SUCCESS(status); ++i) {
    VisualRun run;
    int32_t length = 0;
    run.direction = ubidi_getVisualRun(bidi, i, &run.start, &length) == UBIDI_RTL ? 1 : 0;
    run.level = ubidi_getLevelAt(bidi, run.start);
    shape(run, length);
  }
}

void ShapedGlyphRun::ShapeRange(Typeface& typeface, const FallbackQuery& fallback, const VisualRun& run, int start,
                                int end, std::vector<Typeface*> tried) {
  if (start < 0 || end <= 0) return;
  std::vector<hb_glyph_info_t> infos;
  std::vector<hb_glyph_position_t> positions;
  {
    // Only this typeface's lock is held while HarfBuzz runs: missing glyphs are shaped with the
    // fallback typeface after it is released, so no thread ever holds two typeface locks.
    TypefaceLock lock(typeface);
    if (!typeface.GetShapingFont()) return;
    // Each thread keeps one buffer: reset, it is a new buffer that keeps its memory. The glyphs
    // are copied out before a fallback range is shaped with it again.
    thread_local hb::unique_ptr<hb_buffer_t> owner(hb_buffer_create());
    hb_buffer_t* buffer = owner.get();
    hb_buffer_reset(buffer);
    hb_buffer_add_utf32(buffer, run.codePoints.data(), static_cast<int>(run.codePoints.size()),
                        static_cast<unsigned>(start), end - start);
    hb_buffer_set_direction(buffer, run.direction ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(typeface.GetShapingFont(), buffer, features_.data(), static_cast<unsigned>(features_.size()));
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    infos.assign(info, info + count);
    positions.assign(position, position + count);
  }

  std::vector<ShapedGlyphRecord> missing;
  int first = 0, last = 0;
  auto flush = [&] {
    if (missing.empty()) return;
    // The fallback fonts of the range's first character, in order, skipping those this range
    // already went through: a range that a fallback font only partly covers (CJK then an emoji)
    // starts over with the fonts of its own first character.
    Typeface* next = nullptr;
    for (int index = 0; fallback && !next; ++index) {
      Typeface* candidate = fallback(run.codePoints.data() + first, last - first + 1, index);
      if (!candidate) break;
      if (std::find(tried.begin(), tried.end(), candidate) == tried.end()) next = candidate;
    }
    if (next) {
      std::vector<Typeface*> chain = tried;
      chain.push_back(next);
      ShapeRange(*next, fallback, run, first, last + 1, std::move(chain));
    } else {
      glyphs_.insert(glyphs_.end(), missing.begin(), missing.end());
    }
    missing.clear();
  };
  for (size_t i = 0; i < infos.size(); ++i) {
    ShapedGlyphRecord record;
    record.glyphId = infos[i].codepoint;
    record.mask = infos[i].mask;
    int cp = static_cast<int>(infos[i].cluster);
    record.cluster = run.start + run.utf16Offset[std::min<size_t>(cp, run.utf16Offset.size() - 1)];
    record.xAdvance = positions[i].x_advance;
    record.yAdvance = positions[i].y_advance;
    record.xOffset = positions[i].x_offset;
    record.yOffset = positions[i].y_offset;
    record.direction = run.direction;
    record.level = run.level;
    record.isFallback = tried.size() > 1;
    record.typeface = &typeface;
    if (record.glyphId != 0) {
      flush();
      glyphs_.push_back(record);
      continue;
    }
    if (missing.empty()) {
      first = last = cp;
    } else {
      first = std::min(first, cp);
      last = std::max(last, cp);
    }
    missing.push_back(record);
  }
  flush();
}

ShapedGlyph ShapedGlyphRun::GetGlyph(int index, double size) const {
  const ShapedGlyphRecord& record = glyphs_.at(index);
  double xAdvance = record.xAdvance, yAdvance = record.yAdvance;
  double xOffset = record.xOffset, yOffset = record.yOffset;
  ShapedGlyph glyph;
  if (record.typeface && !record.typeface->IsScalable()) {
    // HarfBuzz measures a bitmap-only face in whichever strike was selected last; its metrics in
    // font units hold for every glyph, the space between emoji included.
    xAdvance = record.typeface->GetHorizontalAdvance(record.glyphId) * 64.0;
    yAdvance = xOffset = yOffset = 0;
    BitmapStrike strike = record.typeface->FindBitmapStrike(record.glyphId, size);
    glyph.bitmapStrike = strike.strike;
    if (strike.strike >= 0) {
      xAdvance = strike.advanceX;
      yAdvance = strike.advanceY;
      xOffset = yOffset = 0;
      glyph.bitmapScale = strike.scale;
    }
  }
  glyph.codepoint = text_.char32At(record.cluster);
  int neighbour = record.direction == 0 ? index - 1 : index + 1;
  bool hasNeighbour = neighbour >= 0 && neighbour < static_cast<int>(glyphs_.size());
  if (xAdvance == 0 && yAdvance == 0 && !u_iscntrl(glyph.codepoint) &&
      (!hasNeighbour || glyphs_[neighbour].cluster != record.cluster) && record.typeface)
    xAdvance = record.typeface->GetMaxAdvanceWidth() * 64.0;
  glyph.glyphId = record.glyphId;
  glyph.cluster = record.cluster;
  glyph.isRTL = record.direction != 0;
  glyph.level = record.level;
  glyph.advance = {xAdvance / 64.0, yAdvance / 64.0};
  glyph.offset = {xOffset / 64.0, -yOffset / 64.0};
  glyph.isFallback = record.isFallback;
  glyph.typeface = record.typeface;
  glyph.paragraphLevel = paragraphLevel_;
  return glyph;
}

namespace {

std::shared_ptr<const ShapedGlyphRun> Shape(Typeface& typeface, const std::shared_ptr<FallbackFontProvider>& provider,
                                            const icu::UnicodeString& text, TextFeatureFlags features,
                                            bool rtlContext) {
  FallbackQuery query = [provider = provider.get()](const uint32_t* codePoints, int count, int depth) -> Typeface* {
    return provider ? provider->GetTypeface(codePoints, count, depth) : nullptr;
  };
  return std::make_shared<const ShapedGlyphRun>(typeface, query, text, features, rtlContext);
}

}  // namespace

size_t ShapingCache::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<std::u16string>()(k.text);
  h ^= std::hash<const void*>()(k.typeface) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h ^ (size_t(k.features) << 1 | size_t(k.rtl));
}

std::shared_ptr<const ShapedGlyphRun> ShapingCache::Get(const std::shared_ptr<Typeface>& typeface,
                                                        const std::shared_ptr<FallbackFontProvider>& fallbackProvider,
                                                        const icu::UnicodeString& text, TextFeatureFlags features,
                                                        bool rtlContext) {
  // Another fallback provider (fonts installed meanwhile) may pick other fonts for the same text.
  if (fallbackProvider != fallbackProvider_) {
    entries_.clear();
    fallbackProvider_ = fallbackProvider;
  }
  Key key{typeface.get(), features.Bits(), rtlContext,
          std::u16string(text.getBuffer(), static_cast<size_t>(text.length()))};
  auto [it, made] = entries_.try_emplace(std::move(key));
  it->second.used = true;
  if (made) {
    ++shapings_;
    it->second.typeface = typeface;
    it->second.run = Shape(*typeface, fallbackProvider, text, features, rtlContext);
  }
  return it->second.run;
}

void ShapingCache::DropUnused() {
  std::erase_if(entries_, [](const auto& e) { return !e.second.used; });
  for (auto& [key, entry] : entries_) entry.used = false;
}

void ShapingCache::Clear() {
  entries_.clear();
  fallbackProvider_.reset();
}

ShapedTextRun::ShapedTextRun(std::shared_ptr<Font> font, std::shared_ptr<FallbackFontProvider> fallbackProvider,
                             const icu::UnicodeString& text, TextFeatureFlags features, bool rtlContext,
                             ShapingCache* cache)
    : text_(text), font_(std::move(font)), fallbackProvider_(std::move(fallbackProvider)) {
  std::shared_ptr<Typeface> typeface = font_->GetTypeface();
  glyphRun_ = cache ? cache->Get(typeface, fallbackProvider_, text_, features, rtlContext)
                    : Shape(*typeface, fallbackProvider_, text_, features, rtlContext);
  characters_.resize(static_cast<size_t>(glyphRun_->GetGlyphCount()));
}

const ShapedCharacter* ShapedTextRun::GetCharacter(int index) const {
  const auto& slot = characters_.at(index);
  return slot ? &*slot : nullptr;
}

const ShapedCharacter& ShapedTextRun::CreateShapedCharacter(int index, const ShapedGlyph& glyph,
                                                           const ShapedCharacterParams& params) {
  const ScriptMetrics& metrics = params.font->GetScriptMetrics();
  ScriptVector script = metrics.GetScale(params.scriptLevel);
  double s = params.font->GetScale(params.size);
  ShapedCharacter c(glyph.codepoint, glyph.glyphId, glyph.cluster, params.textOffset, glyph.isRTL, glyph.advance,
                    glyph.offset, params.lineHeight, params.bitmapOffset, params.font, s, {script.x, script.y},
                    glyph.bitmapStrike, glyph.bitmapScale);
  // A bitmap-strike advance is already at the size; only the script step scales it.
  Vec2 scale = glyph.bitmapStrike < 0 ? c.GetGlyphScale() : c.GetScriptScale();
  c.SetAdvance({glyph.advance.x * scale.x, glyph.advance.y * scale.y});
  c.SetOffset({glyph.offset.x * scale.x, glyph.offset.y * scale.y});
  return KeepCharacter(index, std::move(c));
}

const ShapedCharacter& ShapedTextRun::KeepCharacter(int index, ShapedCharacter character) {
  auto& slot = characters_.at(index);
  slot = std::move(character);
  return *slot;
}

}  // namespace bhtext
