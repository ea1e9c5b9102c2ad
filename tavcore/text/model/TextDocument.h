#pragma once
// The rich text model: a document of paragraphs, each of runs with their own settings, plus the
// document's settings, default settings, lists and table cells. Positions count UTF-16 units; a
// paragraph break takes one position. Every paragraph the model makes holds at least one run.
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tavcore/text/model/DocumentSettings.h"
#include "tavcore/text/model/ListLevelStyle.h"
#include "tavcore/text/model/TextRun.h"

namespace bh::data {
class MusicKeyScale;
}

namespace bhtext {

// Two caret positions with start <= end; {-1, -1} is the whole document.
struct Range {
  int32_t start = -1;
  int32_t end = -1;
  Range() = default;
  Range(int32_t a, int32_t b);
  bool IsWholeDocument() const { return start < 0 && end < 0; }
  friend bool operator==(const Range&, const Range&) = default;
};

using RunPtr = std::shared_ptr<RunBase>;

class Paragraph {
 public:
  explicit Paragraph(const ParagraphSettings& settings) : settings_(settings) {}

  ParagraphSettings& GetSettings() { return settings_; }
  const ParagraphSettings& GetSettings() const { return settings_; }
  int GetLength() const;
  icu::UnicodeString GetText() const;
  size_t GetRunCount() const { return runs_.size(); }
  RunPtr GetRun(size_t index) const { return runs_[index]; }
  const std::vector<RunPtr>& Runs() const { return runs_; }
  void AppendRun(RunPtr run) { runs_.push_back(std::move(run)); }
  void InsertRun(RunPtr run, int index);
  void RemoveRun(size_t index) { runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(index)); }
  int IndexOfRun(const RunPtr& run) const;
  struct Found {
    RunPtr run;
    int offsetInRun = -1;
  };
  Found FindRun(int offset, bool endBelongs) const;
  void Clear();
  void MergeRuns();
  // Cuts at `offset`; the new paragraph (with `settings`) holds what follows. A cut at the end
  // gives the new paragraph one empty run with the settings of the run it was cut from.
  std::shared_ptr<Paragraph> Split(int offset, const ParagraphSettings& settings);

 private:
  ParagraphSettings settings_;
  std::vector<RunPtr> runs_;
};

using ParagraphPtr = std::shared_ptr<Paragraph>;

struct TableCell {
  int32_t row = 0;
  std::optional<Color> borderColor;
  std::optional<double> borderWidth;
  int32_t mergeTarget = -1;
  Color backgroundColor{0, 0, 0, 0};
  double inset = 0.0;
  double left = 0.0;
  double width = 0.0;
};

using RunFactory = std::function<RunPtr(const RunSettings&)>;

class TextDocument {
 public:
  explicit TextDocument(bool createFirstParagraph = true);
  TextDocument(bool createFirstParagraph, const DocumentSettings& settings, std::vector<TextList> lists,
               const TextDocumentAttributes& attributes);

  // Deep copy: paragraphs, runs, lists and table cells.
  std::unique_ptr<TextDocument> Clone() const;

  int GetLength() const;
  icu::UnicodeString GetText() const;
  icu::UnicodeString GetText(const Range& range) const;
  bool HasText() const { return !GetText().isEmpty(); }
  size_t GetParagraphCount() const { return paragraphs_.size(); }
  ParagraphPtr GetParagraph(int index) const;
  DocumentSettings& GetSettings() { return settings_; }
  const DocumentSettings& GetSettings() const { return settings_; }
  TextDocumentAttributes& GetAttributes() { return attributes_; }
  const TextDocumentAttributes& GetAttributes() const { return attributes_; }
  std::vector<TextList>& GetLists() { return lists_; }
  const std::vector<TextList>& GetLists() const { return lists_; }
  icu::UnicodeString GetTransformDelimiter() const;
  const ChordZivSettings& GetChordZivSettings() const { return settings_.chordZiv; }

  ParagraphPtr CreateParagraph(const ParagraphSettings& paragraph, const RunSettings& run, bool withEmptyRun);
  void AppendParagraph(ParagraphPtr paragraph) { paragraphs_.push_back(std::move(paragraph)); }
  void Clear();
  void MergeRuns();

  // The paragraph owning a position and its start; {null, -1} when none.
  struct Located {
    ParagraphPtr paragraph;
    int start = -1;
    int index = -1;
  };
  Located FindParagraph(int position) const;

  void ForEachParagraph(const std::function<void(const Range&, ParagraphPtr)>& fn) const;
  void ForEachParagraph(const Range& range, const std::function<void(ParagraphPtr)>& fn) const;
  void ForEachRun(const std::function<void(const Range&, RunPtr)>& fn) const;
  void ForEachRun(const Range& range, bool split, const std::function<void(RunPtr)>& fn);

  // Table cells, driven by the RTF builder.
  TableCell& GetCurrentCell();
  void BeginTableRow();
  void SetCellRightEdge(double x);
  void AddToCellLeftHalf(double x);
  void AddToCellLeft(double x);
  void MergeCell();
  void NextCell();
  void LeaveTable() { currentCell_ = -1; }
  int GetCellIndex() const;
  bool IsInMergedCell() const;
  bool IsPastLastCell() const { return currentCell_ == -2; }
  TableCell& GetCell(int index) { return cells_.at(static_cast<size_t>(index)); }
  size_t GetCellCount() const { return cells_.size(); }

  // Editing.
  int InsertRun(int position, const RunFactory& factory, const std::optional<RunSettings>& settings);
  int InsertText(int position, const icu::UnicodeString& text, const std::optional<RunSettings>& settings);
  int InsertTextLine(int position, const icu::UnicodeString& line,
                     const std::optional<RunSettings>& settings);
  int InsertTabs(int position, int count, const std::optional<RunSettings>& settings);
  int InsertParagraph(int position, const std::optional<ParagraphSettings>& settings);
  int InsertDocument(int position, const TextDocument& other);
  void DeleteCharacter(int position);
  void IndentList(const Range& range, bool increase);
  void TransposeAllChords(const bh::data::MusicKeyScale& from, const bh::data::MusicKeyScale& to);
  std::unique_ptr<TextDocument> CopyWithTransform() const;

 private:
  DocumentSettings settings_;
  TextDocumentAttributes attributes_;
  std::vector<TextList> lists_;
  std::vector<TableCell> cells_;
  std::vector<ParagraphPtr> paragraphs_;
  int32_t currentCell_ = -1;
  bool cellOpen_ = false;
  int32_t rowNumber_ = -1;

  // During one insertion of many runs and paragraphs (InsertText, InsertDocument) every edit lies at
  // or after the paragraph last found, so the paragraphs before it keep their starts: lookups and the
  // length resume there, and runs are merged once at the end (each step walking the whole document
  // made a long text cost the square of its length).
  class BatchedEdit;
  mutable Located hint_;
  int batchDepth_ = 0;
  bool HintHolds(int position) const;
};

}  // namespace bhtext
