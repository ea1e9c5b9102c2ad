#include <algorithm>
#include <cmath>

#include "color.pb.h"
#include "graphicsData.pb.h"
#include "presentationSlide.pb.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tavcore/text/model/TextDocumentReader.h"
#include "tavcore/text/model/TextStrings.h"

namespace bhtext {
namespace {

Color ToColor(const bh::data::Color& c) { return {c.red(), c.green(), c.blue(), c.alpha()}; }

// Stored enumeration values are mapped through tables; anything outside them takes the fallback.
template <size_t N>
int32_t Map(int value, const int32_t (&table)[N], int32_t fallback) {
  return value >= 0 && static_cast<size_t>(value) < N ? table[value] : fallback;
}

int32_t MapCapitalization(int value) {
  static constexpr int32_t kTable[] = {kCapsNone, kAllCaps, kSmallCaps, kTitleCase, kStartCase};
  return Map(value, kTable, kCapsNone);
}

std::shared_ptr<GradientTextFill> MakeGradientFill(const bh::data::Graphics_Gradient* gradient,
                                                   bool stretch) {
  // A gradient short of two stops keeps the colours it has; a missing one is transparent.
  Color first{}, second{};
  double angle = 0;
  if (gradient) {
    if (gradient->stops_size() > 0) first = ToColor(gradient->stops(0).color());
    second = gradient->stops_size() > 1 ? ToColor(gradient->stops(1).color()) : first;
    angle = gradient->angle();
  }
  return std::make_shared<GradientTextFill>(first, second, angle, stretch);
}

TextFillPtr MakeBackgroundEffectFill(const bh::data::Graphics_BackgroundEffect& effect) {
  if (effect.has_backgroundblur()) {
    auto fill = std::make_shared<BackgroundBlurTextFill>();
    fill->SetSaturation(effect.backgroundblur().saturation());
    fill->SetBlurAmount(effect.backgroundblur().blur_amount());
    return fill;
  }
  if (effect.has_backgroundinvert()) return std::make_shared<BackgroundInvertTextFill>();
  return MakeSolidFill({0, 0, 0, 0});
}

void SetMediaFill(const bh::data::Graphics_Text_MediaFill& media, RunSettings& settings) {
  auto fill = std::make_shared<MediaTextFill>();
  fill->SetMedia(media.media());
  settings.SetFill(fill);
}

}  // namespace

void ProtoReader::ReadRtf(const std::string& rtf) {
  TextDocumentReader reader;
  document_ = reader.Read(FromStoredUtf8(rtf));
}

std::unique_ptr<TextDocument> ProtoReader::Read(const bh::data::Graphics_Text& text) {
  ReadRtf(text.rtf_data());
  if (text.has_attributes()) ReadAttributes(text.attributes());
  DocumentSettings& settings = document_->GetSettings();
  if (text.has_shadow()) {
    const auto& s = text.shadow();
    settings.shadow.enabled = s.enable();
    settings.shadow.radius = static_cast<float>(s.radius());
    settings.shadow.opacity = static_cast<float>(s.opacity());
    settings.shadow.color = s.has_color() ? ToColor(s.color()) : Color{0, 0, 0, 0};
    settings.shadow.angle = static_cast<float>(s.angle());
    settings.shadow.offset = static_cast<float>(s.offset());
  }
  static constexpr int32_t kVertical[] = {kVerticalTop, kVerticalMiddle, kVerticalBottom};
  settings.verticalAlignment = Map(text.vertical_alignment(), kVertical, kVerticalMiddle);
  static constexpr int32_t kScale[] = {kScaleNone, kScaleAdjustContainerHeight, kScaleFontDown, kScaleFontUp,
                                       kScaleFontUpDown};
  settings.scaleBehavior = Map(text.scale_behavior(), kScale, kScaleNone);
  if (text.has_margins()) {
    const Margins& m = settings.margins;
    bool unset = std::fabs(m.left) < 1e-10 && std::fabs(m.top) < 1e-10 && std::fabs(m.right) < 1e-10 &&
                 std::fabs(m.bottom) < 1e-10;
    if (unset) {
      settings.margins = {text.margins().left(), text.margins().top(), text.margins().right(),
                          text.margins().bottom()};
      settings.marginsSet = true;
    }
  }
  static constexpr int32_t kTransform[] = {kTransformNone, kTransformSingleLine, kTransformOneWordPerLine,
                                           kTransformOneCharacterPerLine, kTransformReplaceLineReturns};
  settings.transform = Map(text.transform(), kTransform, kTransformNone);
  settings.transformDelimiter = FromStoredUtf8(text.transformdelimiter());
  if (text.has_chord_ziv()) ReadChordZiv(text.chord_ziv());
  if (!text.is_superscript_standardized() && mode_ == 1) {
    auto convert = [](RunSettings& s) {
      int32_t level = s.GetSuperscript();
      if (level == 0) return;
      int32_t converted = static_cast<int32_t>(std::ceil(level * 0.5));
      s.SetSuperscript(converted);
      s.SetFontSize(std::trunc(s.GetFontSize() * std::pow(2.0, std::abs(converted))));
    };
    document_->ForEachRun([&](const Range&, RunPtr run) { convert(run->GetSettings()); });
    convert(document_->GetAttributes().run);
  }
  return std::move(document_);
}

std::unique_ptr<TextDocument> ProtoReader::ReadNotes(const bh::data::PresentationSlide_Notes& notes) {
  ReadRtf(notes.rtf_data());
  if (notes.has_attributes()) ReadAttributes(notes.attributes());
  return std::move(document_);
}

void ProtoReader::ReadAttributes(const bh::data::Graphics_Text_Attributes& a) {
  RunSettings& run = document_->GetAttributes().run;
  if (a.has_font()) {
    const auto& f = a.font();
    run.SetFont(FontDescriptor(FromStoredUtf8(f.family()), FromStoredUtf8(f.face()), FromStoredUtf8(f.name()),
                               f.bold() ? kWeightBold : kWeightRegular, kWidthNormal, f.italic(), 0));
    run.SetFontSize(f.size());
  }
  run.SetCapitalization(MapCapitalization(a.capitalization()));
  switch (a.fill_case()) {
    case bh::data::Graphics_Text_Attributes::kTextSolidFill:
      run.SetFill(MakeSolidFill(ToColor(a.text_solid_fill())));
      break;
    case bh::data::Graphics_Text_Attributes::kTextGradientFill:
      run.SetFill(MakeGradientFill(
          a.text_gradient_fill().has_gradient() ? &a.text_gradient_fill().gradient() : nullptr,
          a.text_gradient_fill().stretch_to_document_bounds()));
      break;
    case bh::data::Graphics_Text_Attributes::kCutOutFill:
      run.SetFill(std::make_shared<CutOutTextFill>());
      break;
    case bh::data::Graphics_Text_Attributes::kMediaFill:
      SetMediaFill(a.media_fill(), run);
      break;
    case bh::data::Graphics_Text_Attributes::kBackgroundEffect:
      run.SetFill(MakeBackgroundEffectFill(a.background_effect()));
      break;
    default:
      break;
  }
  if (a.has_underline_style()) run.SetUnderline(a.underline_style().style() != 0);
  if (a.has_underline_color()) run.SetUnderlineColor(ToColor(a.underline_color()));
  if (a.has_paragraph_style()) {
    ReadParagraphStyle(a.paragraph_style());
    if (!document_->HasText())
      document_->GetParagraph(0)->GetSettings() = document_->GetAttributes().paragraph;
  }
  run.SetSuperscript(a.superscript());
  if (a.has_strikethrough_style()) run.SetStrikethrough(a.strikethrough_style().style() != 0);
  Color strokeColor = a.has_stroke_color() ? ToColor(a.stroke_color())
                      : run.GetFill()      ? run.GetFill()->GetColor()
                                           : Color{0, 0, 0, 0};
  run.SetStroke({a.stroke_width(), strokeColor});
  if (a.has_background_color() && a.background_color().alpha() != 0)
    run.SetBackgroundColor(ToColor(a.background_color()));
  run.SetKerning(a.kerning());
  run.SetLigatures(a.ligature_style() != bh::data::Graphics_Text_Attributes::LIGATURE_STYLE_NONE);
  for (const auto& custom : a.custom_attributes()) ParseCustomAttribute(custom);
  if (!document_->HasText()) {
    ParagraphPtr first = document_->GetParagraph(0);
    if (first && first->GetRunCount() > 0) first->GetRun(0)->GetSettings() = run;
  }
}

void ProtoReader::ReadParagraphStyle(const bh::data::Graphics_Text_Attributes_Paragraph& p) {
  ParagraphSettings& s = document_->GetAttributes().paragraph;
  static constexpr int32_t kAlignment[] = {kAlignLeft, kAlignRight, kAlignCenter, kAlignJustified,
                                           kAlignLeft};
  s.alignment = Map(p.alignment(), kAlignment, kAlignCenter);
  s.firstLineHeadIndent = p.first_line_head_indent();
  s.headIndent = p.head_indent();
  s.tailIndent = p.tail_indent();
  s.lineHeightMode = kLineHeightMultiple;
  s.lineHeight = p.line_height_multiple();
  s.lineSpacing = p.line_spacing();
  s.spacingAfter = p.paragraph_spacing();
  s.spacingBefore = p.paragraph_spacing_before();
  for (const auto& stop : p.tab_stops()) s.tabStops.push_back({stop.location(), kTabLeft});
  if (p.has_text_list() && p.text_list().is_enabled()) {
    struct Kind {
      int32_t bulletKind, numberStyle;
      bool bullet;
    };
    static constexpr Kind kKinds[] = {{8, 0, true},  {10, 0, true}, {4, 0, true},  {12, 0, true},
                                      {2, 0, true},  {1, 0, true},  {6, 0, true},  {0, 0, false},
                                      {0, 6, false}, {0, 5, false}, {0, 4, false}, {0, 3, false}};
    int type = p.text_list().number_type();
    Kind kind = type >= 0 && static_cast<size_t>(type) < std::size(kKinds) ? kKinds[type] : Kind{0, 0, true};
    ListLevelStyle level;
    level.SetBulletKind(kind.bulletKind);
    level.SetNumberStyle(kind.numberStyle);
    level.SetIsBullet(kind.bullet);
    TextList list;
    AddLevel(list, level);
    // The same list read from the RTF text (as every stored text holds it) is reused, so that
    // reading and writing a text again does not add a copy each time.
    auto& lists = document_->GetLists();
    auto same = std::find(lists.begin(), lists.end(), list);
    if (same == lists.end()) same = lists.insert(lists.end(), list);
    s.listIndex = static_cast<int32_t>(same - lists.begin());
    s.listLevel = 0;
  }
}

void ProtoReader::ReadChordZiv(const bh::data::Graphics_Text_ChordZiv& chord) {
  ChordZivSettings& z = document_->GetSettings().chordZiv;
  z.enabled = chord.enabled();
  // An absent colour stays absent: a transparent chord colour would hide the chords.
  if (chord.has_color())
    z.color = ToColor(chord.color());
  else
    z.color.reset();
  int notation = chord.notation();
  z.notation = notation >= 0 && notation <= 3 ? notation : 0;
}

void ProtoReader::ParseCustomAttribute(
    const bh::data::Graphics_Text_Attributes_CustomAttribute& attribute) const {
  using CA = bh::data::Graphics_Text_Attributes_CustomAttribute;
  const int32_t start = attribute.has_range() ? attribute.range().start() : 0;
  const int32_t end = attribute.has_range() ? attribute.range().end() : 0;
  auto apply = [&](RunSettings& s, bool isDefault) {
    switch (attribute.Attribute_case()) {
      case CA::kCapitalization:
        s.SetCapitalization(MapCapitalization(attribute.capitalization()));
        break;
      case CA::kOriginalFontSize:
        s.SetFontSize(attribute.original_font_size());
        break;
      case CA::kFontScaleFactor:
        s.SetFontScaleFactor(attribute.font_scale_factor());
        break;
      case CA::kTextGradientFill:
        s.SetFill(MakeGradientFill(attribute.text_gradient_fill().has_gradient()
                                       ? &attribute.text_gradient_fill().gradient()
                                       : nullptr,
                                   attribute.text_gradient_fill().stretch_to_document_bounds()));
        break;
      case CA::kShouldPreserveForegroundColor:
        if (!isDefault) s.SetPreserveForegroundColor(attribute.should_preserve_foreground_color());
        break;
      case CA::kChord:
        if (!isDefault) s.SetChord(FromStoredUtf8(attribute.chord()));
        break;
      case CA::kCutOutFill:
        s.SetFill(std::make_shared<CutOutTextFill>());
        break;
      case CA::kMediaFill:
        SetMediaFill(attribute.media_fill(), s);
        break;
      case CA::kBackgroundEffect:
        s.SetFill(MakeBackgroundEffectFill(attribute.background_effect()));
        break;
      case CA::kCharacterSizeMode: {
        int mode = attribute.character_size_mode();
        s.SetCharacterSizeMode(mode == 1 || mode == 2 ? mode : kSizeNormal);
        break;
      }
      default:
        break;
    }
  };
  if (end < 0) {
    apply(document_->GetAttributes().run, true);
    return;
  }
  int32_t s = start >= 0 ? start : -1;
  Range range(std::max(0, std::min(s, end)), std::max(s, end));
  // A range past the text acts on what the text has.
  int length = std::max(document_->GetLength(), 0);
  if (range.start > length) return;
  range.end = std::min(range.end, length);
  document_->ForEachRun(range, true, [&](RunPtr run) { apply(run->GetSettings(), false); });
}

}  // namespace bhtext
