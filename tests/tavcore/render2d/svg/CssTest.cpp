// Selectors: parsing, matching and ranking on small documents; where the engine's rules agree with
// CSS, the same elements as lxml with cssselect.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/svg/Css.h"

namespace {

using namespace bh2d;
using css::Specificity;
using svg::Dom;

// No white space between elements, class names without "-", unquoted values: CSS's own rules and
// the engine's agree here.
constexpr char kPlain[] =
    R"(<svg id="root"><g id="g1" class="layer main"><rect id="r1" class="btn" x="a1"/><circle id="c1" lang="en-US"/>)"
    R"(<rect id="r2" class="btn big"/><ellipse id="e1" lang="en"/></g><g id="g2"><text id="t1">hello</text>)"
    R"(<rect id="r3" class="wide"/></g><rect id="r4" lang="english"/></svg>)";

// The same elements on lines of their own, as editors write them: white-space text between every two
// tags.
std::string OnLinesOfTheirOwn(std::string document) {
  for (size_t at = document.find("><"); at != std::string::npos; at = document.find("><", at + 4))
    document.replace(at, 2, ">\n  <");
  return document;
}

// The element path of every element, in document order.
std::vector<Dom::Path> ElementPaths(const Dom& dom) {
  std::vector<Dom::Path> out;
  Dom::Path path{dom.getRootNode()};
  std::function<void()> walk = [&] {
    out.push_back(path);
    for (const Dom::Node* c = Dom::getFirstChild(path.back()); c; c = Dom::getNextSibling(c)) {
      if (c->type != Dom::Type::Element) continue;
      path.push_back(c);
      walk();
      path.pop_back();
    }
  };
  walk();
  return out;
}

std::optional<std::vector<css::Selector>> Parse(const std::string& text) {
  const std::string withBrace = text + "{";
  css::Cursor cursor = withBrace.data();
  return css::ParseSelectorList(cursor, withBrace.data() + withBrace.size());
}

// Document-order indices of the elements the selector list selects, or "error".
std::string Select(const Dom& dom, const std::string& text, bool withRoot) {
  auto selectors = Parse(text);
  if (!selectors) return "error";
  const css::Rule rule{*selectors, ""};
  std::string out;
  const auto paths = ElementPaths(dom);
  for (size_t i = withRoot ? 0 : 1; i < paths.size(); ++i)
    if (rule.Match(dom, paths[i])) out += (out.empty() ? "" : " ") + std::to_string(i);
  return out;
}

TEST(CssSelectors, PickTheSameElementsAsLxmlWhereTheRulesAgree) {
  const std::vector<std::string> selectors = {"rect",
                                              "*",
                                              ".btn",
                                              "#r1",
                                              "g rect",
                                              "g > rect",
                                              "svg > rect",
                                              "rect + circle",
                                              "rect ~ ellipse",
                                              "circle + rect.btn",
                                              "[x]",
                                              "[x=a1]",
                                              "[lang|=en]",
                                              "[lang^=en]",
                                              "[lang$=US]",
                                              "[lang*=n-U]",
                                              "[class~=big]",
                                              "rect:first-child",
                                              "circle:last-child",
                                              ":only-child",
                                              ":nth-child(2)",
                                              ":nth-last-child(1)",
                                              "rect:first-of-type",
                                              "rect:last-of-type",
                                              "text:only-of-type",
                                              "rect:nth-of-type(2)",
                                              "rect:nth-last-of-type(2)",
                                              ":empty",
                                              "g.layer.main > rect.btn",
                                              "svg g rect",
                                              "svg > g > circle",
                                              "*.btn",
                                              "#g1 *",
                                              "rect, circle",
                                              "g#g2 > *:last-child",
                                              "svg > * > rect:nth-child(3)",
                                              ".layer rect ~ *",
                                              "svg  g\n>\trect",
                                              "text:nth-child(1)",
                                              ":nth-child( 3 )",
                                              ":nth-child(2n+1)",
                                              ":nth-child(odd)",
                                              ":nth-child(even)",
                                              ":nth-child(-n+3)",
                                              ":nth-child(3n)",
                                              ":nth-child(n+2)",
                                              ":nth-child(-2n+5)",
                                              ":nth-child(+3n-1)",
                                              ":nth-child(0n+2)",
                                              ":nth-last-child(2n)",
                                              ":nth-last-child(-n+2)",
                                              "rect:nth-of-type(2n+1)",
                                              "rect:nth-last-of-type(odd)",
                                              "g ~ rect",
                                              "#g1 + g > text + rect"};
  tavtest::ScratchDir dir;
  std::ofstream list(dir.path() / "selectors.txt");
  for (const auto& s : selectors) {
    std::string oneLine = s;
    for (char& c : oneLine)
      if (c == '\n' || c == '\t') c = ' ';
    list << oneLine << "\n";
  }
  list.close();
  for (const std::string& document : {std::string(kPlain), OnLinesOfTheirOwn(kPlain)}) {
    std::ofstream(dir.path() / "doc.xml") << document;
    const auto reference = tavtest::RunCommand(
        "/usr/bin/python3 " + std::string(TAV_SOURCE_DIR) + "/tests/tavcore/render2d/svg/css_reference.py " +
        (dir.path() / "doc.xml").string() + " " + (dir.path() / "selectors.txt").string());
    ASSERT_EQ(reference.exit_code, 0) << reference.output;
    std::istringstream lines(reference.output);
    Dom dom;
    ASSERT_TRUE(dom.build(document.data(), document.size()));
    for (const auto& s : selectors) {
      std::string expected;
      ASSERT_TRUE(std::getline(lines, expected)) << s;
      EXPECT_EQ(Select(dom, s, false), expected) << s << " in\n" << document;
    }
  }
}

TEST(CssSelectors, TheEnginesOwnRules) {
  // White space between elements, class names with "-" and capitals, quoted values.
  constexpr char kSpaced[] =
      "<svg>\n  <rect id=\"a\" class=\"btn-primary\"/>\n  <circle id=\"b\" class=\"Btn\" data='\"q\"'/>\n"
      "  <rect id=\"c\" lang=\"en\" class=\"x a-b\"/>\n</svg>";
  struct Case {
    const char* document;
    const char* selector;
    const char* selected;  // indices with the root, or "error"
  } cases[] = {
      // A pseudo-class we do not read makes the selector unreadable: its rule never applies.
      {kPlain, "rect:hover", "error"},
      {kPlain, ":hover", "error"},
      {kPlain, "rect::before", "error"},
      {kPlain, "rect:first-child", "2"},  // the neighbour we read
      {kPlain, "rect:hover, circle", "error"},
      {kPlain, "#a#b", ""},  // no element has two ids; the rest of the list still selects
      {kPlain, "#a#b, #r2", "4"},
      {kPlain, "#r1#r1", "2"},
      {kPlain, "#r1#r2", ""},
      {kPlain, "#r1.btn", "2"},
      {kPlain, "[x*=]", "2"},               // empty test value: the attribute exists
      {kPlain, "rect[x = a1]", "2 4 8 9"},  // blanks around the operator: test dropped
      {kPlain, "[x=\"a1\"]", "2"},          // a quoted value stands for the text between the quotes
      {kPlain, "[x='a1']", "2"},
      {kPlain, "[x^=\"a\"]", "2"},
      {kPlain, "[x$='1']", "2"},
      {kPlain, "[x=\"a1']", "error"},   // a quote that never closes leaves the bracket open, as in CSS
      {kPlain, "[class~=(]", "error"},  // so does a parenthesis: "]" inside it closes nothing
      {kPlain, "svg:first-child", ""},
      {kPlain, "svg:last-child", ""},
      {kPlain, "svg:nth-child(1)", ""},
      {kPlain, "svg:nth-last-child(1)", ""},
      {kPlain, "svg:only-of-type", ""},
      {kPlain, "* > *", "1 2 3 4 5 6 7 8 9"},  // a combinator never selects the root
      {kPlain, "* *", "1 2 3 4 5 6 7 8 9"},
      {"<svg/>", "svg:empty", "0"},
      {kPlain, "g svg > text", ""},  // c by the subject, b its parent, a any ancestor of that parent
      {kPlain, "svg g > text", "7"},
      {kPlain, "rect,", "error"},
      {kPlain, "rect >", "error"},
      {kPlain, "rect + ", "error"},
      // An+B with blanks where CSS allows them, and not elsewhere: a misplaced blank, sign or
      // letter fails the selector.
      {kSpaced, ":nth-child( 2n + 1 )", "1 3"},
      {kSpaced, ":nth-child(2n- 1)", "1 3"},
      {kSpaced, ":nth-child(2n -1)", "1 3"},
      {kSpaced, ":nth-child(-n+ 2)", "1 2"},
      {kSpaced, ":nth-child(-N+2)", "1 2"},
      {kSpaced, ":nth-child(Odd)", "1 3"},
      {kSpaced, ":nth-child(\t even\n)", "2"},
      {kSpaced, ":nth-child(-n)", ""},
      {kSpaced, ":nth-child(-n-1)", ""},
      {kSpaced, ":nth-child(n)", "1 2 3"},
      {kSpaced, ":nth-child(+n)", "1 2 3"},
      {kSpaced, ":nth-child(-2147483648n+3)", "3"},
      {kSpaced, ":nth-child(99999999999n+1)", "1"},
      {kSpaced, ":nth-child(+ 2n)", "error"},
      {kSpaced, ":nth-child(- n)", "error"},
      {kSpaced, ":nth-child(2 n)", "error"},
      {kSpaced, ":nth-child(2n+ +1)", "error"},
      {kSpaced, ":nth-child(2n-+1)", "error"},
      {kSpaced, ":nth-child(2n 1)", "error"},
      {kSpaced, ":nth-child(n-)", "error"},
      {kSpaced, ":nth-child(2n1)", "error"},
      {kSpaced, ":nth-child(nn)", "error"},
      {kSpaced, ":nth-child(2.5n)", "error"},
      {kSpaced, ":nth-child(1e1)", "error"},
      {kSpaced, ":nth-child(oddd)", "error"},
      {kSpaced, ":nth-child()", "error"},
      {kSpaced, ":nth-child(+)", "error"},
      {kSpaced, ":nth-child(2n+1 of rect)", "error"},
      {kSpaced, ":nth-child(2n+1, rect", "error"},    // never closed
      {kSpaced, ":nth-child(odd), circle", "1 2 3"},  // the list after an argument still selects
      {kPlain, ":nth-child(0)", ""},
      {kPlain, ":nth-child(99999999999)", ""},  // beyond any count, selects nothing
      {kPlain, ":nth-child", "error"},          // argument missing
      {kPlain, ":first-child(1)", "error"},     // argument not taken
      {kPlain, "rect:First-Child", "error"},    // names compare in lower case only
      {kPlain, "RECT", ""},                     // types compare exactly
      {kPlain, "1rect", "error"},
      {kPlain, "rect(", "error"},
      {kSpaced, ".btn", "1 2"},  // "-" separates words; any letter case
      {kSpaced, ".BTN", "1 2"},
      {kSpaced, ".a", "3"},
      {kSpaced, ".ab", ""},
      {kSpaced, "[data=\"q\"]", ""},
      {kSpaced, "[data='\"q\"']", "2"},
      {kSpaced, "[lang=\"en\"]", "3"},
      // Only elements are children and siblings: the white-space text between them is passed over.
      {kSpaced, "rect + circle", "2"},
      {kSpaced, "circle + rect", "3"},
      {kSpaced, "* + *", "2 3"},
      {kSpaced, "* ~ rect", "3"},
      {kSpaced, "rect ~ circle", "2"},
      {kSpaced, "rect:first-child", "1"},
      {kSpaced, "rect:first-of-type", "1"},
      {kSpaced, "rect:last-child", "3"},
      {kSpaced, "rect:last-of-type", "3"},
      {kSpaced, ":nth-child(1)", "1"},
      {kSpaced, ":nth-child(2)", "2"},
      {kSpaced, ":nth-child(3)", "3"},
      {kSpaced, ":nth-child(4)", ""},
      {kSpaced, ":nth-last-child(1)", "3"},
      {kSpaced, ":nth-last-child(2)", "2"},
      {kSpaced, ":nth-last-child(3)", "1"},
      {kSpaced, ":nth-last-child(4)", ""},
      {"<svg>\n <g>\n  <rect/>\n </g>\n <g/>\n</svg>", ":only-child", "2"},
      {"<svg>\n <g>\n  <rect/>\n </g>\n <g/>\n</svg>", "g:empty", "3"},  // white space is content
      // A quoted value is a CSS string: a backslash escapes the quote or "]" after it, and one before up
      // to six hexadecimal digits and a blank stands for that code point (none, a surrogate or one past
      // the last: U+FFFD), as rsvg-convert reads them.
      {"<svg><rect data-v='a\"]b'/><rect data-v='a'/></svg>", "[data-v=\"a\\\"]b\"]", "1"},
      {"<svg><rect data-v='a\"]b'/><rect data-v='a'/></svg>", "[data-v=\"a\\\"]b\"], [data-v=a]", "1 2"},
      {"<svg><rect data-v='it&apos;s'/></svg>", "[data-v='it\\'s']", "1"},
      {"<svg><rect data-v='a\\b'/></svg>", "[data-v=\"a\\\\b\"]", "1"},
      {"<svg><rect data-v='Ab'/></svg>", "[data-v=\"\\41 b\"]", "1"},
      {"<svg><rect data-v='Ab'/></svg>", "[data-v=\"\\000041b\"]", "1"},
      {"<svg><rect data-v='\xc3\xa9t\xc3\xa9'/></svg>", "[data-v='\\e9t\\E9']", "1"},
      {"<svg><rect data-v='\xf0\x9f\x98\x80'/></svg>", "[data-v='\\1F600']", "1"},
      {"<svg><rect data-v='\xef\xbf\xbd'/></svg>", "[data-v='\\0']", "1"},
      {"<svg><rect data-v='\xef\xbf\xbd'/></svg>", "[data-v='\\110000']", "1"},
      {"<svg><rect data-v='\\'/></svg>", "[data-v='\\']", "error"},  // its quote escaped: never closed
  };
  for (const Case& c : cases) {
    Dom dom;
    ASSERT_TRUE(dom.build(c.document, std::strlen(c.document)));
    EXPECT_EQ(Select(dom, c.selector, true), c.selected) << c.selector;
  }
}

TEST(CssSelectors, RanksBySpecificity) {
  Dom dom;
  ASSERT_TRUE(dom.build(kPlain, sizeof kPlain - 1));
  const auto paths = ElementPaths(dom);
  const Dom::Path& r1 = paths[2];
  const Dom::Path& r2 = paths[4];
  auto spec = [&](const std::string& text, const Dom::Path& path) {
    auto selectors = Parse(text);
    EXPECT_TRUE(selectors) << text;
    return selectors ? css::Rule{*selectors, ""}.Match(dom, path).counts
                     : std::array<int32_t, 4>{-1, -1, -1, -1};
  };
  using C = std::array<int32_t, 4>;
  EXPECT_EQ(spec(".btn", r1), (C{0, 1, 0, 0}));
  EXPECT_EQ(spec("*.btn", r1), (C{0, 1, 0, 1}));
  EXPECT_GT((Specificity{{0, 1, 0, 1}}), (Specificity{{0, 1, 0, 0}}));
  EXPECT_EQ(spec("#r1", r1), (C{1, 0, 0, 0}));
  EXPECT_EQ(spec("#r1#r1", r1), (C{2, 0, 0, 0}));  // each id counts, as each class name does
  EXPECT_EQ(spec("g > rect.btn:first-child", r1), (C{0, 2, 2, 0}));
  EXPECT_EQ(spec("rect[x][x^=a]", r1), (C{0, 2, 1, 0}));
  EXPECT_EQ(spec("svg g rect", r1), (C{0, 0, 3, 0}));
  EXPECT_EQ(spec("* * *", r1), (C{0, 0, 0, 3}));
  EXPECT_EQ(spec("rect, #r1", r1), (C{1, 0, 0, 0}));  // the greatest of the list
  EXPECT_EQ(spec("rect, #r1", r2), (C{0, 0, 1, 0}));
  EXPECT_EQ(spec("rect.btn + rect", r1), (C{0, 0, 0, 0}));
  EXPECT_EQ(spec("rect.btn ~ rect", r2), (C{0, 1, 2, 0}));
  EXPECT_EQ((Specificity{{1, 0, 0, 0}} + Specificity{{0, 2, 1, 1}}).counts, (C{1, 2, 1, 1}));
  EXPECT_LT((Specificity{{0, 9, 9, 9}}), (Specificity{{1, 0, 0, 0}}));
}

TEST(CssSelectors, ContainsWordFollowsWordBoundaries) {
  struct Case {
    const char* text;
    const char* word;
    bool holds;
  } cases[] = {
      {"x a", "a", true}, {"a-b", "a", true},  {"A", "a", true},   {"ab", "a", false},    {"a_b", "a", false},
      {"a1", "a", false}, {"x.a", "a", true},  {"(", "(", false},  {"a (b", "(b", false}, {"a(b", "(b", true},
      {"", "a", false},   {"a", "a.b", false}, {"[a]", "a", true}, {"ä a", "a", true},    {"a\nb", "b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(css::ContainsWord(c.text, c.word), c.holds) << c.text << " / " << c.word;
}

}  // namespace
