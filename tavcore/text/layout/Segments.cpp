// Shaping segments, the characters of a directional run and the chords above them.
#include <unicode/uchar.h>

#include <algorithm>

#include "tavcore/text/layout/ArrangeState.h"
#include "tavcore/text/layout/Capitalization.h"

namespace bhtext {
namespace {

ShapedCharacter TabCharacter(int32_t cluster) {
  return ShapedCharacter(9, 0, cluster, 0, false, {}, {}, 0, 0, nullptr, 1.0, {1, 1}, -1, 1.0);
}

}  // namespace

MappedSegmentText GetMappedSegmentText(const ShapingSegment& segment) {
  MappedSegmentText out;
  int32_t offset = segment.start;
  for (const auto& run : segment.runs) {
    const RunSettings& settings = run->GetSettings();
    icu::UnicodeString runText = run->GetText();
    CapitalizedText caps = ApplyCapitalizationMapped(settings.GetCapitalization(), runText);
    // Only the run's first unit carries its chord.
    const RunSettings* withChord = &settings;
    const RunSettings* withoutChord = withChord;
    if (!settings.GetChord().isEmpty()) {
      RunSettings copy = settings;
      copy.SetChord(icu::UnicodeString());
      withoutChord =
          out.withoutChords.emplace_back(std::make_shared<const RunSettings>(std::move(copy))).get();
    }
    out.settings.reserve(out.settings.size() + static_cast<size_t>(caps.text.length()));
    out.source.reserve(out.source.size() + static_cast<size_t>(caps.text.length()));
    for (int32_t k = 0; k < caps.text.length(); ++k) {
      out.settings.push_back(k == 0 ? withChord : withoutChord);
      out.source.push_back(offset + caps.sourceIndex[k]);
    }
    out.text.append(caps.text);
    offset += runText.length();
    out.sourceLength += runText.length();
  }
  return out;
}

SegmentText GetSegmentText(const ShapingSegment& segment) {
  MappedSegmentText mapped = GetMappedSegmentText(segment);
  SegmentText out{mapped.text, {}};
  for (const auto& settings : mapped.settings) out.settings.push_back(*settings);
  return out;
}

const ArrangedText::ArrangeState::SegmentedParagraph& ArrangedText::ArrangeState::Segmented(
    const Paragraph& paragraph) {
  auto [it, made] = segmented.try_emplace(&paragraph);
  if (made) {
    it->second.segments = SplitShapingSegments(paragraph);
    for (const ShapingSegment& segment : it->second.segments)
      it->second.texts.push_back(GetMappedSegmentText(segment));
    it->second.length = paragraph.GetLength();
  }
  return it->second;
}

std::vector<ShapingSegment> SplitShapingSegments(const Paragraph& paragraph) {
  std::vector<ShapingSegment> segments;
  int32_t index = 0;
  for (size_t i = 0; i < paragraph.GetRunCount(); ++i) {
    std::shared_ptr<RunBase> run = paragraph.GetRun(i);
    if (run->GetLength() == 0) continue;
    std::shared_ptr<Font> font = GetFont(run->GetSettings().GetFont());
    TextFeatureFlags features = run->GetSettings().GetTextFeatures();
    ShapingSegment* last = segments.empty() ? nullptr : &segments.back();
    if (last && last->font && font && last->kind == run->GetKind() && last->features == features &&
        last->font->IsSameFace(*font))
      last->runs.push_back(run);
    else
      segments.push_back({{run}, font, features, run->GetKind(), index});
    index += run->GetLength();
  }
  return segments;
}

double ArrangedText::EffectiveSize(const RunSettings& settings, double factor) const {
  double size = settings.GetFontSize();
  switch (settings.GetCharacterSizeMode()) {
    case 2:
      if (std::isfinite(width_)) size *= width_ / 100.0;
      break;
    case 1:
      if (std::isfinite(height_)) size *= height_ / 100.0;
      break;
    default:
      size *= settings.GetFontScaleFactor();
      break;
  }
  size *= fitScale_ * fontScale_ * factor;
  return std::clamp(size, 10.0, 4000.0);
}

std::vector<const ShapedCharacter*> ArrangedText::ShapeRunCharacters(ShapedTextRun& run,
                                                                     const CharacterSettingsLookup& lookup,
                                                                     double sizeFactor) const {
  std::vector<const ShapedCharacter*> characters;
  characters.reserve(static_cast<size_t>(run.GetGlyphCount()));
  const ShapedGlyphRun& glyphs = run.GetGlyphRun();
  ShapedCharacterParams params;
  for (int i = 0; i < run.GetGlyphCount(); ++i) {
    if (const ShapedCharacter* made = run.GetCharacter(i)) {
      characters.push_back(made);
      continue;
    }
    auto [textOffset, settingsOf, level] = lookup(glyphs.GetRecord(i).cluster);
    const RunSettings& settings = *settingsOf;
    double size = EffectiveSize(settings, sizeFactor);
    double plainSize = EffectiveSize(settings);
    ShapedGlyph glyph = glyphs.GetGlyph(i, size);
    // The font pointer is only assigned when it changes: each copy of it is an atomic count.
    if (glyph.isFallback && run.GetFallbackProvider()) {
      std::shared_ptr<Font> fallback = run.GetFallbackProvider()->FindFont(glyph.typeface);
      if (params.font != fallback) params.font = std::move(fallback);
    } else if (params.font != run.GetFont()) {
      params.font = run.GetFont();
    }
    const Font* font = params.font.get();
    params.textOffset = textOffset;
    params.scriptLevel = level ? *level : settings.GetSuperscript();
    params.size = size;
    if (font) {
      params.lineHeight = font->GetLineHeight(std::max(size, plainSize));
      params.bitmapOffset = font->GetBitmapOffset(std::max(size, plainSize));
      characters.push_back(&run.CreateShapedCharacter(i, glyph, params));
    } else {
      // A fallback glyph whose font is gone: laid out with its advance, drawn as nothing.
      characters.push_back(
          &run.KeepCharacter(i, ShapedCharacter(glyph.codepoint, glyph.glyphId, glyph.cluster, textOffset,
                                                glyph.isRTL, {}, {}, 0, 0, nullptr, 1.0, {1, 1}, -1, 1.0)));
    }
  }
  return characters;
}

std::vector<ShapedCharacter> ArrangedText::GetAnnotationCharacters(const ArrangeState& state,
                                                                   const RunSettings& settings,
                                                                   const std::shared_ptr<Font>& font) const {
  if (!showChords_ || settings.GetChord().isEmpty() || !font) return {};
  icu::UnicodeString text = settings.GetChord();
  text.trim();
  text.append(static_cast<char16_t>(0x00A0));
  ShapedTextRun run(font, state.fallbackProvider, text, settings.GetTextFeatures(), false, state.shaping);
  const auto& ranges = settings.GetChordRanges();
  CharacterSettingsLookup lookup = [&](int i) -> CharacterSettings {
    bool inRange =
        std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r.start <= i && i <= r.end; });
    return {0, &settings, inRange ? 1 : 0};
  };
  std::vector<ShapedCharacter> out;
  for (const ShapedCharacter* c : ShapeRunCharacters(run, lookup, 1.0)) out.push_back(*c);
  return out;
}

std::vector<ArrangedText::CharacterLookup> ArrangedText::ProcessDirectionalRun(
    ArrangeState& state, int start, int end, UBiDiDirection direction,
    const std::shared_ptr<Paragraph>& paragraph) {
  std::vector<CharacterLookup> lookups;
  lookups.reserve(static_cast<size_t>(std::max(end - start, 0)));
  const ArrangeState::SegmentedParagraph& segmented = state.Segmented(*paragraph);
  bool rtl = direction != UBIDI_LTR;
  // Only the segments that reach into the line: a line of a long paragraph does not go over all of
  // its segments (the segments follow each other in paragraph order).
  const auto& all = segmented.segments;
  const size_t begin = static_cast<size_t>(
      std::partition_point(
          all.begin(), all.end(),
          [&](const ShapingSegment& s) {
            return s.start + segmented.texts[static_cast<size_t>(&s - all.data())].sourceLength < start;
          }) -
      all.begin());
  const size_t finish =
      static_cast<size_t>(std::partition_point(all.begin() + static_cast<std::ptrdiff_t>(begin), all.end(),
                                               [&](const ShapingSegment& s) { return s.start < end; }) -
                          all.begin());
  const size_t count = finish - begin;
  for (size_t n = 0; n < count; ++n) {
    size_t index = rtl ? finish - 1 - n : begin + n;
    const ShapingSegment& segment = segmented.segments[index];
    const MappedSegmentText& mapped = segmented.texts[index];
    const MappedSegmentText& st = mapped;
    if (st.text.isEmpty() || st.settings.empty()) continue;
    int32_t f = segment.start;
    if (!(f < end && f + mapped.sourceLength >= start)) continue;
    // Paragraph indexes to units of the (capitalised) segment text.
    int32_t h = static_cast<int32_t>(std::lower_bound(mapped.source.begin(), mapped.source.end(), start) -
                                     mapped.source.begin());
    int32_t e = static_cast<int32_t>(std::lower_bound(mapped.source.begin(), mapped.source.end(), end) -
                                     mapped.source.begin());
    if (e <= h) continue;
    icu::UnicodeString part(st.text, h, e - h);
    int32_t last = static_cast<int32_t>(st.settings.size()) - 1;
    if (segment.kind == 1) {
      for (int32_t i = 0; i < part.length(); ++i)
        lookups.push_back({&state.madeCharacters.emplace_back(TabCharacter(mapped.source[h + i])),
                           {},
                           st.settings.front(),
                           false});
      state.runSettings = st.settings.front();
      continue;
    }
    if (!segment.font) continue;
    std::shared_ptr<ShapedTextRun> shaped;
    if (auto it = state.measuredRuns.find({paragraph.get(), segment.start});
        it != state.measuredRuns.end() && !rtl && h == 0 && e == st.text.length())
      shaped = it->second;
    else
      shaped = std::make_shared<ShapedTextRun>(segment.font, state.fallbackProvider, part, segment.features,
                                               rtl, state.shaping);
    ShapedTextRun& run = *state.keptRuns.emplace_back(std::move(shaped));
    CharacterSettingsLookup lookup = [&](int i) -> CharacterSettings {
      int32_t k = std::min(h + i, last);
      return {mapped.source[k] - i, st.settings[k], std::nullopt};
    };
    for (const ShapedCharacter* c : ShapeRunCharacters(run, lookup, 1.0)) {
      const RunSettings* settings = st.settings[std::min(c->GetCluster() + h, last)];
      state.runSettings = settings;
      lookups.push_back({c,
                         showChords_ ? GetAnnotationCharacters(state, *settings, segment.font)
                                     : std::vector<ShapedCharacter>{},
                         settings, false});
    }
  }
  state.lineCharacterCount += end - start;
  return lookups;
}

}  // namespace bhtext
