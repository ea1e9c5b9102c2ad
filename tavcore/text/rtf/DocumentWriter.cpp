#include "tavcore/text/rtf/DocumentWriter.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace bhtext::rtf {

using namespace tokens;

namespace {

template <class T, class... Args>
void AddTo(Group& group, Args&&... args) {
  group.Add(std::make_unique<T>(std::forward<Args>(args)...));
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A level text cut into literal segments and placeholder numbers: "{N}" stands for the number of
// level N, doubled braces for literal ones.
struct SplitLevelText {
  std::vector<UnicodeString> segments;
  std::vector<int32_t> placeholders;
};

SplitLevelText Split(const UnicodeString& text) {
  SplitLevelText out;
  UnicodeString current;
  const int32_t n = text.length();
  int32_t previousEnd = 0, i = 0;
  while (i < n) {
    // Leftmost "(\{+)([0-9]+)(\}+)" from i.
    if (text.charAt(i) != u'{') {
      ++i;
      continue;
    }
    int32_t openEnd = i;
    while (openEnd < n && text.charAt(openEnd) == u'{') ++openEnd;
    int32_t digitsEnd = openEnd;
    while (digitsEnd < n && IsAsciiDigit(text.charAt(digitsEnd))) ++digitsEnd;
    int32_t closeEnd = digitsEnd;
    while (closeEnd < n && text.charAt(closeEnd) == u'}') ++closeEnd;
    if (digitsEnd == openEnd || closeEnd == digitsEnd) {
      i = openEnd;
      continue;
    }
    int32_t openCount = openEnd - i, closeCount = closeEnd - digitsEnd;
    bool placeholder = openCount % 2 == 1 || closeCount % 2 == 1;
    UnicodeString open = UnescapeBraces(text.tempSubString(i, openCount));
    UnicodeString close = UnescapeBraces(text.tempSubString(digitsEnd, closeCount));
    UnicodeString digits = text.tempSubString(openEnd, digitsEnd - openEnd);
    if (placeholder) {
      std::string utf8;
      digits.toUTF8String(utf8);
      out.placeholders.push_back(std::stoi(utf8));
      open.remove(0, 1);
      close.remove(0, 1);
    }
    current.append(UnescapeBraces(text.tempSubString(previousEnd, i - previousEnd))).append(open);
    if (placeholder) {
      out.segments.push_back(current);
      current.remove();
    } else {
      current.append(digits);
    }
    current.append(close);
    previousEnd = i = closeEnd;
  }
  if (previousEnd < n) current.append(UnescapeBraces(text.tempSubString(previousEnd)));
  if (!current.isEmpty()) out.segments.push_back(current);
  return out;
}

int32_t NumberFormat(bool bullet, int32_t style) {
  if (bullet) return 23;
  static constexpr int32_t kFormats[11] = {0, 22, 5, 1, 2, 3, 4, 58, 59, 60, 61};
  return style >= 0 && style <= 10 ? kFormats[style] : 0;
}

}  // namespace

UnicodeString UnescapeBraces(const UnicodeString& text) {
  UnicodeString out = text;
  out.findAndReplace(u"{{", u"{");
  out.findAndReplace(u"}}", u"}");
  return out;
}

void AddEscapedText(Group& group, const UnicodeString& text) {
  UnicodeString run;
  for (int32_t i = 0; i < text.length(); ++i) {
    char16_t unit = text.charAt(i);
    if (unit < 0x80) {
      run.append(unit);
      continue;
    }
    if (!run.isEmpty()) {
      group.AddText(run);
      run.remove();
    }
    if (unit == 0x2028) {  // a line break within the paragraph, as word processors write it
      AddTo<LineBreak>(group);
      continue;
    }
    AddTo<UnicodeCharacter>(group, static_cast<int32_t>(static_cast<int16_t>(unit)));
    group.AddText(u"?");
  }
  if (!run.isEmpty()) group.AddText(run);
}

UnicodeString WriteGroup(const Group* group) {
  if (!group || group->tokens.empty()) return {};
  UnicodeString out(u'{');
  bool previousText = false;
  bool first = true;
  for (const TokenPtr& token : group->tokens) {
    bool isText = token->IsText();
    if (!first && isText && !previousText) out.append(u' ');
    first = false;
    previousText = isText;
    switch (static_cast<TokenType>(token->GetType())) {
      case TokenType::PlainText:
        out.append(token->ToRtf());
        break;
      case TokenType::GroupDelimiter:
        out.append(u';');
        break;
      case TokenType::Group:
        out.append(WriteGroup(static_cast<const Group*>(token.get())));
        break;
      default:
        out.append(u'\\').append(token->ToRtf());
    }
  }
  out.append(u'}');
  return out;
}

void AddListLevels(Group& listGroup, const ListDefinition& definition) {
  for (const ListLevelDefinition& level : definition.levels) {
    auto levelGroup = std::make_unique<Group>();
    AddTo<ListLevel>(*levelGroup);
    AddTo<LevelNumberType>(*levelGroup, false, level.numberFormat);
    AddTo<LevelNumberType>(*levelGroup, true, level.numberFormat);
    AddTo<LevelJustification>(*levelGroup, false, 0);
    AddTo<LevelJustification>(*levelGroup, true, 0);
    AddTo<LevelFollow>(*levelGroup, level.follow == 2 ? 0 : level.follow == 1 ? 1 : 2);
    AddTo<LevelStartAt>(*levelGroup, level.startAt);

    SplitLevelText split = Split(level.text);
    int32_t length = static_cast<int32_t>(split.placeholders.size());
    for (const UnicodeString& s : split.segments) length += s.length();
    auto textGroup = std::make_unique<Group>();
    AddTo<LevelText>(*textGroup);
    AddTo<LevelTemplate>(*textGroup, definition.id);
    AddTo<HexCharacter>(*textGroup, static_cast<uint8_t>(length & 0xff));
    auto numbersGroup = std::make_unique<Group>();
    AddTo<LevelNumbers>(*numbersGroup);
    size_t placeholder = 0;
    int32_t position = 1;
    for (const UnicodeString& segment : split.segments) {
      AddEscapedText(*textGroup, segment);
      position += segment.length();
      if (placeholder < split.placeholders.size()) {
        AddTo<HexCharacter>(*textGroup, static_cast<uint8_t>(split.placeholders[placeholder++] & 0xff));
        AddTo<HexCharacter>(*numbersGroup, static_cast<uint8_t>(position & 0xff));
        ++position;
      }
    }
    AddTo<GroupDelimiter>(*textGroup);
    AddTo<GroupDelimiter>(*numbersGroup);
    levelGroup->Add(std::move(textGroup));
    levelGroup->Add(std::move(numbersGroup));
    listGroup.Add(std::move(levelGroup));
  }
}

void DocumentWriter::BeginDocument() {
  if (begun_) return;
  begun_ = true;
  firstParagraph_ = true;
  fonts_.Clear();
  colors_.Clear();
  lists_.clear();
  body_.tokens.clear();
}

UnicodeString DocumentWriter::EndDocument() {
  if (!begun_) return {};
  Group root;
  AddTo<DocumentVersion>(root, 1);
  AddTo<DefaultCharacterSet>(root, DefaultCharacterSet::Ansi);
  AddTo<CodePage>(root, true, 1252);

  auto fontTable = std::make_unique<Group>();
  AddTo<FontTable>(*fontTable);
  for (const auto& [number, unused] : fonts_.Entries()) {
    const FontEntry& entry = fonts_.Get(number);
    AddTo<Font>(*fontTable, number);
    AddTo<FontFamily>(*fontTable, FontFamily::Nil);
    if (entry.charset) AddTo<FontCharacterSet>(*fontTable, *entry.charset);
    if (entry.codePage) AddTo<CodePage>(*fontTable, false, *entry.codePage);
    AddEscapedText(*fontTable, entry.name);
    AddTo<GroupDelimiter>(*fontTable);
  }
  root.Add(std::move(fontTable));

  auto colorTable = std::make_unique<Group>();
  AddTo<ColorTable>(*colorTable);
  AddTo<GroupDelimiter>(*colorTable);
  auto expanded = std::make_unique<Group>();
  AddTo<ExtendedMarker>(*expanded);
  AddTo<ExpandedColorTable>(*expanded);
  AddTo<GroupDelimiter>(*expanded);
  for (int32_t i = 1; i < colors_.Size(); ++i) {
    Color c = colors_.Get(i, false);
    // Truncated as the table format has it, forgiving the float noise of a colour that was itself
    // read from 0-255 or from the expanded table (0.50196 is 128/255, not 127.99).
    auto byte = [](float v) {
      return std::clamp(ScaleToInt(static_cast<double>(v) + 1e-3 / 255.0, 255.0), 0, 255);
    };
    AddTo<ColorComponent>(*colorTable, ColorComponent::Red, byte(c.red));
    AddTo<ColorComponent>(*colorTable, ColorComponent::Green, byte(c.green));
    AddTo<ColorComponent>(*colorTable, ColorComponent::Blue, byte(c.blue));
    AddTo<GroupDelimiter>(*colorTable);
    // Components go to the nearest step of 1/100000: a colour read back from this table is a float
    // just below its step, and truncating it would darken the colour by one step on every save.
    // The quarter step keeps the token's own truncation on the intended number.
    auto unit = [](float v) {
      double steps = std::round(std::clamp(static_cast<double>(v), 0.0, 1.0) * 100000.0);
      return (steps + 0.25) / 100000.0;
    };
    AddTo<ColorSpaceGenericRGB>(*expanded);
    for (float v : {c.red, c.green, c.blue, c.alpha}) AddTo<ExpandedColorComponent>(*expanded, unit(v));
    AddTo<GroupDelimiter>(*expanded);
  }
  root.Add(std::move(colorTable));
  root.Add(std::move(expanded));

  auto listTable = std::make_unique<Group>();
  AddTo<ExtendedMarker>(*listTable);
  AddTo<ListTable>(*listTable);
  auto overrideTable = std::make_unique<Group>();
  AddTo<ExtendedMarker>(*overrideTable);
  AddTo<ListOverrideTable>(*overrideTable);
  for (const auto& [index, definition] : lists_) {
    auto list = std::make_unique<Group>();
    AddTo<List>(*list);
    AddTo<ListID>(*list, definition.id);
    AddTo<ListTemplate>(*list, definition.id);
    AddTo<ListHybrid>(*list);
    AddListLevels(*list, definition);
    listTable->Add(std::move(list));
    auto override = std::make_unique<Group>();
    AddTo<ListOverride>(*override);
    AddTo<ListID>(*override, definition.id);
    AddTo<ListOverrideCount>(*override, 0);
    AddTo<ListIndex>(*override, definition.id);
    overrideTable->Add(std::move(override));
  }
  root.Add(std::move(listTable));
  root.Add(std::move(overrideTable));
  AddTo<UnicodeCharacterPlaceholder>(root, 1);
  for (TokenPtr& token : body_.tokens) root.Add(std::move(token));
  body_.tokens.clear();
  return WriteGroup(&root);
}

void DocumentWriter::BeginList(int32_t listIndex) {
  if (lists_.count(listIndex)) return;
  ListDefinition definition;
  definition.id = static_cast<int32_t>(lists_.size()) + 1;
  lists_.emplace(listIndex, std::move(definition));
}

void DocumentWriter::AddListLevel(int32_t listIndex, int32_t follow, int32_t numberStyle,
                                  const UnicodeString& text, bool bullet, int32_t startAt) {
  auto it = lists_.find(listIndex);
  if (it == lists_.end()) return;
  it->second.levels.push_back({follow, NumberFormat(bullet, numberStyle), text, startAt});
}

void DocumentWriter::SetList(int32_t listIndex) {
  auto it = lists_.find(listIndex);
  Append<ListIndex>(it == lists_.end() ? 0 : it->second.id);
}

void DocumentWriter::SetListLevel(int32_t level) { Append<LevelIndex>(level); }
void DocumentWriter::ClearList() { Append<ListIndex>(0); }

void DocumentWriter::AddListText(const Color& color, double size, const UnicodeString& text) {
  auto group = std::make_unique<Group>();
  AddTo<ListText>(*group);
  AddTo<FillColor>(*group, colors_.IndexOf(color));
  double points = std::round(size);
  AddTo<FontSize>(*group, std::isfinite(points) ? points : 0.0);
  AddEscapedText(*group, text);
  body_.Add(std::move(group));
}

void DocumentWriter::BeginParagraph() {
  if (firstParagraph_)
    firstParagraph_ = false;
  else
    Append<ParagraphBreak>();
}

void DocumentWriter::ResetParagraph() { Append<ParagraphReset>(); }
void DocumentWriter::ResetRun() { Append<RunReset>(); }

void DocumentWriter::AddTabStop(double position, int32_t alignment) {
  if (alignment == 1)
    Append<TabStopRight>();
  else if (alignment == 2)
    Append<TabStopCenter>();
  else if (alignment == 3)
    Append<TabStopDecimal>();
  Append<TabStop>(position);
}

void DocumentWriter::SetDefaultTabInterval(double interval) { Append<ParDefTab>(interval); }
void DocumentWriter::SetLeftIndent(double indent) { Append<LeftIndent>(indent); }
void DocumentWriter::SetFirstLineIndent(double indent) { Append<FirstLineIndent>(indent); }
void DocumentWriter::SetRightIndent(double indent) { Append<RightIndent>(indent); }
void DocumentWriter::SetAlignment(int32_t alignment) { Append<Alignment>(alignment); }
void DocumentWriter::SetParagraphSpacing(bool before, double spacing) {
  Append<ParagraphSpacing>(before, spacing);
}

void DocumentWriter::SetLineSpacing(int32_t mode, double value) {
  Append<LineSpacing>(mode == 2 ? value * 12.0 : mode == 0 ? -value : value);
  Append<LineSpacingMode>(mode == 2 ? 1 : 0);
}

void DocumentWriter::SetAdditionalLineSpacing(double spacing) { Append<AdditionalLineSpacing>(spacing); }
void DocumentWriter::SetPaperWidth(double width) { Append<PaperWidth>(width); }
void DocumentWriter::SetLeftMargin(double margin) { Append<Margin>(Left, margin); }
void DocumentWriter::SetRightMargin(double margin) { Append<Margin>(Right, margin); }
void DocumentWriter::SetTopMargin(double margin) { Append<Margin>(Top, margin); }
void DocumentWriter::SetBottomMargin(double margin) { Append<Margin>(Bottom, margin); }

void DocumentWriter::SetFont(const UnicodeString& name) {
  Append<Font>(fonts_.NumberOf(FontEntry{std::nullopt, std::nullopt, name}));
}

void DocumentWriter::SetFontSize(int32_t size) { Append<FontSize>(static_cast<double>(size)); }
void DocumentWriter::SetCharacterSpacing(double spacing) { Append<CharacterSpacing>(spacing); }
void DocumentWriter::BoldOn() { Append<Bold>(true); }
void DocumentWriter::BoldOff() { Append<Bold>(false); }
void DocumentWriter::ItalicOn() { Append<Italic>(true); }
void DocumentWriter::ItalicOff() { Append<Italic>(false); }
void DocumentWriter::UnderlineOn() { Append<Underline>(Underline::Single); }
void DocumentWriter::UnderlineOff() { Append<Underline>(Underline::Off); }
void DocumentWriter::SetUnderlineStyle(int32_t style) { Append<Underline>(style); }
void DocumentWriter::StrikethroughOn() { Append<Strikethrough>(true); }
void DocumentWriter::StrikethroughOff() { Append<Strikethrough>(false); }
void DocumentWriter::ShadowOn() { Append<Shadow>(true); }
void DocumentWriter::ShadowOff() { Append<Shadow>(false); }
void DocumentWriter::SetSuperscript(int32_t amount) { Append<Superscript>(amount); }
void DocumentWriter::SetSubscript(int32_t amount) { Append<Subscript>(amount); }
void DocumentWriter::ClearScript() { Append<tokens::ClearScript>(); }
void DocumentWriter::SetTextColor(const Color& color) { Append<FillColor>(colors_.IndexOf(color)); }
void DocumentWriter::SetStrokeColor(const Color& color) { Append<StrokeColor>(colors_.IndexOf(color)); }
void DocumentWriter::SetStrokeWidth(double width) { Append<StrokeThickness>(width); }
void DocumentWriter::SetStrikethroughColor(const Color& color) {
  Append<StrikethroughColor>(colors_.IndexOf(color));
}
void DocumentWriter::SetUnderlineColor(const Color& color) { Append<UnderlineColor>(colors_.IndexOf(color)); }
void DocumentWriter::ClearUnderlineColor() { Append<UnderlineColor>(0); }
void DocumentWriter::SetHighlightColor(const Color& color) { Append<HighlightColor>(colors_.IndexOf(color)); }
// "No highlight" and "no background" are written as the table's default entry 0: other readers
// take an index of a real colour (even a transparent one) as an opaque background.
void DocumentWriter::ClearHighlightColor() { Append<HighlightColor>(0); }
void DocumentWriter::SetBackgroundColor(const Color& color) {
  Append<BackgroundColor>(colors_.IndexOf(color));
}
void DocumentWriter::ClearBackgroundColor() { Append<BackgroundColor>(0); }
void DocumentWriter::SetShadowColor(const Color& color) { Append<ShadowColor>(colors_.IndexOf(color)); }
void DocumentWriter::SetShadowRadius(double radius) { Append<ShadowRadius>(radius); }
void DocumentWriter::SetShadowOpacity(double opacity) { Append<ShadowOpacity>(opacity); }

void DocumentWriter::SetShadowOffset(double x, double y) {
  Append<ShadowPosX>(x);
  Append<ShadowPosY>(y);
}

void DocumentWriter::LigaturesOn() { Append<Ligatures>(1); }
void DocumentWriter::LigaturesOff() { Append<Ligatures>(0); }

void DocumentWriter::SmallCapsOn() {
  Append<AppleTypeServices>();
  Append<AppleTypeServicesF>(2424833);
}

void DocumentWriter::MonospacedNumbersOn() {
  Append<AppleTypeServices>();
  Append<AppleTypeServicesF>(393216);
}

void DocumentWriter::SmallCapsOff() { Append<AppleTypeServices>(); }
void DocumentWriter::MonospacedNumbersOff() { Append<AppleTypeServices>(); }
void DocumentWriter::AddText(const UnicodeString& text) { AddEscapedText(body_, text); }

void DocumentWriter::AddTabs(int32_t count) {
  for (int32_t i = 0; i < count; ++i) Append<TabCharacter>();
}

}  // namespace bhtext::rtf
