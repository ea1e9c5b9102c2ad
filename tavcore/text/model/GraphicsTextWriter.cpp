#include <cmath>

#include "color.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tavcore/text/model/ListMarkers.h"
#include "tavcore/text/model/TextStrings.h"

namespace bhtext {
namespace {

void SetColor(bh::data::Color* out, const Color& c) {
  out->set_red(c.red);
  out->set_green(c.green);
  out->set_blue(c.blue);
  out->set_alpha(c.alpha);
}

template <size_t N>
int MapToStored(int32_t value, const int (&table)[N], int fallback) {
  return value >= 0 && static_cast<size_t>(value) < N ? table[value] : fallback;
}

int StoredCapitalization(int32_t value) {
  static constexpr int kTable[] = {0, 1, 0, 2, 3, 4};
  return MapToStored(value, kTable, 0);
}

bool IsBold(const FontDescriptor& font) { return font.GetWeight() >= 600; }

icu::UnicodeString FontName(const FontDescriptor& font) {
  if (!IsWhitespaceOnly(font.GetPostScriptName())) return font.GetPostScriptName();
  if (!IsWhitespaceOnly(font.GetFullName())) return font.GetFullName();
  return FormatPlaceholders(u"{0} {1}",
                            {icu::Formattable(font.GetFamilyName()), icu::Formattable(font.GetStyleName())});
}

bool ComponentsDiffer(const Color& a, const Color& b) { return !ColorsEqual(a, b); }

bh::data::Graphics_Text_GradientFill MakeGradientFillMessage(const GradientTextFill& fill) {
  bh::data::Graphics_Text_GradientFill out;
  out.set_stretch_to_document_bounds(fill.IsStretchedToDocumentBounds());
  auto* gradient = out.mutable_gradient();
  gradient->set_type(bh::data::Graphics_Gradient::TYPE_LINEAR);
  gradient->set_angle(fill.GetAngle());
  gradient->set_length(1.0);
  auto* first = gradient->add_stops();
  SetColor(first->mutable_color(), fill.GetColor());
  first->set_position(0.0);
  first->set_blend_point(0.5);
  auto* last = gradient->add_stops();
  SetColor(last->mutable_color(), fill.GetEndColor());
  last->set_position(1.0);
  last->set_blend_point(0.5);
  return out;
}

bh::data::Graphics_BackgroundEffect MakeBlurEffectMessage(const BackgroundBlurTextFill& fill) {
  bh::data::Graphics_BackgroundEffect out;
  out.mutable_backgroundblur()->set_saturation(fill.GetSaturation());
  out.mutable_backgroundblur()->set_blur_amount(fill.GetBlurAmount());
  return out;
}

void WriteRunSettings(rtf::IDocumentWriter& w, bool first, const RunSettings& current,
                      const RunSettings& previous) {
  const FontDescriptor& font = current.GetFont();
  if (first || !(font == previous.GetFont())) w.SetFont(FontName(font));
  if (first || IsBold(font) != IsBold(previous.GetFont())) IsBold(font) ? w.BoldOn() : w.BoldOff();
  if (first || font.GetItalic() != previous.GetFont().GetItalic())
    font.GetItalic() ? w.ItalicOn() : w.ItalicOff();
  if (first || current.GetUnderline() != previous.GetUnderline())
    current.GetUnderline() ? w.UnderlineOn() : w.UnderlineOff();
  if (first || current.GetStrikethrough() != previous.GetStrikethrough())
    current.GetStrikethrough() ? w.StrikethroughOn() : w.StrikethroughOff();
  if (first || current.GetFontSize() != previous.GetFontSize())
    w.SetFontSize(static_cast<int32_t>(std::trunc(current.GetFontSize())));
  if (first || current.GetKerning() != previous.GetKerning()) w.SetCharacterSpacing(current.GetKerning());
  if (first || !FillsEqual(current.GetFill(), previous.GetFill()))
    w.SetTextColor(current.GetFill() ? current.GetFill()->GetColor() : Color{1, 1, 1, 1});
  if (first || current.GetStroke().width != previous.GetStroke().width)
    w.SetStrokeWidth(current.GetStroke().width);
  if (first || ComponentsDiffer(current.GetStroke().color, previous.GetStroke().color))
    w.SetStrokeColor(current.GetStroke().color);
  if (first || current.GetSuperscript() != previous.GetSuperscript()) {
    int32_t s = current.GetSuperscript();
    if (s >= 1)
      w.SetSuperscript(s);
    else if (s < 0)
      w.SetSubscript(s == INT32_MIN ? INT32_MAX : -s);
    else
      w.ClearScript();
  }
  // Optional colours: written on the first run, and when they appear, disappear or change.
  auto changed = [first](const std::optional<Color>& c, const std::optional<Color>& p) {
    return first || c.has_value() != p.has_value() || (c && ComponentsDiffer(*c, *p));
  };
  const auto& underlineColor = current.GetUnderlineColor();
  if (changed(underlineColor, previous.GetUnderlineColor()))
    underlineColor ? w.SetUnderlineColor(*underlineColor) : w.ClearUnderlineColor();
  const auto& background = current.GetBackgroundColor();
  if (changed(background, previous.GetBackgroundColor())) {
    if (background) {
      w.SetHighlightColor(*background);
      w.SetBackgroundColor(*background);
    } else {
      w.ClearHighlightColor();
      w.ClearBackgroundColor();
    }
  }
  if (first || current.GetLigatures() != previous.GetLigatures())
    current.GetLigatures() ? w.LigaturesOn() : w.LigaturesOff();
  // Each font-feature word first resets both features in a reader, and character settings carry
  // on across paragraphs; so the pair is written whole on every first run and on every change.
  const bool smallCaps = current.GetCapitalization() == kSmallCaps;
  const bool monospaced = current.GetMonospacedNumbers();
  if (first || current.GetCapitalization() != previous.GetCapitalization() ||
      monospaced != previous.GetMonospacedNumbers()) {
    if (!smallCaps && !monospaced) w.SmallCapsOff();
    if (smallCaps) w.SmallCapsOn();
    if (monospaced) w.MonospacedNumbersOn();
  }
}

void WriteParagraph(rtf::IDocumentWriter& w, const Paragraph& paragraph, const std::vector<TextList>& lists,
                    ListMarkers& markers) {
  const ParagraphSettings& s = paragraph.GetSettings();
  w.BeginParagraph();
  w.ResetParagraph();
  for (const TabStop& stop : s.tabStops) w.AddTabStop(stop.position, stop.alignment);
  ListLevelStyle level;
  // A list or level the document does not define gets a default level of that number.
  if (s.IsListItem() && static_cast<size_t>(s.listIndex) < lists.size() &&
      static_cast<size_t>(s.listLevel) < lists[static_cast<size_t>(s.listIndex)].size())
    level = lists[static_cast<size_t>(s.listIndex)][static_cast<size_t>(s.listLevel)];
  else if (s.IsListItem())
    level.SetLevelIndex(s.listLevel);
  icu::UnicodeString shown = markers.Next(lists, s, level);
  if (s.IsListItem()) {
    w.SetList(s.listIndex);
    w.SetListLevel(s.listLevel);
    icu::UnicodeString marker = s.listMarkerText ? *s.listMarkerText : shown;
    RunSettings firstRun = paragraph.GetRunCount() ? paragraph.GetRun(0)->GetSettings() : RunSettings{};
    Color color = s.listMarkerColor    ? *s.listMarkerColor
                  : firstRun.GetFill() ? firstRun.GetFill()->GetColor()
                                       : Color{0, 0, 0, 1};
    w.AddListText(color, s.listMarkerScale * firstRun.GetFontSize(), marker);
  }
  w.SetLeftIndent(s.headIndent);
  w.SetFirstLineIndent(s.firstLineHeadIndent);
  w.SetRightIndent(s.tailIndent);
  w.SetAlignment(s.alignment);
  w.SetParagraphSpacing(true, s.spacingBefore);
  w.SetParagraphSpacing(false, s.spacingAfter);
  w.SetLineSpacing(s.lineHeightMode, s.lineHeight);
  w.SetAdditionalLineSpacing(s.lineSpacing);
  w.SetDefaultTabInterval(s.defaultTabInterval);
  RunSettings previous;
  bool first = true;
  for (const RunPtr& run : paragraph.Runs()) {
    WriteRunSettings(w, first, run->GetSettings(), previous);
    if (run->GetKind() == kPlainRun)
      w.AddText(run->GetText());
    else if (run->GetKind() == kTabRun)
      w.AddTabs(run->GetLength());
    previous = run->GetSettings();
    first = false;
  }
}

void WriteFill(bh::data::Graphics_Text_Attributes& out, const TextFillPtr& fill) {
  if (!fill) {
    SetColor(out.mutable_text_solid_fill(), {1, 1, 1, 1});
    return;
  }
  switch (fill->GetKind()) {
    case kSolidFill:
      SetColor(out.mutable_text_solid_fill(), fill->GetColor());
      break;
    case kGradientFill:
      *out.mutable_text_gradient_fill() =
          MakeGradientFillMessage(static_cast<const GradientTextFill&>(*fill));
      break;
    case kCutOutFill:
      out.mutable_cut_out_fill();
      break;
    case kMediaFill:
      out.mutable_media_fill()->mutable_media()->CopyFrom(
          static_cast<const MediaTextFill&>(*fill).GetMedia());
      break;
    case kBackgroundInvertFill:
      out.mutable_background_effect()->mutable_backgroundinvert();
      break;
    case kBackgroundBlurFill:
      *out.mutable_background_effect() =
          MakeBlurEffectMessage(static_cast<const BackgroundBlurTextFill&>(*fill));
      break;
    default:
      break;
  }
}

bh::data::Graphics_Text_Attributes ToProto(const TextDocumentAttributes& attributes,
                                           const TextDocument& document) {
  bh::data::Graphics_Text_Attributes out;
  const RunSettings& r = attributes.run;
  const ParagraphSettings& p = attributes.paragraph;
  out.set_capitalization(static_cast<bh::data::Graphics_Text_Attributes_Capitalization>(
      StoredCapitalization(r.GetCapitalization())));
  auto* font = out.mutable_font();
  const FontDescriptor& d = r.GetFont();
  font->set_name(ToUtf8(d.GetPostScriptName().length() > 0 ? d.GetPostScriptName() : d.GetFullName()));
  font->set_face(ToUtf8(d.GetStyleName()));
  font->set_family(ToUtf8(d.GetFamilyName()));
  font->set_size(std::trunc(r.GetFontSize()));
  font->set_italic(d.GetItalic());
  font->set_bold(IsBold(d));
  out.set_kerning(r.GetKerning());

  auto* ps = out.mutable_paragraph_style();
  static constexpr int kAlignment[] = {0, 2, 1, 3};
  ps->set_alignment(
      static_cast<bh::data::Graphics_Text_Attributes_Alignment>(MapToStored(p.alignment, kAlignment, 0)));
  ps->set_first_line_head_indent(p.firstLineHeadIndent);
  ps->set_head_indent(p.headIndent);
  ps->set_tail_indent(p.tailIndent);
  ps->set_line_height_multiple(p.lineHeightMode == kLineHeightMultiple ? p.lineHeight : 1.0);
  ps->set_line_spacing(p.lineSpacing);
  ps->set_paragraph_spacing(p.spacingAfter);
  ps->set_paragraph_spacing_before(p.spacingBefore);
  for (const TabStop& stop : p.tabStops) ps->add_tab_stops()->set_location(stop.position);
  auto* list = ps->mutable_text_list();
  const auto& lists = document.GetLists();
  if (p.IsListItem() && static_cast<size_t>(p.listIndex) < lists.size() &&
      static_cast<size_t>(p.listLevel) < lists[static_cast<size_t>(p.listIndex)].size()) {
    const ListLevelStyle& level = lists[static_cast<size_t>(p.listIndex)][static_cast<size_t>(p.listLevel)];
    list->set_is_enabled(true);
    int type;
    if (level.IsBullet()) {
      static constexpr int kBullets[] = {5, 5, 4, 4, 2, 2, 6, 6, 0, 0, 1, 1, 3, 3};
      type = MapToStored(level.GetBulletKind(), kBullets, 5);
    } else {
      static constexpr int kNumbers[] = {7, 7, 7, 11, 10, 9, 8, 8, 9, 8, 9};
      type = MapToStored(level.GetNumberStyle(), kNumbers, 7);
    }
    list->set_number_type(
        static_cast<bh::data::Graphics_Text_Attributes_Paragraph_TextList_NumberType>(type));
    list->set_prefix(ToUtf8(level.GetPrefix()));
    list->set_postfix(ToUtf8(level.GetSuffix()));
    list->set_starting_number(level.GetStartAt());
  }

  SetColor(out.mutable_stroke_color(), r.GetStroke().color);
  out.set_stroke_width(r.GetStroke().width);
  out.set_superscript(r.GetSuperscript());
  out.set_ligature_style(r.GetLigatures() ? bh::data::Graphics_Text_Attributes::LIGATURE_STYLE_DEFAULT
                                          : bh::data::Graphics_Text_Attributes::LIGATURE_STYLE_NONE);
  WriteFill(out, r.GetFill());
  Color fillColor = r.GetFill() ? r.GetFill()->GetColor() : Color{1, 1, 1, 1};
  if (r.GetStrikethrough()) {
    out.mutable_strikethrough_style()->set_style(bh::data::Graphics_Text_Attributes_Underline::STYLE_SINGLE);
    SetColor(out.mutable_strikethrough_color(), fillColor);
  }
  if (r.GetUnderline()) {
    out.mutable_underline_style()->set_style(bh::data::Graphics_Text_Attributes_Underline::STYLE_SINGLE);
    SetColor(out.mutable_underline_color(), r.GetUnderlineColor() ? *r.GetUnderlineColor() : fillColor);
  }
  if (r.GetBackgroundColor()) SetColor(out.mutable_background_color(), *r.GetBackgroundColor());

  const int32_t scale = document.GetSettings().scaleBehavior;
  document.ForEachRun([&](const Range& range, RunPtr run) {
    const RunSettings& s = run->GetSettings();
    auto add = [&] {
      auto* attribute = out.add_custom_attributes();
      attribute->mutable_range()->set_start(range.start);
      attribute->mutable_range()->set_end(range.end);
      return attribute;
    };
    if (scale == kScaleFontUp || scale == kScaleFontDown || scale == kScaleFontUpDown) {
      add()->set_original_font_size(s.GetFontSize());
      add()->set_font_scale_factor(s.GetFontScaleFactor());
    }
    if (s.GetCapitalization() >= 1 && s.GetCapitalization() <= 5)
      add()->set_capitalization(static_cast<bh::data::Graphics_Text_Attributes_Capitalization>(
          StoredCapitalization(s.GetCapitalization())));
    if (const TextFillPtr fill = s.GetFill()) {
      switch (fill->GetKind()) {
        case kGradientFill:
          *add()->mutable_text_gradient_fill() =
              MakeGradientFillMessage(static_cast<const GradientTextFill&>(*fill));
          break;
        case kMediaFill:
          add()->mutable_media_fill()->mutable_media()->CopyFrom(
              static_cast<const MediaTextFill&>(*fill).GetMedia());
          break;
        case kCutOutFill:
          add()->mutable_cut_out_fill();
          break;
        case kBackgroundBlurFill:
          *add()->mutable_background_effect() =
              MakeBlurEffectMessage(static_cast<const BackgroundBlurTextFill&>(*fill));
          break;
        case kBackgroundInvertFill:
          add()->mutable_background_effect()->mutable_backgroundinvert();
          break;
        default:
          break;
      }
    }
    if (!s.GetChord().isEmpty()) add()->set_chord(ToUtf8(s.GetChord()));
    if (s.GetPreserveForegroundColor()) add()->set_should_preserve_foreground_color(true);
    if (s.GetCharacterSizeMode() == 1 || s.GetCharacterSizeMode() == 2)
      add()->set_character_size_mode(
          static_cast<bh::data::Graphics_Text_Attributes_CharacterSizeMode>(s.GetCharacterSizeMode()));
  });
  return out;
}

// Whether RTF can hold the level's marker template: a placeholder number must fit 32 bits.
bool IsWritableTemplate(const ListLevelStyle& level) {
  rtf::DocumentWriter probe;
  probe.BeginDocument();
  probe.BeginList(0);
  probe.AddListLevel(0, level.GetFollow(), level.GetNumberStyle(), level.GetMarkerTemplate(),
                     level.IsBullet(), level.GetStartAt());
  try {
    probe.EndDocument();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

icu::UnicodeString WriteDocument(rtf::IDocumentWriter& w, const TextDocument* document) {
  if (!document) return {};
  w.BeginDocument();
  const auto& lists = document->GetLists();
  for (size_t i = 0; i < lists.size(); ++i) {
    w.BeginList(static_cast<int32_t>(i));
    for (const ListLevelStyle& level : lists[i])
      w.AddListLevel(static_cast<int32_t>(i), level.GetFollow(), level.GetNumberStyle(),
                     level.GetMarkerTemplate(), level.IsBullet(), level.GetStartAt());
  }
  const DocumentSettings& settings = document->GetSettings();
  w.SetPaperWidth(settings.paperWidth);
  w.SetLeftMargin(settings.margins.left);
  w.SetRightMargin(settings.margins.right);
  w.SetTopMargin(settings.margins.top);
  w.SetBottomMargin(settings.margins.bottom);
  ListMarkers markers;
  for (size_t i = 0; i < document->GetParagraphCount(); ++i)
    WriteParagraph(w, *document->GetParagraph(static_cast<int>(i)), lists, markers);
  return w.EndDocument();
}

bh::data::Graphics_Text ToGraphicsText(const TextDocument& document) {
  bh::data::Graphics_Text out;
  rtf::DocumentWriter writer;
  icu::UnicodeString rtf;
  try {
    rtf = WriteDocument(writer, &document);
  } catch (const std::exception&) {
    // A list level whose placeholder number does not fit 32 bits cannot be written as RTF. Such
    // levels are stored with the template their style builds, so that only their markers change
    // and the text is kept.
    std::unique_ptr<TextDocument> copy = document.Clone();
    for (TextList& list : copy->GetLists())
      for (ListLevelStyle& level : list)
        if (!IsWritableTemplate(level)) level.SetIsBullet(level.IsBullet());
    rtf::DocumentWriter again;
    try {
      rtf = WriteDocument(again, copy.get());
    } catch (const std::exception&) {
      rtf.remove();
    }
  }
  const DocumentSettings& s = document.GetSettings();
  out.set_vertical_alignment(static_cast<bh::data::Graphics_Text_VerticalAlignment>(
      s.verticalAlignment >= 0 && s.verticalAlignment <= 2 ? s.verticalAlignment : 1));
  static constexpr int kTransform[] = {0, 1, 4, 2, 3};
  out.set_transform(static_cast<bh::data::Graphics_Text_Transform>(MapToStored(s.transform, kTransform, 0)));
  out.set_transformdelimiter(ToUtf8(document.GetTransformDelimiter()));
  static constexpr int kScale[] = {0, 1, 3, 2, 4};
  out.set_scale_behavior(
      static_cast<bh::data::Graphics_Text_ScaleBehavior>(MapToStored(s.scaleBehavior, kScale, 0)));
  out.set_rtf_data(ToUtf8(rtf));
  auto* margins = out.mutable_margins();
  margins->set_left(s.margins.left);
  margins->set_right(s.margins.right);
  margins->set_top(s.margins.top);
  margins->set_bottom(s.margins.bottom);
  auto* shadow = out.mutable_shadow();
  shadow->set_style(bh::data::Graphics_Shadow::STYLE_DROP);
  shadow->set_angle(s.shadow.angle);
  shadow->set_offset(s.shadow.offset);
  shadow->set_radius(s.shadow.radius);
  SetColor(shadow->mutable_color(), s.shadow.color);
  shadow->set_opacity(s.shadow.opacity);
  shadow->set_enable(s.shadow.enabled);
  *out.mutable_attributes() = ToProto(document.GetAttributes(), document);
  out.set_is_superscript_standardized(true);
  auto* chord = out.mutable_chord_ziv();
  chord->set_enabled(s.chordZiv.enabled);
  chord->set_notation(static_cast<bh::data::Graphics_Text_ChordZiv_Notation>(
      s.chordZiv.notation >= 0 && s.chordZiv.notation <= 3 ? s.chordZiv.notation : 0));
  if (s.chordZiv.color) SetColor(chord->mutable_color(), *s.chordZiv.color);
  return out;
}

}  // namespace bhtext
