#pragma once
// A reader that writes down every handler call as one line, for comparing walks with tables.
#include <string>
#include <vector>

#include "tavcore/text/rtf/DocumentReader.h"
#include "tavcore/text/rtf/GroupParser.h"

namespace bhtext::rtf::testing {

inline std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

inline std::string Num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

inline std::string Col(const Color& c) {
  return "(" + Num(c.red) + "," + Num(c.green) + "," + Num(c.blue) + "," + Num(c.alpha) + ")";
}

class RecordingReader : public DocumentReader {
 public:
  std::vector<std::string> calls;
  int nextList = 0;
  bool keepLists = true;

  void Log(std::string s) { calls.push_back(std::move(s)); }
  void ReadRtf(const char* rtf) {
    auto root = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
    Read(root.get());
  }
  // The calls without the group brackets and flushes, which most tables do not care about.
  std::vector<std::string> Content() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c != "Flush" && c != "GroupBegin" && c != "GroupEnd") out.push_back(c);
    return out;
  }

  int OnListBegin() override {
    Log("ListBegin");
    return keepLists ? nextList++ : -1;
  }
  void OnListLevel(int list, int follow, int style, const UnicodeString& format, bool bullet,
                   int start) override {
    Log("ListLevel " + std::to_string(list) + " " + std::to_string(follow) + " " + std::to_string(style) +
        " " + Utf8(format) + " " + (bullet ? "bullet" : "number") + " " + std::to_string(start));
  }
  void OnTabStop(double p, int k) override { Log("TabStop " + Num(p) + " " + std::to_string(k)); }
  void OnAlignment(int a) override { Log("Alignment " + std::to_string(a)); }
  void OnFontSize(double p) override { Log("FontSize " + Num(p)); }
  void OnLineSpacing(int m, double v) override { Log("LineSpacing " + std::to_string(m) + " " + Num(v)); }
  void OnList(int l) override { Log("List " + std::to_string(l)); }
  void OnListNone() override { Log("ListNone"); }
  void OnListLevelIndex(int l) override { Log("ListLevelIndex " + std::to_string(l)); }
  void OnShadowOffset(double x, double y) override { Log("ShadowOffset " + Num(x) + " " + Num(y)); }
  void OnUnderline(int s) override { Log("Underline " + std::to_string(s)); }
  void OnBackgroundColor(const Color& c) override { Log("BackgroundColor " + Col(c)); }
  void OnBackgroundColorReset() override { Log("BackgroundColorReset"); }
  void OnHighlightColor(const Color& c) override { Log("HighlightColor " + Col(c)); }
  void OnHighlightColorReset() override { Log("HighlightColorReset"); }
  void OnUnderlineColor(const Color& c) override { Log("UnderlineColor " + Col(c)); }
  void OnUnderlineColorReset() override { Log("UnderlineColorReset"); }
  void OnFillColor(const Color& c) override { Log("FillColor " + Col(c)); }
  void OnBold() override { Log("Bold"); }
  void OnBoldOff() override { Log("BoldOff"); }
  void OnItalic() override { Log("Italic"); }
  void OnItalicOff() override { Log("ItalicOff"); }
  void OnParagraphBreak() override { Log("ParagraphBreak"); }
  void OnFlush() override { Log("Flush"); }
  void OnText(const UnicodeString& t) override { Log("Text " + Utf8(t)); }
  void OnTab() override { Log("Tab"); }
  void OnGroupBegin() override { Log("GroupBegin"); }
  void OnGroupEnd() override { Log("GroupEnd"); }
  void OnFont(const UnicodeString& n) override { Log("Font " + Utf8(n)); }
  void OnRightIndent(double v, bool cocoa) override {
    Log("RightIndent " + Num(v) + (cocoa ? " cocoa" : ""));
  }
  void OnListText(const UnicodeString& t) override { Log("ListText " + Utf8(t)); }
  void OnCellEnd() override { Log("CellEnd"); }
  void OnRowEnd() override { Log("RowEnd"); }
  void OnRowBegin() override { Log("RowBegin"); }
  void OnInTable() override { Log("InTable"); }
  void OnParagraphReset() override { Log("ParagraphReset"); }
  void OnStrikethrough() override { Log("Strikethrough"); }
  void OnSuperscript(int a) override { Log("Superscript " + std::to_string(a)); }
  void OnSubscript(int a) override { Log("Subscript " + std::to_string(a)); }
};

}  // namespace bhtext::rtf::testing
