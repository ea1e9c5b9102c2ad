#pragma once
// Underline, strikethrough and highlight rectangles of an arranged line. The renderer feeds the
// characters it draws and gets rectangles back through its own callbacks; `Paint` is whatever the
// renderer paints with (the builders only pass it along).
#include <functional>
#include <memory>
#include <optional>

#include "tavcore/text/layout/ArrangedText.h"
#include "tavcore/text/layout/GlyphBand.h"

namespace bhtext {

struct DecorationRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const DecorationRect&) const = default;
};

enum class DecorationKind { Strikethrough = 0, Underline = 1 };

template <typename Paint>
class DecorationRunBuilder {
 public:
  // `wholeSegment` is true for the one rectangle an underline segment spans in full; the visible,
  // ink-cut pieces come with false (a strikethrough gives one rectangle with false).
  using DrawRect =
      std::function<void(const DecorationRect&, const Paint&, std::shared_ptr<TextFillBase>, bool wholeSegment)>;
  using MakePaint = std::function<Paint(std::shared_ptr<TextFillBase>, const Character*)>;

  DecorationRunBuilder(DecorationKind kind, DrawRect drawRect, MakePaint makePaint)
      : kind_(kind), drawRect_(std::move(drawRect)), makePaint_(std::move(makePaint)) {}

  // The next character of the line; null ends the open segment.
  void Add(const Line& line, const Character* c) {
    if (!c) {
      if (start_) Flush(line, true);
      return;
    }
    bool on = On(*c);
    const std::shared_ptr<TextFillBase>& fill = Fill(*c);
    if (start_) {
      if (!on) {
        Flush(line, true);
      } else if (CanExtend(*c, fill)) {
        Extend(line, c);
      } else {
        Flush(line, false);
        Begin(line, c, fill);
      }
    } else if (on) {
      Begin(line, c, fill);
    }
  }
  void Finish(const Line& line) {
    if (start_) Flush(line, true);
  }

 private:
  bool Underline() const { return kind_ == DecorationKind::Underline; }
  bool On(const Character& c) const { return Underline() ? c.HasUnderline() : c.HasStrikethrough(); }
  double Offset(const Character& c) const {
    return Underline() ? c.GetUnderlineOffset() : c.GetStrikethroughOffset();
  }
  double Thickness(const Character& c) const {
    return Underline() ? c.GetUnderlineThickness() : c.GetStrikethroughThickness();
  }
  const std::shared_ptr<TextFillBase>& Fill(const Character& c) const {
    return Underline() ? c.GetUnderlineFill() : c.GetStrikethroughFill();
  }
  bool CanExtend(const Character& c, const std::shared_ptr<TextFillBase>& fill) const {
    return Offset(*start_) == Offset(c) && Thickness(*start_) == Thickness(c) && fill_ && fill &&
           model::FillsEqual(fill_, fill);
  }
  void Begin(const Line& line, const Character* c, const std::shared_ptr<TextFillBase>& fill) {
    fill_ = fill;
    start_ = current_ = lastVisible_ = c;
    startX_ = static_cast<float>(c->Position().x);
    InkCheck(line, *c);
  }
  void Extend(const Line& line, const Character* c) {
    current_ = c;
    if (!c->IsWhitespace()) lastVisible_ = c;
    InkCheck(line, *c);
  }
  void Flush(const Line& line, bool trim) {
    const Character* end = trim ? lastVisible_ : current_;
    if (!(trim && lastVisible_->IsWhitespace())) {
      double a = end->GetAdvance().x;
      if (!Underline()) {
        Emit(a, *end, line, false);
      } else {
        bool gap = gapPending_;
        Emit(a, *end, line, !gap);
        startX_ = static_cast<float>(start_->Position().x);
        Emit(a, *end, line, gap);
      }
    }
    fill_.reset();
    gapPending_ = false;
    start_ = current_ = lastVisible_ = nullptr;
  }
  void Emit(double xEnd, const Character& c, const Line& line, bool flag) {
    double centre = line.GetTop() + line.GetAscent() + Offset(*start_);
    double half = 0.5 * Thickness(*start_);
    DecorationRect rect{startX_, static_cast<float>(centre - half),
                        static_cast<float>(xEnd + c.Position().x - c.GetOffset().x),
                        static_cast<float>(centre + half)};
    Paint paint = makePaint_(fill_, start_);
    drawRect_(rect, paint, fill_, flag);
  }
  // Cuts the underline where the glyph's ink crosses its band, with a clearance on each side.
  void InkCheck(const Line& line, const Character& c) {
    if (!Underline() || !c.GetGlyph()) return;
    double centre = c.GetUnderlineOffset() + line.GetAscent();
    double half = 0.5 * c.GetUnderlineThickness();
    auto bounds = IntersectBand(*c.GetGlyph(), c.GetGlyphScale(), centre - half, centre + half);
    if (!bounds) return;
    double pad = 0.85 * c.GetUnderlineThickness();
    Emit(bounds->minX - pad, c, line, false);
    startX_ = static_cast<float>(c.Position().x + bounds->maxX + pad);
    gapPending_ = true;
  }

  DecorationKind kind_;
  DrawRect drawRect_;
  MakePaint makePaint_;
  const Character* start_ = nullptr;
  const Character* current_ = nullptr;
  const Character* lastVisible_ = nullptr;
  std::shared_ptr<TextFillBase> fill_;
  float startX_ = 0;
  bool gapPending_ = false;
};

// One highlight rectangle per run of equal background colour and line.
class HighlightRunBuilder {
 public:
  using DrawRect = std::function<void(const DecorationRect&, const Color&)>;
  explicit HighlightRunBuilder(DrawRect drawRect) : drawRect_(std::move(drawRect)) {}

  void Add(const Line& line, const Character& c);
  void Finish();

 private:
  DrawRect drawRect_;
  Rect rect_;
  bool isOpen_ = false;
  std::optional<Color> color_;
};

}  // namespace bhtext
