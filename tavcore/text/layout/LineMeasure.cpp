// Where the next line of a paragraph ends, and the characters of list markers.
#include <unicode/uchar.h>

#include <algorithm>

#include "tavcore/text/layout/ArrangeState.h"

namespace bhtext {
namespace {

ArrangedText::CharacterLookup TabLookup(ArrangedText::ArrangeState& state, const RunSettings& settings) {
  const ShapedCharacter& tab = state.madeCharacters.emplace_back(9, 0, 0, 0, false, Vec2{}, Vec2{}, 0, 0,
                                                                 nullptr, 1.0, Vec2{1, 1}, -1, 1.0);
  return {&tab, {}, &settings, false};
}

}  // namespace

LineEnd ArrangedText::GetNextLineWidth(ArrangeState& state, const std::shared_ptr<Paragraph>& paragraph,
                                       int start, double startX,
                                       const std::vector<CharacterLookup>& listCharacters) {
  const ParagraphSettings& ps = state.paragraphSettings;
  double limit =
      state.widthUnbounded ? std::numeric_limits<double>::infinity() : state.availableWidth - ps.tailIndent;
  const ArrangeState::SegmentedParagraph& segmented = state.Segmented(*paragraph);
  const size_t segmentCount = segmented.segments.size();
  auto [at, made] = state.measured.try_emplace(paragraph.get());
  ArrangeState::MeasuredParagraph& measured = at->second;
  if (made) measured.opportunities = LineBreakOpportunities(paragraph->GetText(), 0);
  if (made || start < measured.start) {
    measured.segment = 0;
    measured.countBefore = 0;
    measured.characters.assign(segmentCount, std::nullopt);
    measured.firstCharacter.assign(segmentCount, 0);
  }
  measured.start = start;
  LineFitter fitter(std::span<const int32_t>(measured.opportunities), start, startX, limit);

  double x = startX;
  std::optional<double> markerBreak;
  for (const CharacterLookup& c : listCharacters) {
    UChar32 cp = c.shaped->GetCodepoint();
    if (cp == 9) {
      TabStop stop = ps.NextTabStop(x, true);
      if (stop.alignment == 0) x = stop.position;
    } else {
      x += c.shaped->GetAdvance().x;
    }
    if (u_isUWhiteSpace(cp))
      markerBreak = x;
    else
      fitter.SetMarkerExtent(x);
  }
  fitter.SetX(x);
  if (markerBreak) fitter.AddOpportunityBeforeText(*markerBreak);
  if (!listCharacters.empty()) state.lineStartX = state.origin.x + x;

  auto lengthOf = [](const ShapingSegment& segment) {
    int32_t length = 0;
    for (const auto& run : segment.runs) length += run->GetLength();
    return length;
  };
  // The segments wholly before the start measure nothing; only their lengths count.
  while (measured.segment < segmentCount &&
         segmented.segments[measured.segment].start + lengthOf(segmented.segments[measured.segment]) <
             start) {
    measured.countBefore += lengthOf(segmented.segments[measured.segment]);
    ++measured.segment;
  }
  int32_t count = measured.countBefore;
  for (size_t index = measured.segment; index < segmentCount; ++index) {
    const ShapingSegment& segment = segmented.segments[index];
    const int32_t length = lengthOf(segment);
    if (segment.kind == 1) {
      for (int32_t i = 0; i < length; ++i) {
        if (segment.start + i < start) continue;
        TabStop stop = ps.NextTabStop(fitter.GetX(), true);
        if (stop.alignment == 0) fitter.SetX(stop.position);
      }
      count += length;
      continue;
    }
    if (segment.start + length < start || !segment.font) {
      count += length;
      continue;
    }
    const MappedSegmentText& mapped = segmented.texts[index];
    const MappedSegmentText& st = mapped;
    const std::vector<int32_t>& source = mapped.source;
    if (st.text.isEmpty()) {
      count += length;
      continue;
    }
    int32_t last = static_cast<int32_t>(st.settings.size()) - 1;
    // The paragraph's later lines measure the same run again: its characters are made once.
    auto& shaped = state.measuredRuns[{paragraph.get(), segment.start}];
    if (!shaped)
      shaped = std::make_shared<ShapedTextRun>(segment.font, state.fallbackProvider, st.text,
                                               segment.features, false, state.shaping);
    ShapedTextRun& run = *shaped;
    CharacterSettingsLookup lookup = [&](int i) -> CharacterSettings {
      int32_t k = std::clamp(i, 0, last);
      return {source[k] - i, st.settings[k], std::nullopt};
    };
    auto& kept = measured.characters[index];
    if (!kept) {
      kept = ShapeRunCharacters(run, lookup, 1.0);
      auto byCluster = [](const auto* a, const auto* b) { return a->GetCluster() < b->GetCluster(); };
      // Left-to-right text comes in cluster order already.
      if (!std::is_sorted(kept->begin(), kept->end(), byCluster))
        std::stable_sort(kept->begin(), kept->end(), byCluster);
    }
    const std::vector<const ShapedCharacter*>& characters = *kept;
    size_t& first = measured.firstCharacter[index];
    while (first < characters.size() && characters[first]->GetParagraphIndex() < start) ++first;
    for (size_t k = first; k < characters.size(); ++k) {
      const ShapedCharacter& q = *characters[k];
      if (q.GetParagraphIndex() < start) continue;
      const RunSettings& settings = *st.settings[std::clamp(q.GetCluster(), 0, last)];
      double chordWidth = 0;
      if (showChords_)
        for (const ShapedCharacter& a : GetAnnotationCharacters(state, settings, segment.font))
          chordWidth += a.GetAdvance().x;
      double advance = q.GetAdvance().x;
      double kerning = settings.GetKerning() * q.GetScriptScale().x;
      if (q.GetCodepoint() == 9) {
        // A tab inside the text goes to its stop, as the arrangement will place it; the font's
        // own tab glyph says nothing about that.
        TabStop stop = ps.NextTabStop(fitter.GetX(), true);
        advance = stop.alignment == 0 ? std::max(stop.position - fitter.GetX(), 0.0) : 0;
        kerning = 0;
      }
      if (auto end = fitter.Add(q.GetParagraphIndex(), q.GetCodepoint(), advance, kerning, chordWidth)) {
        // Any line cut inside a word counts, not only the last one measured.
        wordWasBroken_ = wordWasBroken_ || fitter.WordWasBroken();
        return *end;
      }
    }
    count += length;
  }
  wordWasBroken_ = wordWasBroken_ || fitter.WordWasBroken();
  return fitter.Finish(count);
}

std::vector<ArrangedText::CharacterLookup> ArrangedText::GetListCharacters(
    ArrangeState& state, const std::shared_ptr<Paragraph>& paragraph,
    const std::shared_ptr<Font>& firstRunFont) const {
  const ParagraphSettings& ps = paragraph->GetSettings();
  const auto& lists = model::GetLists(*state.document);
  if (!ps.IsListItem() || ps.listIndex >= static_cast<int32_t>(lists.size())) return {};
  ListLevelStyle style = model::GetListLevelStyle(lists[ps.listIndex], ps.listLevel);
  icu::UnicodeString shown = state.listMarkers.Next(lists, ps, style);
  icu::UnicodeString marker = ps.listMarkerText ? *ps.listMarkerText : shown;
  if (model::LevelFollow(style) == 1) marker.append(u' ');

  RunSettings markerSettings =
      paragraph->GetRunCount() > 0 ? paragraph->GetRun(0)->GetSettings() : RunSettings();
  if (ps.listMarkerColor) markerSettings.SetFill(MakeSolidFill(*ps.listMarkerColor));
  const RunSettings* settings =
      state.keptSettings.emplace_back(std::make_shared<const RunSettings>(std::move(markerSettings))).get();

  std::vector<CharacterLookup> out;
  if (ps.firstLineHeadIndent < 0) out.push_back(TabLookup(state, *settings));
  if (firstRunFont) {
    ShapedTextRun& run = *state.keptRuns.emplace_back(std::make_shared<ShapedTextRun>(
        firstRunFont, state.fallbackProvider, marker, settings->GetTextFeatures(), false, state.shaping));
    CharacterSettingsLookup lookup = [&](int) -> CharacterSettings { return {0, settings, std::nullopt}; };
    for (const ShapedCharacter* c : ShapeRunCharacters(run, lookup, ps.listMarkerScale))
      out.push_back({c, {}, settings, false});
  }
  if (model::LevelFollow(style) == 2) out.push_back(TabLookup(state, *settings));
  return out;
}

}  // namespace bhtext
