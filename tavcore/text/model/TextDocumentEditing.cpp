// Editing operations of the text document: inserting text, tabs, paragraph breaks and whole
// documents, deleting, list indentation, chord transposition and the layout transforms.
#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "musicKeyScale.pb.h"
#include "tavcore/text/chords/ChordTransposer.h"
#include "tavcore/text/model/TextDocument.h"
#include "tavcore/text/model/TextStrings.h"

namespace bhtext {

class TextDocument::BatchedEdit {
 public:
  explicit BatchedEdit(TextDocument& document) : document_(document) {
    if (document_.batchDepth_++ == 0) document_.hint_ = {};
  }
  ~BatchedEdit() {
    if (--document_.batchDepth_ > 0) return;
    document_.hint_ = {};
    document_.MergeRuns();
  }
  BatchedEdit(const BatchedEdit&) = delete;
  BatchedEdit& operator=(const BatchedEdit&) = delete;

 private:
  TextDocument& document_;
};

int TextDocument::InsertRun(int position, const RunFactory& factory,
                            const std::optional<RunSettings>& settings) {
  // Positions outside the document are pinned to its ends.
  position = std::clamp(position, 0, std::max(GetLength(), 0));
  Located at = FindParagraph(position);
  if (!at.paragraph) {
    if (paragraphs_.empty()) CreateParagraph(attributes_.paragraph, attributes_.run, true);
    at = FindParagraph(position);
    if (!at.paragraph) return position;
  }
  Paragraph& paragraph = *at.paragraph;
  int off = position - at.start;
  Paragraph::Found found = paragraph.FindRun(off, true);
  RunSettings chosen = settings ? *settings : found.run ? found.run->GetSettings() : RunSettings{};
  RunPtr newRun = factory(chosen);
  int h = found.run ? paragraph.IndexOfRun(found.run) : -1;
  if (found.run) {
    if (found.offsetInRun > 0 && found.offsetInRun < found.run->GetLength()) {
      paragraph.InsertRun(RunPtr(found.run->Split(found.offsetInRun)), h + 1);
    } else if (off == 0) {
      h -= 1;
    }
  }
  paragraph.InsertRun(newRun, h + 1);
  if (batchDepth_ == 0) MergeRuns();
  return position + newRun->GetLength();
}

int TextDocument::InsertText(int position, const icu::UnicodeString& text,
                             const std::optional<RunSettings>& settings) {
  std::vector<icu::UnicodeString> lines = SplitLines(text);
  BatchedEdit batch(*this);
  int p = position;
  for (size_t i = 0; i < lines.size(); ++i) {
    p = InsertTextLine(p, lines[i], settings);
    if (i + 1 < lines.size()) p = InsertParagraph(p, std::nullopt);
  }
  return p;
}

int TextDocument::InsertTextLine(int position, const icu::UnicodeString& line,
                                 const std::optional<RunSettings>& settings) {
  std::vector<icu::UnicodeString> pieces = SplitAt(line, u'\t');
  int p = position;
  for (size_t j = 0; j < pieces.size(); ++j) {
    const icu::UnicodeString& piece = pieces[j];
    p = InsertRun(
        p, [&piece](const RunSettings& s) { return std::make_shared<PlainTextRun>(piece, s); }, settings);
    if (j + 1 < pieces.size()) p = InsertTabs(p, 1, settings);
  }
  return p;
}

int TextDocument::InsertTabs(int position, int count, const std::optional<RunSettings>& settings) {
  return InsertRun(
      position, [count](const RunSettings& s) { return std::make_shared<TabRun>(count, s); }, settings);
}

int TextDocument::InsertParagraph(int position, const std::optional<ParagraphSettings>& settings) {
  if (position >= 0) {
    Located at = FindParagraph(position);
    if (at.paragraph) {
      int off = position - at.start;
      ParagraphPtr next = at.paragraph->Split(std::min(at.paragraph->GetLength(), off),
                                              settings ? *settings : at.paragraph->GetSettings());
      if (!next) {
        // A paragraph without runs: the break still makes a paragraph, holding one empty run.
        next = std::make_shared<Paragraph>(settings ? *settings : at.paragraph->GetSettings());
        next->AppendRun(std::make_shared<PlainTextRun>(icu::UnicodeString(), attributes_.run));
      }
      paragraphs_.insert(paragraphs_.begin() + at.index + 1, next);
      return position + 1;
    }
  }
  CreateParagraph(settings ? *settings : attributes_.paragraph, attributes_.run, true);
  return position;
}

int TextDocument::InsertDocument(int position, const TextDocument& other) {
  if (other.GetText().isEmpty()) return position;
  BatchedEdit batch(*this);
  Located target = position >= 0 ? FindParagraph(position) : Located{};
  bool blank = target.paragraph && IsWhitespaceOnly(target.paragraph->GetText());
  // The other document's table cells are not copied: inserted paragraphs stay in the cell (or
  // outside any table) where they are inserted.
  const int32_t cell = target.paragraph ? target.paragraph->GetSettings().tableCellIndex : -1;
  int p = position;
  for (size_t i = 0; i < other.paragraphs_.size(); ++i) {
    const Paragraph& d = *other.paragraphs_[i];
    ParagraphSettings s = d.GetSettings();
    s.tableCellIndex = cell;
    if (s.listIndex >= 0 && static_cast<size_t>(s.listIndex) < other.lists_.size()) {
      const TextList& list = other.lists_[static_cast<size_t>(s.listIndex)];
      auto same = std::find(lists_.begin(), lists_.end(), list);
      if (same != lists_.end()) {
        s.listIndex = static_cast<int32_t>(same - lists_.begin());
      } else {
        s.listIndex = static_cast<int32_t>(lists_.size());
        lists_.push_back(list);
      }
    }
    // A blank target takes the settings with the list as this document numbers it.
    if (i == 0 && blank) target.paragraph->GetSettings() = s;
    for (const RunPtr& r : d.Runs())
      p = InsertRun(
          p, [&r](const RunSettings&) { return RunPtr(r->Clone()); }, r->GetSettings());
    if (i + 1 < other.paragraphs_.size()) p = InsertParagraph(p, s);
  }
  return p;
}

void TextDocument::DeleteCharacter(int position) {
  if (position < 0) return;
  Located at = FindParagraph(position);
  if (!at.paragraph) return;
  Paragraph::Found found = at.paragraph->FindRun(position - at.start, false);
  if (found.run) {
    found.run->RemoveCharacterAt(found.offsetInRun);
  } else if (static_cast<size_t>(at.index) + 1 < paragraphs_.size()) {
    ParagraphPtr next = paragraphs_[static_cast<size_t>(at.index) + 1];
    for (const RunPtr& run : next->Runs()) at.paragraph->AppendRun(run);
    paragraphs_.erase(paragraphs_.begin() + at.index + 1);
  }
  MergeRuns();
}

void TextDocument::IndentList(const Range& range, bool increase) {
  constexpr double kListTabInterval = 80.0;
  ForEachParagraph(range, [&](ParagraphPtr paragraph) {
    ParagraphSettings& s = paragraph->GetSettings();
    if (!s.IsListItem()) return;
    double x = s.headIndent + s.firstLineHeadIndent;
    if (!increase && s.listLevel < 1) return;
    if (increase && s.listLevel == INT32_MAX) return;  // a level read from a document can be the last
    TabStop stop = increase ? bhtext::NextTabStop(s.tabStops, x, kListTabInterval, true)
                            : bhtext::PreviousTabStop(s.tabStops, x, kListTabInterval, true);
    s.listLevel += increase ? 1 : -1;
    s.headIndent = stop.position - x + s.headIndent;
  });
}

void TextDocument::TransposeAllChords(const bh::data::MusicKeyScale& from,
                                      const bh::data::MusicKeyScale& to) {
  const MusicNote c{0, 0};
  ChordKey fromKey = ChordKeyFromMusicKey(static_cast<unsigned>(from.music_key()),
                                          static_cast<unsigned>(from.music_scale()), c);
  ChordKey toKey =
      ChordKeyFromMusicKey(static_cast<unsigned>(to.music_key()), static_cast<unsigned>(to.music_scale()), c);
  int notation = settings_.chordZiv.notation;
  if (notation < 1 || notation > 3) notation = kNotationChords;
  ForEachRun([&](const Range&, RunPtr run) {
    RunSettings& s = run->GetSettings();
    if (s.GetChord().isEmpty()) return;
    std::vector<ChordTextRange> ranges;
    std::string result = ChordTransposer(fromKey, toKey, notation, ToUtf8(s.GetChord()), &ranges);
    s.SetChord(icu::UnicodeString::fromUTF8(result));
    std::vector<ChordRange> stored;
    for (const ChordTextRange& r : ranges) {
      Range normalised(r.start, r.end);
      stored.push_back({normalised.start, normalised.end});
    }
    s.SetChordRanges(std::move(stored));
  });
}

std::unique_ptr<TextDocument> TextDocument::CopyWithTransform() const {
  std::unique_ptr<TextDocument> copy = Clone();
  const icu::UnicodeString text = copy->GetText();
  switch (copy->settings_.transform) {
    case kTransformSingleLine:
    case kTransformReplaceLineReturns: {
      const icu::UnicodeString delimiter = copy->GetTransformDelimiter();
      while (copy->paragraphs_.size() >= 2) {
        ParagraphPtr first = copy->paragraphs_.front();
        int length = first->GetLength();
        copy->DeleteCharacter(length);
        RunSettings settings = first->GetRunCount() ? first->GetRun(0)->GetSettings() : copy->attributes_.run;
        copy->InsertRun(
            length,
            [&delimiter](const RunSettings& s) { return std::make_shared<PlainTextRun>(delimiter, s); },
            settings);
      }
      break;
    }
    case kTransformOneWordPerLine: {
      int32_t i = 0, q = 0;
      const int32_t n = text.length();
      while (i < n) {
        while (i < n && !u_isWhitespace(text.char32At(i))) {
          int32_t next = text.moveIndex32(i, 1);
          q += next - i;
          i = next;
        }
        if (i >= n) break;
        int32_t w = i;
        while (i < n && u_isWhitespace(text.char32At(i))) {
          int32_t next = text.moveIndex32(i, 1);
          q += next - i;
          i = next;
        }
        if (w > 0 && i < n) q = copy->InsertText(q, u"\n", std::nullopt);
      }
      break;
    }
    case kTransformOneCharacterPerLine: {
      // One user-perceived character per line: surrogate pairs, emoji sequences and combining
      // marks stay together.
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::BreakIterator> graphemes(
          icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status) || !graphemes) break;
      graphemes->setText(text);
      int32_t inserted = 0;
      int32_t last = text.length();
      for (int32_t boundary = graphemes->next(); boundary != icu::BreakIterator::DONE && boundary < last;
           boundary = graphemes->next()) {
        copy->InsertText(boundary + inserted, u"\n", std::nullopt);
        ++inserted;
      }
      break;
    }
    default:
      break;
  }
  copy->settings_.transform = kTransformNone;
  return copy;
}

}  // namespace bhtext
