#include "tavcore/text/model/TextDocument.h"

#include <algorithm>

namespace bhtext {

Range::Range(int32_t a, int32_t b) {
  if (a < 0) a = -1;
  if (b < 0) b = -1;
  start = std::min(a, b);
  end = std::max(a, b);
  if (end >= 0 && start == -1) start = 0;
}

// --- Paragraph ---

int Paragraph::GetLength() const {
  int length = 0;
  for (const RunPtr& run : runs_) length += run->GetLength();
  return length;
}

icu::UnicodeString Paragraph::GetText() const {
  icu::UnicodeString text;
  for (const RunPtr& run : runs_) text.append(run->GetText());
  return text;
}

void Paragraph::InsertRun(RunPtr run, int index) {
  if (index < 0 || static_cast<size_t>(index) >= runs_.size())
    runs_.push_back(std::move(run));
  else
    runs_.insert(runs_.begin() + index, std::move(run));
}

int Paragraph::IndexOfRun(const RunPtr& run) const {
  for (size_t i = 0; i < runs_.size(); ++i)
    if (runs_[i] == run) return static_cast<int>(i);
  return -1;
}

Paragraph::Found Paragraph::FindRun(int offset, bool endBelongs) const {
  if (offset < 0) return {};
  int start = 0;
  for (const RunPtr& run : runs_) {
    int end = start + run->GetLength();
    if (endBelongs ? offset <= end : offset < end) return {run, offset - start};
    start = end;
  }
  return {};
}

void Paragraph::Clear() {
  // A paragraph without runs stays without runs: there is no first run to empty.
  if (runs_.empty()) return;
  runs_.front()->Clear();
  runs_.resize(1);
}

void Paragraph::MergeRuns() {
  if (runs_.size() < 2) return;
  std::vector<RunPtr> merged;
  merged.push_back(runs_.front());
  for (size_t i = 1; i < runs_.size(); ++i) {
    RunPtr& survivor = merged.back();
    const RunPtr& next = runs_[i];
    bool mergeable =
        (survivor->IsEmpty() || next->IsEmpty() || survivor->GetSettings() == next->GetSettings()) &&
        survivor->IsSameKind(*next);
    if (!mergeable) {
      merged.push_back(next);
      continue;
    }
    if (survivor->IsEmpty() && !next->IsEmpty()) survivor->GetSettings() = next->GetSettings();
    survivor->Append(*next);
  }
  runs_ = std::move(merged);
}

std::shared_ptr<Paragraph> Paragraph::Split(int offset, const ParagraphSettings& settings) {
  if (offset < 0 || GetLength() < offset) return nullptr;
  int start = 0;
  size_t index = 0;
  for (; index < runs_.size(); ++index) {
    int end = start + runs_[index]->GetLength();
    if (end >= offset) break;
    start = end;
  }
  if (index == runs_.size()) return nullptr;
  auto next = std::make_shared<Paragraph>(settings);
  std::unique_ptr<RunBase> rest = runs_[index]->Split(offset - start);
  bool restHasText = rest->GetLength() > 0;
  RunPtr restRun(std::move(rest));
  if (restHasText) next->AppendRun(restRun);
  for (size_t i = index + 1; i < runs_.size(); ++i) next->AppendRun(runs_[i]);
  runs_.resize(index + 1);
  // Every paragraph keeps a run: a break at the end leaves an empty one with the cut run's settings.
  if (next->runs_.empty()) next->AppendRun(restRun);
  return next;
}

// --- TextDocument ---

TextDocument::TextDocument(bool createFirstParagraph)
    : TextDocument(createFirstParagraph, DocumentSettings{}, {}, TextDocumentAttributes{}) {}

TextDocument::TextDocument(bool createFirstParagraph, const DocumentSettings& settings,
                           std::vector<TextList> lists, const TextDocumentAttributes& attributes)
    : settings_(settings), attributes_(attributes), lists_(std::move(lists)) {
  if (createFirstParagraph) CreateParagraph(ParagraphSettings{}, RunSettings{}, true);
}

std::unique_ptr<TextDocument> TextDocument::Clone() const {
  auto copy = std::make_unique<TextDocument>(false, settings_, lists_, attributes_);
  for (const ParagraphPtr& p : paragraphs_) {
    auto paragraph = std::make_shared<Paragraph>(p->GetSettings());
    for (const RunPtr& run : p->Runs()) paragraph->AppendRun(run->Clone());
    copy->AppendParagraph(std::move(paragraph));
  }
  copy->cells_ = cells_;
  copy->currentCell_ = currentCell_;
  copy->cellOpen_ = cellOpen_;
  copy->rowNumber_ = rowNumber_;
  return copy;
}

bool TextDocument::HintHolds(int position) const {
  return batchDepth_ > 0 && hint_.paragraph && hint_.index >= 0 &&
         static_cast<size_t>(hint_.index) < paragraphs_.size() &&
         paragraphs_[hint_.index] == hint_.paragraph && position >= hint_.start;
}

int TextDocument::GetLength() const {
  const bool hinted = HintHolds(hint_.start);
  int length = hinted ? hint_.start - 1 : -1;
  for (size_t i = hinted ? static_cast<size_t>(hint_.index) : 0; i < paragraphs_.size(); ++i)
    length += paragraphs_[i]->GetLength() + 1;
  return length;
}

TextDocument::Located TextDocument::FindParagraph(int position) const {
  const bool hinted = HintHolds(position);
  int start = hinted ? hint_.start : 0;
  for (size_t i = hinted ? static_cast<size_t>(hint_.index) : 0; i < paragraphs_.size(); ++i) {
    int length = paragraphs_[i]->GetLength();
    if (start + length >= position) {
      Located found{paragraphs_[i], start, static_cast<int>(i)};
      if (batchDepth_ > 0) hint_ = found;
      return found;
    }
    start += length + 1;
  }
  return {};
}

icu::UnicodeString TextDocument::GetText() const { return GetText(Range(0, std::max(GetLength(), 0))); }

icu::UnicodeString TextDocument::GetText(const Range& range) const {
  int length = GetLength();
  int start = range.IsWholeDocument() ? 0 : std::max(range.start, 0);
  int end = range.IsWholeDocument() ? length : std::min(range.end, length);
  icu::UnicodeString text;
  // One pass over the paragraphs: looking each position up from the first paragraph made the
  // text of a long document cost the square of its paragraph count.
  int paragraphStart = 0;
  for (const ParagraphPtr& p : paragraphs_) {
    if (paragraphStart >= end) break;
    int paragraphEnd = paragraphStart + p->GetLength();
    int from = std::max(start, paragraphStart), to = std::min(end, paragraphEnd);
    if (from < to) text.append(p->GetText().tempSubString(from - paragraphStart, to - from));
    if (paragraphEnd >= start && paragraphEnd < end) text.append(u'\n');
    paragraphStart = paragraphEnd + 1;
  }
  return text;
}

ParagraphPtr TextDocument::GetParagraph(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= paragraphs_.size()) return nullptr;
  return paragraphs_[static_cast<size_t>(index)];
}

icu::UnicodeString TextDocument::GetTransformDelimiter() const {
  return settings_.transform == kTransformSingleLine ? icu::UnicodeString(u" ")
                                                     : settings_.transformDelimiter;
}

ParagraphPtr TextDocument::CreateParagraph(const ParagraphSettings& paragraph, const RunSettings& run,
                                           bool withEmptyRun) {
  auto p = std::make_shared<Paragraph>(paragraph);
  if (withEmptyRun) p->AppendRun(std::make_shared<PlainTextRun>(icu::UnicodeString(), run));
  paragraphs_.push_back(p);
  return p;
}

void TextDocument::Clear() {
  if (paragraphs_.empty()) return;
  paragraphs_.front()->Clear();
  paragraphs_.resize(1);
}

void TextDocument::MergeRuns() {
  for (const ParagraphPtr& p : paragraphs_) p->MergeRuns();
}

void TextDocument::ForEachParagraph(const std::function<void(const Range&, ParagraphPtr)>& fn) const {
  int start = 0;
  for (size_t i = 0; i < paragraphs_.size(); ++i) {
    ParagraphPtr p = paragraphs_[i];
    fn(Range(start, start + p->GetLength()), p);
    start += p->GetLength() + 1;
  }
}

void TextDocument::ForEachParagraph(const Range& range, const std::function<void(ParagraphPtr)>& fn) const {
  int start = range.IsWholeDocument() ? 0 : range.start;
  int end = range.IsWholeDocument() ? std::max(GetLength(), 0) : range.end;
  while (start >= 0 && start <= end) {
    Located at = FindParagraph(start);
    if (!at.paragraph) break;
    fn(at.paragraph);
    start = at.start + at.paragraph->GetLength() + 1;
  }
}

void TextDocument::ForEachRun(const std::function<void(const Range&, RunPtr)>& fn) const {
  int position = 0;
  for (size_t i = 0; i < paragraphs_.size(); ++i) {
    ParagraphPtr p = paragraphs_[i];
    for (size_t r = 0; r < p->GetRunCount(); ++r) {
      RunPtr run = p->GetRun(r);
      fn(Range(position, position + run->GetLength()), run);
      position += run->GetLength();
    }
    ++position;
  }
}

void TextDocument::ForEachRun(const Range& range, bool split, const std::function<void(RunPtr)>& fn) {
  int start = range.IsWholeDocument() ? 0 : range.start;
  int end = range.IsWholeDocument() ? std::max(GetLength(), 0) : range.end;
  const bool caret = start == end;
  int p = start;
  // The positions only grow, so the paragraph holding each is looked for from the last one found:
  // looking each up from the first paragraph made a range over a long text cost the square of its
  // paragraph count.
  Located from{nullptr, 0, 0};
  auto locate = [&](int position) -> Located {
    for (size_t i = static_cast<size_t>(from.index); i < paragraphs_.size(); ++i) {
      const int length = paragraphs_[i]->GetLength();
      if (from.start + length >= position)
        return from = Located{paragraphs_[i], from.start, static_cast<int>(i)};
      from.start += length + 1;
      from.index = static_cast<int>(i) + 1;
    }
    return {};
  };
  while (p >= 0 && p <= end) {
    Located at = locate(p);
    if (!at.paragraph) break;
    int o = p - at.start;
    int length = at.paragraph->GetLength();
    if (length > 0 && o == length) {
      p += 1;
      continue;
    }
    Paragraph::Found found = at.paragraph->FindRun(o, caret || length == 0);
    if (!found.run) break;
    RunPtr current = found.run;
    int n = current->GetLength();
    int k = found.offsetInRun;
    if (split && k > 0) {
      RunPtr piece(current->Split(k));
      at.paragraph->InsertRun(piece, at.paragraph->IndexOfRun(current) + 1);
      current = piece;
    }
    p += n - k + ((caret || length == 0) ? 1 : 0);
    if (split && p >= end) {
      int cut = current->GetLength() + (end - p);
      if (current->IsValidPosition(cut)) {
        RunPtr piece(current->Split(cut));
        at.paragraph->InsertRun(piece, at.paragraph->IndexOfRun(current) + 1);
      }
    }
    fn(current);
  }
  MergeRuns();
}

// --- Table cells ---

TableCell& TextDocument::GetCurrentCell() {
  if (!cellOpen_) {
    TableCell cell;
    cell.row = rowNumber_;
    if (!cells_.empty() && cells_.back().row == cell.row)
      cell.left += cells_.back().left + cells_.back().width;
    cells_.push_back(cell);
    cellOpen_ = true;
  }
  return cells_.back();
}

void TextDocument::BeginTableRow() {
  // A row begins with a cell of its own, also after a row whose last cell never got its right edge:
  // without it the row's first cell would be one past the cells.
  cellOpen_ = false;
  currentCell_ = static_cast<int32_t>(cells_.size());
  ++rowNumber_;
  GetCurrentCell();
}

void TextDocument::SetCellRightEdge(double x) {
  TableCell& cell = GetCurrentCell();
  cell.width = x - cell.left;
  if (cell.mergeTarget >= 0 && static_cast<size_t>(cell.mergeTarget) < cells_.size()) {
    TableCell& target = cells_[static_cast<size_t>(cell.mergeTarget)];
    target.width = x - target.left;
  }
  cellOpen_ = false;
}

void TextDocument::AddToCellLeftHalf(double x) {
  if (currentCell_ >= 0 && static_cast<size_t>(currentCell_) < cells_.size())
    cells_[static_cast<size_t>(currentCell_)].left += x * 0.5;
}

void TextDocument::AddToCellLeft(double x) {
  if (currentCell_ >= 0 && static_cast<size_t>(currentCell_) < cells_.size())
    cells_[static_cast<size_t>(currentCell_)].left += x;
}

void TextDocument::MergeCell() {
  TableCell& c = GetCurrentCell();
  int n = static_cast<int>(cells_.size());
  if (n < 1 || currentCell_ >= n) return;
  for (int i = n - 1;; --i) {
    if (cells_[static_cast<size_t>(i)].mergeTarget >= 0) {
      c.mergeTarget = cells_[static_cast<size_t>(i)].mergeTarget;
      return;
    }
    c.mergeTarget = i;
    if (!(i > currentCell_ && i >= 1)) return;
  }
}

void TextDocument::NextCell() {
  ++currentCell_;
  if (currentCell_ >= static_cast<int32_t>(cells_.size())) currentCell_ = -2;
}

int TextDocument::GetCellIndex() const {
  if (currentCell_ >= 0 && static_cast<size_t>(currentCell_) < cells_.size()) {
    int target = cells_[static_cast<size_t>(currentCell_)].mergeTarget;
    if (target >= 0) return target;
  }
  return currentCell_;
}

bool TextDocument::IsInMergedCell() const {
  return currentCell_ >= 0 && static_cast<size_t>(currentCell_) < cells_.size() &&
         cells_[static_cast<size_t>(currentCell_)].mergeTarget >= 0;
}

}  // namespace bhtext
