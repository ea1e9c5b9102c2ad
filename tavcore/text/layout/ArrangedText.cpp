// The arrangement: paragraphs, table cells and vertical alignment; lines, tabs and fills.
#include "tavcore/text/layout/ArrangedText.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "tavcore/text/layout/ArrangeState.h"

namespace bhtext {
namespace {

bool IsBlank(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    if (!u_isWhitespace(text.char32At(i))) return false;
  return true;
}

bool IsNoBreakSpace(UChar32 c) { return c == 0x00A0 || c == 0x202F || c == 0x2007; }

// Table cells are stored in page units. A document that names no paper is on US Letter (612 points
// wide) with the word processors' default side margins of 90 points each.
constexpr double kDefaultPaperWidth = 612;
constexpr double kDefaultSideMargins = 2 * 90;

}  // namespace

ArrangedText::ArrangeState::ArrangeState() {
  if (auto library = FontLibrary::Instance()) fallbackProvider = library->GetFallbackFontProvider();
}

void ArrangedText::SetDocument(std::shared_ptr<TextDocument> document) {
  if (document == document_) return;
  document_ = std::move(document);
  isArranged_ = false;
}

void ArrangedText::SetSize(double width, double height) {
  // Equal infinities are no change (infinity minus infinity is not a small difference).
  auto same = [](double a, double b) { return a == b || std::fabs(a - b) < 1e-10; };
  if (same(width, width_) && same(height, height_)) return;
  width_ = width;
  height_ = height;
  isArranged_ = false;
}

void ArrangedText::SetShowChords(bool show) {
  if (show == showChords_) return;
  showChords_ = show;
  isArranged_ = false;
}

double ArrangedText::ScaleFromPage(double x) const {
  if (!std::isfinite(width_)) return x;
  double page = model::GetPaperWidth(*document_);
  if (page == 0) page = kDefaultPaperWidth;
  Margins m = model::GetMargins(*document_);
  if (model::GetMarginsSet(*document_) && (model::GetPaperWidth(*document_) != 0 || m.left != 0 || m.right != 0))
    return (width_ - (m.left + m.right)) * x / (page - (m.left + m.right));
  return width_ * x / (page - kDefaultSideMargins);
}

void ArrangedText::ApplyFillBounds(const std::vector<Character*>& group) {
  if (group.empty()) return;
  Rect bounds;
  bool any = false;
  for (const auto& c : group) {
    const GlyphBounds& g = c->GlyphBoundsOf();
    Rect box{c->Position().x + g.minX, c->Position().y + g.minY, c->Position().x + g.maxX, c->Position().y + g.maxY};
    if (!any) {
      bounds = box;
      any = true;
      continue;
    }
    bounds = Union(bounds, box);
  }
  for (const auto& c : group) c->SetFillBounds(bounds);
}

void ArrangedText::DoArrange(bool layoutAll) {
  ++arrangeCount_;
  wordWasBroken_ = false;
  contentWidth_ = contentHeight_ = 0;
  contentFrame_.reset();
  characterBounds_.reset();
  isTruncated_ = false;
  firstHiddenIndex_ = lastVisibleIndex_ = -1;
  if (!document_) return;
  // The lines of the last arrangement are replaced at the end: their memory serves this one.
  lines_.clear();

  ArrangeState state;
  state.shaping = &shaping_;
  Margins margins = model::GetMargins(*document_);
  state.availableWidth = width_;
  state.availableHeight = height_;
  state.widthUnbounded = !std::isfinite(width_);
  state.heightUnbounded = !std::isfinite(height_);
  state.origin = state.pen = state.annotationPen = {margins.left, margins.top};

  if (showChords_) {
    document_->ForEachRun([&](const auto&, std::shared_ptr<RunBase> run) {
      if (!IsBlank(run->GetSettings().GetChord())) state.hasChords = true;
    });
  }
  if (state.widthUnbounded) {
    if (!state.heightUnbounded) state.availableHeight -= margins.top + margins.bottom;
  } else {
    state.availableWidth -= margins.left + margins.right;
    if (!state.heightUnbounded) {
      state.availableHeight -= margins.top + margins.bottom;
      contentFrame_ = Rect{margins.left, margins.top, margins.left + state.availableWidth,
                           margins.top + state.availableHeight};
    }
  }

  std::unique_ptr<TextDocument> copy = document_->CopyWithTransform();
  state.document = copy.get();
  std::optional<ParagraphSettings> previous;
  for (size_t i = 0; i < copy->GetParagraphCount(); ++i) {
    std::shared_ptr<Paragraph> paragraph = copy->GetParagraph(static_cast<int>(i));
    const ParagraphSettings& settings = paragraph->GetSettings();
    double gap = state.lines.empty() || !previous
                     ? 0
                     : std::max(settings.spacingBefore, previous->spacingAfter) * fitScale_ * fontScale_;
    previous = settings;
    state.paragraphSettings = settings;
    if (settings.tableCellIndex >= 0) {
      EnterTableCell(state, settings.tableCellIndex, margins);
    } else if (state.inRow) {
      CloseRow(state);
      state.pen.y = state.rowBottom;
      state.inRow = false;
    }
    state.pen.y += gap;
    ArrangeParagraph(state, layoutAll, paragraph);
  }
  if (state.inRow) {
    CloseRow(state);
    contentHeight_ = std::max(contentHeight_, state.rowBottom);
  }
  contentWidth_ = std::max(contentWidth_, state.borderedRight + margins.left);

  if (!state.heightUnbounded && model::GetVerticalAlignment(*document_) != kVerticalTop) {
    double d = (margins.top + state.availableHeight) - contentHeight_;
    if (d != 0) {
      if (model::GetVerticalAlignment(*document_) == kVerticalMiddle) d *= 0.5;
      for (Line& line : state.lines) line.Offset(d);
      for (CellFrame& frame : cellFrames_) {
        frame.top += d;
        frame.bottom += d;
      }
    }
  }
  contentWidth_ -= margins.left;
  contentHeight_ -= margins.top;

  std::vector<Character*> group;
  for (const Line& line : state.lines) {
    for (const auto& c : line.GetCharacters()) {
      if (!group.empty() && !model::FillsEqual(group.back()->GetFill(), c->GetFill())) {
        ApplyFillBounds(group);
        group.clear();
      }
      group.push_back(c.get());
    }
  }
  ApplyFillBounds(group);
  lines_ = std::move(state.lines);
}

// A table's paragraphs come cell by cell: a cell of the current row starts again at the row's top,
// a cell of a new row below the lowest cell of the last one. The cell's sides become the
// paragraph's indents.
void ArrangedText::EnterTableCell(ArrangeState& state, int32_t index, const Margins& margins) {
  const TableCell& cell = document_->GetCell(index);
  const bool wasCurrent = index == state.currentCell;
  if (!wasCurrent) {
    if (cell.row == state.currentRow) {
      state.rowBottom = std::max(state.rowBottom, state.pen.y);
      state.pen.y = state.rowTop;
    } else {
      if (state.inRow) {
        CloseRow(state);
        state.pen.y = state.rowBottom;
      }
      state.rowTop = state.pen.y;
      state.rowBottom = 0;
      state.currentRow = cell.row;
      state.rowFirstCell = index;
    }
    state.currentCell = index;
  }
  const double left = ScaleFromPage(cell.left);
  const double right = left + ScaleFromPage(cell.width);
  if (!wasCurrent) {
    if (cellFrames_.size() < static_cast<size_t>(index) + 1) cellFrames_.resize(static_cast<size_t>(index) + 1);
    CellFrame& frame = cellFrames_[index];
    frame = {left, state.rowTop, right, frame.bottom, cell.backgroundColor, cell.borderWidth, cell.borderColor,
             cell.mergeTarget};
    if (cell.borderWidth) state.borderedRight = std::max(state.borderedRight, right);
  }
  const double edge = state.widthUnbounded ? kDefaultPaperWidth : margins.left + state.availableWidth;
  state.paragraphSettings.headIndent += left;
  state.paragraphSettings.tailIndent = edge - right;
  state.inRow = true;
}

// Every cell of the row reaches down to the row's lowest text.
void ArrangedText::CloseRow(ArrangeState& state) {
  state.rowBottom = std::max(state.rowBottom, state.pen.y);
  for (int32_t c = state.rowFirstCell; c >= 0 && c <= state.currentCell && c < (int32_t)cellFrames_.size(); ++c)
    cellFrames_[c].bottom = state.rowBottom;
}

void ArrangedText::ArrangeParagraph(ArrangeState& state, bool layoutAll, const std::shared_ptr<Paragraph>& paragraph) {
  icu::UnicodeString text = paragraph->GetText();
  int32_t n = text.length();
  UErrorCode status = U_ZERO_ERROR;
  // Plain left-to-right text needs no BiDi analysis: its lines are one left-to-right run (null).
  icu::LocalUBiDiPointer owner;
  UBiDi* bidi = nullptr;
  if (!IsPlainLeftToRight(text)) {
    owner.adoptInstead(ubidi_openSized(n, 0, &status));
    bidi = owner.getAlias();
    ubidi_setPara(bidi, text.getBuffer(), n, UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status)) return;
  }
  const ParagraphSettings& ps = state.paragraphSettings;
  std::shared_ptr<Font> firstFont;
  if (paragraph->GetRunCount() > 0) {
    const RunSettings& first = paragraph->GetRun(0)->GetSettings();
    firstFont = GetFont(first.GetFont());
    if (firstFont) {
      state.lineHeight = firstFont->GetLineHeight(EffectiveSize(first));
      state.bitmapOffset = firstFont->GetBitmapOffset(EffectiveSize(first));
    } else {
      state.lineHeight = state.bitmapOffset = 0;
    }
  }
  state.alignment = ps.alignment;
  state.pen.x = state.lineStartX = state.origin.x + ps.headIndent + ps.firstLineHeadIndent;
  std::vector<CharacterLookup> list = GetListCharacters(state, paragraph, firstFont);
  LineEnd r = GetNextLineWidth(state, paragraph, 0, state.pen.x - state.origin.x, list);
  int32_t paragraphEnd = r.paragraphEnd >= 0 ? r.paragraphEnd : n;
  int32_t e = r.end;
  if (e >= paragraphEnd) {
    ArrangeLine(state, bidi, 0, e, paragraph, layoutAll, true, std::move(list));
  } else {
    icu::LocalUBiDiPointer lineOwner(bidi ? ubidi_openSized(paragraphEnd, 0, &status) : nullptr);
    UBiDi* line = lineOwner.getAlias();
    int32_t s = 0;
    bool firstLine = true;
    while (U_SUCCESS(status)) {
      if (isTruncated_ && !layoutAll) break;
      UErrorCode lineStatus = U_ZERO_ERROR;
      if (bidi) ubidi_setLine(bidi, s, e, line, &lineStatus);
      ArrangeLine(state, bidi && U_SUCCESS(lineStatus) ? line : bidi, s, e, paragraph, layoutAll,
                  e >= paragraphEnd, firstLine ? std::move(list) : std::vector<CharacterLookup>{});
      firstLine = false;
      if (e >= paragraphEnd) break;
      // A line separator ends its line without being on one; the next line's characters still
      // count it, or every index after it would be one short.
      state.lineFirstIndex += r.nextStart - e;
      s = r.nextStart;
      state.pen.x = state.lineStartX = state.origin.x + ps.headIndent;
      r = GetNextLineWidth(state, paragraph, s, ps.headIndent, {});
      e = r.end;
      if (r.paragraphEnd >= 0) paragraphEnd = r.paragraphEnd;
    }
  }
  if (n > 0) ++state.paragraphNumber;
}

void ArrangedText::ArrangeLine(ArrangeState& state, UBiDi* bidi, int start, int end,
                               const std::shared_ptr<Paragraph>& paragraph, bool layoutAll, bool isLastLine,
                               std::vector<CharacterLookup> listCharacters) {
  state.breakIndexes.clear();
  std::vector<CharacterLookup> lookups = std::move(listCharacters);
  UBiDiDirection direction = bidi ? ubidi_getDirection(bidi) : UBIDI_LTR;
  UBiDiDirection firstDirection = direction, lastDirection = direction;
  auto append = [&](std::vector<CharacterLookup> more) {
    lookups.insert(lookups.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  if (direction != UBIDI_MIXED) {
    append(ProcessDirectionalRun(state, start, end, direction, paragraph));
  } else {
    UErrorCode status = U_ZERO_ERROR;
    int32_t runs = ubidi_countRuns(bidi, &status);
    if (U_FAILURE(status)) return;
    for (int32_t i = 0; i < runs; ++i) {
      int32_t logicalStart = 0, length = 0;
      UBiDiDirection d = ubidi_getVisualRun(bidi, i, &logicalStart, &length);
      if (i == 0) firstDirection = d;
      lastDirection = d;
      append(ProcessDirectionalRun(state, start + logicalStart, start + logicalStart + length, d, paragraph));
    }
  }

  auto edgeCandidate = [](const CharacterLookup& l) {
    return u_isUWhiteSpace(l.shaped->GetCodepoint()) && l.annotations.empty();
  };
  if (lastDirection == UBIDI_LTR) {
    for (size_t i = lookups.size(); i-- > 1;) {
      if (!edgeCandidate(lookups[i])) break;
      lookups[i].isEdgeWhitespace = true;
    }
  }
  if (firstDirection == UBIDI_RTL) {
    for (auto& l : lookups) {
      if (!edgeCandidate(l)) break;
      l.isEdgeWhitespace = true;
    }
  }

  state.lineCharacters.clear();
  state.lineCharacters.reserve(lookups.size());
  const int32_t paragraphLength = state.Segmented(*paragraph).length;
  int32_t indexBase = state.lineFirstIndex - start;
  std::optional<std::shared_ptr<TextFillBase>> chordFill;
  if (auto color = model::GetChordColor(*document_)) chordFill = MakeSolidFill(*color);
  for (CharacterLookup& lookup : lookups) {
    const RunSettings& settings = *lookup.settings;
    if (!lookup.annotations.empty()) {
      state.pen.x = state.annotationPen.x = std::max(state.pen.x, state.annotationPen.x);
      for (const ShapedCharacter& a : lookup.annotations) {
        Character* c =
            state.lineCharacters
                .emplace_back(state.NewCharacter(
                    a, false, lookup.shaped->GetTextOffset(), false, 0, state.annotationPen,
                    chordFill ? *chordFill : settings.GetFill(), settings.GetStroke(),
                    settings.GetUnderlineColor(), settings.GetBackgroundColor(), settings.GetStrikethrough(),
                    settings.GetUnderline(), a.GetLineHeight(), a.GetBitmapOffset(), true, false))
                .get();
        c->Position().x += a.GetOffset().x + c->ScriptShift().x;
        c->Position().y += a.GetOffset().y + c->ScriptShift().y;
        state.annotationPen.x += a.GetAdvance().x;
        state.annotationPen.y += a.GetAdvance().y;
      }
    }
    UChar32 cp = lookup.shaped->GetCodepoint();
    if (u_iscntrl(cp) && cp != 9) continue;
    state.bitmapOffset = lookup.shaped->GetBitmapOffset();
    bool paragraphEnd = isLastLine && lookup.shaped->GetParagraphIndex() >= paragraphLength - 1;
    if (cp != 9) {
      bool whitespace = u_isUWhiteSpace(cp);
      if (whitespace && !IsNoBreakSpace(cp))
        state.breakIndexes.push_back(static_cast<int32_t>(state.lineCharacters.size()));
      const std::shared_ptr<Character>& made = state.lineCharacters.emplace_back(state.NewCharacter(
          *lookup.shaped, true, indexBase, whitespace, settings.GetSuperscript(), state.pen,
          settings.GetFill(), settings.GetStroke(), settings.GetUnderlineColor(),
          settings.GetBackgroundColor(), settings.GetStrikethrough(), settings.GetUnderline(),
          lookup.shaped->GetLineHeight(), lookup.shaped->GetBitmapOffset(), false, paragraphEnd));
      Character* c = made.get();
      c->SetIsEdgeWhitespace(lookup.isEdgeWhitespace);
      c->SetIsDecimalSeparator(cp == decimalSeparator_);
      state.pen.x += lookup.shaped->GetAdvance().x;
      state.pen.y += lookup.shaped->GetAdvance().y;
      const Vec2& script = lookup.shaped->GetScriptScale();
      if ((std::fabs(script.x - 1) >= 1e-10 || std::fabs(script.y - 1) >= 1e-10) && c->GetGlyph() && c->GetAscent())
        c->Position().y += *c->GetAscent() * (1 - script.y);
      c->Position().x += lookup.shaped->GetOffset().x + c->ScriptShift().x;
      c->Position().y += lookup.shaped->GetOffset().y + c->ScriptShift().y;
      state.lineHeight = std::max(state.lineHeight, lookup.shaped->GetLineHeight() + c->ScriptShift().y);
      if (lookup.shaped->GetAdvance().x > 0) state.pen.x += settings.GetKerning() * script.x;
      if (state.pendingTab) state.tabSegment.push_back(made);
      continue;
    }
    FinishTabSegment(state);
    // Stops count from the left margin, as the line's measuring counts them.
    TabStop stop = state.paragraphSettings.NextTabStop(state.pen.x - state.origin.x, true);
    stop.position += state.origin.x;
    double width = stop.alignment == 0 ? stop.position - state.pen.x : 0;
    ShapedCharacter tab(9, 0, lookup.shaped->GetParagraphIndex(), 0, false, {width, 0}, {}, 0, 0, nullptr,
                        1.0, {1, 1}, -1, 1.0);
    auto c = state.NewCharacter(tab, true, indexBase, true, 0, state.pen, nullptr, TextStroke{}, std::nullopt,
                                std::nullopt, false, false, lookup.shaped->GetLineHeight(), 0, false,
                                paragraphEnd);
    c->SetIsTab(true);
    c->SetTabAlignment(stop.alignment);
    c->SetTabDistance(stop.position - state.pen.x);
    c->SetIsEdgeWhitespace(lookup.isEdgeWhitespace);
    state.lineCharacters.push_back(c);
    state.pendingTab = c;
    state.pen.x += width;
  }

  bool hasText = std::any_of(state.lineCharacters.begin(), state.lineCharacters.end(),
                             [](const auto& c) { return !c->IsAnnotation(); });
  if (!hasText) {
    if (auto font = GetFont(state.runSettings->GetFont())) {
      state.lineHeight = font->GetLineHeight(EffectiveSize(*state.runSettings));
      state.bitmapOffset = font->GetBitmapOffset(EffectiveSize(*state.runSettings));
    }
  }
  if (state.pendingTab && state.pendingTab->GetTabAlignment() != 0) state.pen.x -= state.pendingTab->GetTabDistance();
  if (isLastLine) ++state.lineCharacterCount;
  FinishLine(state, layoutAll, isLastLine);
  // The line's characters are made: what its lookups pointed to goes (the next line's memory).
  state.keptRuns.clear();
  state.madeCharacters.clear();
  state.keptSettings.clear();
}

void ArrangedText::FinishTabSegment(ArrangeState& state) {
  std::shared_ptr<Character> tab = std::move(state.pendingTab);
  CharacterList following = std::move(state.tabSegment);
  state.pendingTab.reset();
  state.tabSegment.clear();
  if (!tab || tab->GetTabAlignment() == 0 || following.empty()) return;
  double kerning = state.runSettings->GetKerning();
  double w = MeasureAdvance(following, kerning);
  double wPrime = w;
  switch (tab->GetTabAlignment()) {
    case 3: {
      auto separator = std::find_if(following.begin(), following.end(),
                                    [](const auto& c) { return c->IsDecimalSeparator(); });
      if (separator != following.end()) wPrime = MeasureAdvance(CharacterList(following.begin(), separator), kerning);
      break;
    }
    case 2: wPrime = w / 2; break;
    default: break;
  }
  double shift = tab->GetTabDistance() - wPrime;
  double textRight = state.origin.x + state.availableWidth;
  const auto& lastChar = following.back();
  if (!state.widthUnbounded &&
      lastChar->Position().x + lastChar->GetAdvance().x + shift + state.paragraphSettings.tailIndent > textRight)
    shift = textRight - following.front()->Position().x - w;
  if (shift >= 0) {
    for (const auto& c : following) c->Position().x += shift;
    tab->SetJustifyExtra({shift, 0});
  }
  state.pen = {lastChar->Position().x + lastChar->GetAdvance().x, state.pen.y};
}

void ArrangedText::FinishLine(ArrangeState& state, bool layoutAll, bool isLastLine) {
  FinishTabSegment(state);
  double right = 0;
  for (auto it = state.lineCharacters.rbegin(); it != state.lineCharacters.rend(); ++it) {
    if ((*it)->IsEdgeWhitespace() || (*it)->IsAnnotation()) continue;
    right = (*it)->Position().x + (*it)->GetAdvance().x;
    break;
  }
  Line line(std::move(state.lineCharacters), state.lineFirstIndex, state.lineStartX,
            std::max(state.annotationPen.x, right), state.pen.y, state.lineHeight, state.bitmapOffset,
            state.hasChords, state.alignment, state.paragraphNumber);
  state.lineCharacters.clear();
  const CharacterList& characters = line.GetCharacters();
  if (!characters.empty())
    state.pen.x -= state.runSettings->GetKerning() * characters.back()->GetScriptScale().x;
  double lead = line.LeadingEdgeWidth(), trail = line.TrailingEdgeWidth();
  double tail = state.paragraphSettings.tailIndent;
  double freeSpace = state.widthUnbounded ? 0 : (state.origin.x + state.availableWidth) - (state.pen.x + tail);
  contentWidth_ = std::max({contentWidth_, state.pen.x - (lead + trail), state.annotationPen.x - (lead + trail)});
  contentHeight_ =
      std::max(contentHeight_, line.GetTop() + line.GetChordRowHeight() + line.GetHeight() - line.GetBitmapOffset());
  int32_t lineFirstIndex = state.lineFirstIndex;
  state.lineFirstIndex += state.lineCharacterCount;
  state.lineCharacterCount = 0;
  state.pen = {state.origin.x, state.pen.y + state.paragraphSettings.GetLineHeight(line.GetHeight(), state.hasChords)};
  state.annotationPen = state.pen;

  double firstTop = state.lines.empty() ? line.GetTop() : state.lines.front().GetTop();
  if (!isTruncated_ && !state.heightUnbounded && contentHeight_ - firstTop > state.availableHeight) {
    isTruncated_ = true;
    firstHiddenIndex_ = lineFirstIndex;
    lastVisibleIndex_ = lineFirstIndex - 1;
    if (!layoutAll) return;
  }
  if (!state.breakIndexes.empty() && state.breakIndexes.back() == static_cast<int32_t>(characters.size()) - 1)
    state.breakIndexes.pop_back();
  // Edge whitespace is moved off the line's ends, so justification spreads nothing over it (a
  // right-to-left line keeps its trailing space first, a line may end in several spaces).
  std::erase_if(state.breakIndexes, [&](int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(characters.size()) && characters[i]->IsEdgeWhitespace();
  });
  line.Align(freeSpace, !isLastLine, state.breakIndexes);
  state.lines.push_back(std::move(line));
  state.breakIndexes.clear();
  state.lineHeight = 0;
}

}  // namespace bhtext
