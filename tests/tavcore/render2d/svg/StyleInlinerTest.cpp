// The style inliner: the rewritten text byte for byte, well-formed output, sheets, imports and links,
// and the bounds on imports and nesting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/svg/StyleInliner.h"
#include "tavcore/runtime/Log.h"

namespace {

using namespace bh2d::svg;

// Sheets by name; counts the loads.
class Sheets final : public ResourceProvider {
 public:
  explicit Sheets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::string> load(std::string_view path, std::string_view name) const override {
    ++loads;
    EXPECT_TRUE(path.empty());
    auto it = files_.find(std::string(name));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  mutable int loads = 0;

 private:
  std::map<std::string, std::string> files_;
};

std::string Inline(const std::string& document, std::map<std::string, std::string> files = {}) {
  return InlineStyles(document, std::make_shared<Sheets>(std::move(files)));
}

TEST(StyleInliner, RewritesDocumentsByteForByte) {
  struct Case {
    const char* name;
    std::string document;
    std::string expected;
  } cases[] = {
      {"style element folded in, own style last",
       "<svg><style>rect{fill:red}</style><rect style=\"stroke:blue\"/></svg>",
       "<svg><rect style=\"fill:red;stroke:blue;\"></rect></svg>"},
      {"rules reach only what follows", "<svg><rect/><style>rect{fill:red}</style></svg>",
       "<svg><rect></rect></svg>"},
      {"style added after the other attributes",
       "<svg><style>rect{fill:red}</style><rect x=\"1\" y=\"2\"/></svg>",
       "<svg><rect x=\"1\" y=\"2\" style=\"fill:red;\"></rect></svg>"},
      {"empty style kept as ;", "<svg><rect style=\"\"/></svg>", "<svg><rect style=\";\"></rect></svg>"},
      {"declarations on one line", "<svg><style>rect{\r\n fill:red;\n\tstroke:blue\n}</style><rect/></svg>",
       "<svg><rect style=\"fill:red;\tstroke:blue;\"></rect></svg>"},
      {"equal specificity in sheet order", "<svg><style>rect{a:1} rect{b:2}</style><rect/></svg>",
       "<svg><rect style=\"a:1;b:2;\"></rect></svg>"},
      {"higher specificity later",
       "<svg><style>#r{a:1} .c{b:2} rect{c:3} *{d:4}</style><rect id=\"r\" class=\"c\"/></svg>",
       "<svg><rect id=\"r\" class=\"c\" style=\"d:4;c:3;b:2;a:1;\"></rect></svg>"},
      {"texts, declaration and prolog",
       "<?xml version=\"1.0\"?><!DOCTYPE svg><!-- c --><svg><text>a<?pi x?>b</text></svg>",
       "<svg><text>ab</text></svg>"},
      {"link in defs written out",
       "<svg><defs><link rel=\"stylesheet\" type=\"text/css\" href=\"a.css\"/></defs></svg>",
       "<svg><defs><link rel=\"stylesheet\" type=\"text/css\" href=\"a.css\"></link></defs></svg>"},
      {"link with blanks around rel",
       "<svg><link rel=\" stylesheet \" type=\"text/css\" href=\"a.css\"/><rect/></svg>",
       "<svg><rect style=\"fill:green;\"></rect></svg>"},
      {"escaped again", "<svg><text a=\"x&amp;y&lt;&quot;'&gt;\">&amp;&lt;&gt;\"</text></svg>",
       "<svg><text a=\"x&amp;y&lt;&quot;'>\">&amp;&lt;&gt;\"</text></svg>"},
      {"two imports in a row",
       "<svg><style>@import \"a.css\";@import 'b.css';circle{c:1}</style><rect/><circle/></svg>",
       "<svg><rect style=\"fill:green;\"></rect><circle style=\"b:1;c:1;\"></circle></svg>"},
      {"style element's element children passed over",
       "<svg><style>rect{a:1}<x>circle{b:1}</x></style><rect/><circle/></svg>",
       "<svg><rect style=\"a:1;\"></rect><circle></circle></svg>"},
  };
  const std::map<std::string, std::string> files = {{"a.css", "rect{fill:green}"}, {"b.css", "circle{b:1}"}};
  tavtest::ScratchDir dir;
  for (const Case& c : cases) {
    const std::string out = Inline(c.document, files);
    EXPECT_EQ(out, c.expected) << c.name;
    std::ofstream(dir.path() / "out.svg") << out;
    const auto lint = tavtest::RunCommand("xmllint --noout " + (dir.path() / "out.svg").string() + " 2>&1");
    EXPECT_EQ(lint.exit_code, 0) << c.name << ": " << lint.output;
  }
}

TEST(StyleInliner, FailuresGiveAnEmptyText) {
  const std::map<std::string, std::string> files = {{"a.css", "rect{fill:green}"}};
  const char* documents[] = {
      "not xml",
      "<svg><rect></svg>",
      "<svg><link rel=\"Stylesheet\" type=\"text/css\" href=\"a.css\"/></svg>",
      "<svg><link rel=\"stylesheet\" href=\"a.css\"/></svg>",
      "<!DOCTYPE svg SYSTEM \"http://127.0.0.1:9/x.dtd\" [<!ENTITY e SYSTEM "
      "\"file:///etc/hostname\">]><svg>&e;</svg>",
  };
  for (const char* document : documents) EXPECT_EQ(Inline(document, files), "") << document;
}

// Sheets as CSS reads them: a comment is white space, a rule whose selector cannot be read is dropped
// alone, quoted attribute values match, an import or a link we will not follow is left out with one log
// line, an at-rule we do not read is skipped with its block (one log line), and a block inside
// declarations runs to its matching "}".
TEST(StyleInliner, ReadsSheetsAsCssDoes) {
  const std::map<std::string, std::string> files = {
      {"commented.css", "/* head */ rect{fill:red} /* between */ circle{fill:blue /* inside */} /* open"},
      {"self.css", "rect{a:1} @import \"self.css\"; circle{b:1}"},
      {"media.css", "@media screen { rect{a:1} } circle{b:1}"}};
  const std::string shapes = "<rect data-k=\"v w\"/><circle class=\"a\"/></svg>";
  const struct {
    std::string sheet;  // the text of a style element
    std::string expected;
    int logged;  // log lines
  } cases[] = {
      {"/* c */ rect{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 0},
      {"rect/* c */{fill:red/* c */}circle{/**/fill:blue}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>",
       0},
      {"rect{fill:red} /* left open",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 0},
      {"@import \"commented.css\";",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>",
       0},
      {"circle:not(.a){fill:red} rect{fill:blue}",
       "<rect data-k=\"v w\" style=\"fill:blue;\"></rect><circle class=\"a\"></circle>", 0},
      {"rect,{fill:red} circle{fill:blue}",
       "<rect data-k=\"v w\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 0},
      {"[data-k=\"v w\"]{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 0},
      {"[data-k^='v']{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 0},
      {"[data-k$=\"w\"]{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 0},
      {"[data-k=\"v\"]{fill:red}", "<rect data-k=\"v w\"></rect><circle class=\"a\"></circle>", 0},
      {"@import \"missing.css\"; rect{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 1},
      {"@import \"commented.CSS\"; @import \"a.txt\"; circle{fill:blue}",
       "<rect data-k=\"v w\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 2},
      {"@import \"self.css\";",
       "<rect data-k=\"v w\" style=\"a:1;\"></rect><circle class=\"a\" style=\"b:1;\"></circle>", 1},
      {"@media screen { rect{fill:red} } circle{fill:blue}",
       "<rect data-k=\"v w\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 1},
      {"@font-face { font-family: x; src: url(x.woff) } rect{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 1},
      {"@charset \"utf-8\"; @page { margin: 1cm; @top { x: \"}\" } } rect{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 2},
      {"@import b.css; rect{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 1},
      {"rect:hover{fill:red} rect:first-of-type{fill:blue} circle:focus, circle{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:blue;\"></rect><circle class=\"a\"></circle>", 0},
      {"rect{fill:red; {stroke:red} } circle{fill:blue}",
       "<rect data-k=\"v w\" style=\"fill:red; {stroke:red};\"></rect><circle class=\"a\" "
       "style=\"fill:blue;\"></circle>",
       0},
      // What the sheet's end leaves open is closed there, with one log line: the last rule's block, a
      // stray block inside it, an at-rule; a selector the sheet ends after is dropped.
      {"rect{fill:red", "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 1},
      {"circle{fill:blue} rect{fill:red;\n stroke:blue",
       "<rect data-k=\"v w\" style=\"fill:red; stroke:blue;\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>",
       1},
      {"rect{fill:red{a:1}",
       "<rect data-k=\"v w\" style=\"fill:red{a:1};\"></rect><circle class=\"a\"></circle>", 1},
      {"circle{fill:blue} @media screen { rect{fill:red}",
       "<rect data-k=\"v w\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 1},
      {"@charset \"utf-8\"", "<rect data-k=\"v w\"></rect><circle class=\"a\"></circle>", 1},
      {"circle{fill:blue} rect fill:red",
       "<rect data-k=\"v w\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 1},
      // HTML comment markers between rules are white space; a selector's "[" or "(" left open takes in
      // the rest of the sheet, blocks and all, with one log line.
      {"<![CDATA[<!-- rect{fill:red} --> circle{fill:blue}<!--]]>",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 0},
      {"<![CDATA[-->rect{fill:red}<!--]]>", "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 0},
      {"rect{fill:red} circle[class {fill:blue} rect{stroke:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 1},
      {"rect{fill:red} circle:not(.b {fill:blue} rect{stroke:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\"></circle>", 1},
      {"circle[class]{fill:blue} rect{fill:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 0},
      // A comment parts tokens but is no white space: it joins what is on its sides, except two names
      // (or numbers), which stay two: a selector that cannot be read, a space in declarations. A "{"
      // inside "[" opens a block there, and the bracket takes in the rest of the sheet.
      {"rect/**/[data-k]{fill:red} circle/**/.a{fill:blue} circle[class/**/=a]{stroke:red}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\" style=\"fill:blue;stroke:red;\"></circle>",
       0},
      {"svg/**/rect{fill:red} rect/**/.a{fill:red} circle{fill:blue}",
       "<rect data-k=\"v w\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 0},
      {"rect[data-k=v/**/w]{fill:red} circle{fill:blue}",
       "<rect data-k=\"v w\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 0},
      {"rect{fill:r/**/ed;stroke:/**/blue}circle{fill:blue}",
       "<rect data-k=\"v w\" style=\"fill:r ed;stroke:blue;\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>",
       0},
      {"circle{fill:blue} rect[data-k={]{fill:red} rect{stroke:red}",
       "<rect data-k=\"v w\"></rect><circle class=\"a\" style=\"fill:blue;\"></circle>", 1},
      {"rect[data-k=\"v w]\"]{fill:red} rect[data-k=\"v w\"]{stroke:red}",
       "<rect data-k=\"v w\" style=\"stroke:red;\"></rect><circle class=\"a\"></circle>", 0},
      {"rect{fill:red} circle{x:\"}\"; fill:blue}",
       "<rect data-k=\"v w\" style=\"fill:red;\"></rect><circle class=\"a\" style=\"x:&quot;}&quot;; "
       "fill:blue;\"></circle>",
       0},
  };
  static std::vector<std::string> lines;
  tav::SetLogCallback([](int32_t, const char* text, void*) { lines.emplace_back(text); }, nullptr);
  for (const auto& c : cases) {
    lines.clear();
    EXPECT_EQ(Inline("<svg><style>" + c.sheet + "</style>" + shapes, files), "<svg>" + c.expected + "</svg>")
        << c.sheet;
    EXPECT_EQ(static_cast<int>(lines.size()), c.logged) << c.sheet;
  }
  tav::SetLogCallback(nullptr, nullptr);
}

// A linked sheet is followed as an import is: one that is missing or not a .css name is skipped with
// one log line, and a sheet's at-rules we do not read are skipped inside it.
TEST(StyleInliner, LinksThatCannotBeFollowedAreSkipped) {
  const std::map<std::string, std::string> files = {{"a.css", "rect{fill:green}"},
                                                    {"media.css", "@media screen { rect{a:1} } circle{b:1}"}};
  const struct {
    const char* href;
    const char* expected;
    int logged;
  } cases[] = {
      {"a.css", "<svg><rect style=\"fill:green;\"></rect><circle></circle></svg>", 0},
      {"missing.css", "<svg><rect></rect><circle></circle></svg>", 1},
      {"a.css ", "<svg><rect></rect><circle></circle></svg>", 1},
      {"media.css", "<svg><rect></rect><circle style=\"b:1;\"></circle></svg>", 1},
  };
  static std::vector<std::string> lines;
  tav::SetLogCallback([](int32_t, const char* text, void*) { lines.emplace_back(text); }, nullptr);
  for (const auto& c : cases) {
    lines.clear();
    EXPECT_EQ(Inline(std::string("<svg><link rel=\"stylesheet\" type=\"text/css\" href=\"") + c.href +
                         "\"/><rect/><circle/></svg>",
                     files),
              c.expected)
        << c.href;
    EXPECT_EQ(static_cast<int>(lines.size()), c.logged) << c.href;
  }
  tav::SetLogCallback(nullptr, nullptr);
}

TEST(StyleInliner, ImportForms) {
  const char* statements[] = {
      "@import \"b.css\";",        "@import 'b.css';",
      "@import url(\"b.css\");",   "@import url('b.css');",
      "@import url(b.css);",       "@import url( b.css );",
      "@import \"b.css\" screen;", "@import url('b.css') screen, print;",
      "@IMPORT url(b.css)print;",  "@import\"b.css\";",
      "  @import url(b.css) ;",
  };
  for (const char* statement : statements) {
    auto sheets = std::make_shared<Sheets>(std::map<std::string, std::string>{{"b.css", "rect{x:1}"}});
    RuleList rules;
    EXPECT_TRUE(ParseStyleSheet(*sheets, statement, rules)) << statement;
    EXPECT_EQ(rules.size(), 1u) << statement;
  }
  struct Case {
    const char* text;
    const char* name;  // null: no statement
    size_t length;
  } cases[] = {
      {"@import \"a\\\"b.css\";x", "a\\\"b.css", 19},
      {"@import 'x;y.css' all;", "x;y.css", 22},
      {"@import url(a\\)b.css);", "a\\)b.css", 22},
      {"@import url(a b.css) ;", "a b.css", 22},
      {"@import \"b.css\"\n;", nullptr, 0},
      {"@import b.css;", nullptr, 0},
      {"@import url(b.css;", nullptr, 0},
      {"@import url('b.css' );", "b.css", 22},
  };
  for (const Case& c : cases) {
    auto match = MatchImport(c.text);
    ASSERT_EQ(match.has_value(), c.name != nullptr) << c.text;
    if (!match) continue;
    EXPECT_EQ(match->name, c.name) << c.text;
    EXPECT_EQ(match->length, c.length) << c.text;
  }
}

TEST(StyleInliner, ImportsAreBounded) {
  // Each sheet holds a rule, then imports the next: the chain is as long as asked.
  for (int length : {kMaxImportDepth - 1, kMaxImportDepth, kMaxImportDepth + 1}) {
    std::map<std::string, std::string> files;
    for (int k = 1; k <= length; ++k)
      files["d" + std::to_string(k) + ".css"] =
          "r" + std::to_string(k) + "{}" +
          (k < length ? "@import \"d" + std::to_string(k + 1) + ".css\";" : "");
    Sheets sheets(files);
    RuleList rules;
    EXPECT_TRUE(ParseStyleSheet(sheets, "@import \"d1.css\";", rules));
    EXPECT_EQ(rules.size(), static_cast<size_t>(std::min(length, kMaxImportDepth))) << length;
  }
  // A cycle ends at the sheet already being read, whose import is left out: each sheet goes on after it.
  Sheets cycle({{"a.css", "ra{} @import \"b.css\"; after{}"}, {"b.css", "rb{} @import \"a.css\"; also{}"}});
  RuleList rules;
  EXPECT_TRUE(ParseStyleSheet(cycle, "@import \"a.css\";", rules));
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].selectors[0].compounds[0].type, "ra");
  EXPECT_EQ(rules[1].selectors[0].compounds[0].type, "rb");
  EXPECT_EQ(rules[2].selectors[0].compounds[0].type, "also");
  EXPECT_EQ(rules[3].selectors[0].compounds[0].type, "after");
  EXPECT_EQ(cycle.loads, 2);
  // A sheet's text ends at its first zero byte.
  Sheets zero({{"z.css", std::string("rect{a:1}\0garbage{", 18)}});
  rules.clear();
  EXPECT_TRUE(ParseStyleSheet(zero, "@import \"z.css\";", rules));
  EXPECT_EQ(rules.size(), 1u);
}

std::string Nested(size_t levels) {
  std::string doc = "<svg>";
  for (size_t i = 1; i < levels; ++i) doc += "<g>";
  for (size_t i = 1; i < levels; ++i) doc += "</g>";
  return doc + "</svg>";
}

TEST(StyleInliner, DeepNestingFailsTheDocument) {
  EXPECT_EQ(Inline(Nested(kMaxElementDepth - 1)), Nested(kMaxElementDepth - 1));
  EXPECT_EQ(Inline(Nested(kMaxElementDepth)), Nested(kMaxElementDepth));
  EXPECT_EQ(Inline(Nested(kMaxElementDepth + 1)), "");
  EXPECT_EQ(Inline(Nested(100000)), "");
}

TEST(StyleInliner, FolderProviderJoinsTheFolder) {
  tavtest::ScratchDir dir;
  std::ofstream(dir.path() / "s.css") << "rect{fill:blue}";
  auto folder = std::make_shared<FolderResourceProvider>(dir.path().string());
  EXPECT_EQ(InlineStyles("<svg><style>@import url(s.css);</style><rect/></svg>", folder),
            "<svg><rect style=\"fill:blue;\"></rect></svg>");
  EXPECT_FALSE(folder->load("", "none.css"));
}

TEST(StyleInliner, ImportsStayInTheDrawingsFolder) {
  namespace fs = std::filesystem;
  tavtest::ScratchDir dir;
  const fs::path drawing = dir / "drawing";
  fs::create_directories(drawing / "sub");
  std::ofstream(dir / "outside.css") << "rect{fill:red}";
  std::ofstream(drawing / "inside.css") << "rect{fill:blue}";
  std::ofstream(drawing / "sub" / "deep.css") << "rect{fill:green}";
  fs::create_symlink("../outside.css", drawing / "leaves.css");
  fs::create_symlink("inside.css", drawing / "stays.css");
  fs::create_symlink(dir.path(), drawing / "up");
  auto folder = std::make_shared<FolderResourceProvider>(drawing.string());
  const struct {
    std::string name;
    const char* fill;  // nullptr: refused
  } cases[] = {
      {"inside.css", "blue"},
      {"sub/deep.css", "green"},
      {"sub/../inside.css", "blue"},
      {"./sub/./deep.css", "green"},
      {"stays.css", "blue"},
      {"../outside.css", nullptr},
      {"../../outside.css", nullptr},
      {"sub/../../outside.css", nullptr},
      {"../drawing/../outside.css", nullptr},
      {(dir / "outside.css").string(), nullptr},
      {"file://" + (dir / "outside.css").string(), nullptr},
      {"http://127.0.0.1:9/outside.css", nullptr},
      {"leaves.css", nullptr},
      {"up/outside.css", nullptr},
      {"sub", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder->load("", c.name).has_value(), c.fill != nullptr) << c.name;
    // Read through an imported sheet, a refused import ends only that sheet: the outside rule never applies.
    std::ofstream(drawing / "hub.css") << "@import \"" << c.name << "\";";
    const std::string expected = c.fill
                                     ? "<svg><rect style=\"fill:" + std::string(c.fill) + ";\"></rect></svg>"
                                     : "<svg><rect></rect></svg>";
    EXPECT_EQ(InlineStyles("<svg><style>@import \"hub.css\";</style><rect/></svg>", folder), expected)
        << c.name;
  }
}

}  // namespace

namespace {

TEST(StyleInliner, Render2dToolPrintsTheRewrittenDocument) {
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  tavtest::ScratchDir dir;
  std::ofstream(dir.path() / "s.css") << "rect { fill: #08f }";
  std::ofstream(dir.path() / "a.svg")
      << "<svg><link rel=\"stylesheet\" type=\"text/css\" href=\"s.css\"/><rect x=\"1\"/></svg>";
  std::ofstream(dir.path() / "bad.svg") << "<svg><style>rect{}</style><rect></svg>";
  const auto run = tavtest::RunCommand(tool + " inline-styles '" + (dir.path() / "a.svg").string() + "'");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "<svg><rect x=\"1\" style=\"fill: #08f;\"></rect></svg>\n");
  EXPECT_EQ(
      tavtest::RunCommand(tool + " inline-styles '" + (dir.path() / "bad.svg").string() + "' 2>/dev/null")
          .exit_code,
      1);
  EXPECT_EQ(tavtest::RunCommand(tool + " inline-styles 2>/dev/null").exit_code, 2);
}

}  // namespace
