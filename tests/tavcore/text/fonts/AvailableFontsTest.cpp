#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FontTestSupport.h"
#include "support/Command.h"

namespace bhtext {
namespace {

using fonttest::FolderFonts;
using fonttest::FontFolder;
using fonttest::Utf8;

TEST(AvailableFonts, HoldsTheFacesThatFcScanReports) {
  FontFolder folder;
  folder.LinkAll(fonttest::kDejaVu, "DejaVuSans")
      .Link(fonttest::kLiberation / "LiberationMono-Regular.ttf")
      .Link(fonttest::kNotoCjk)
      .Link(fonttest::kNoto / "NotoColorEmoji.ttf");
  folder.dir().Write("readme.txt", "not a font");
  folder.dir().Write("noextension", "not a font either");
  std::filesystem::create_directories(folder.path() / "sub");
  std::filesystem::create_symlink(fonttest::kLiberation / "LiberationSerif-Regular.ttf",
                                  folder.path() / "sub" / "LiberationSerif-Regular.ttf");

  std::set<std::pair<std::string, int>> expected;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (!entry.is_regular_file() || entry.path().extension() == ".txt" || !entry.path().has_extension()) continue;
    auto scan = tavtest::RunCommand("fc-scan --format '%{file}\\t%{index}\\n' '" + entry.path().string() + "'");
    ASSERT_EQ(scan.exit_code, 0);
    std::istringstream lines(scan.output);
    std::string file;
    int index;
    while (std::getline(lines, file, '\t') && lines >> index) {
      expected.emplace(file, index);
      lines.ignore(1);
    }
  }
  ASSERT_GT(expected.size(), 20u);

  FolderFonts fonts(std::make_shared<TypefaceLibrary>(), folder.path());
  std::set<std::pair<std::string, int>> ours;
  for (const auto& font : fonts.GetFonts()) ours.emplace(font->GetPath().string(), font->GetFaceIndex());
  EXPECT_EQ(ours, expected);
}

TEST(AvailableFonts, OrdersByDisplayNameAndGroupsFamilies) {
  FontFolder folder;
  folder.LinkAll(fonttest::kDejaVu, "DejaVuSans").LinkAll(fonttest::kLiberation, "LiberationSans-");
  FolderFonts fonts(std::make_shared<TypefaceLibrary>(), folder.path());
  std::vector<std::string> names;
  for (const auto& font : fonts.GetFonts()) names.push_back(Utf8(font->GetDescriptor().GetDisplayName()));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << ::testing::PrintToString(names);
  for (const auto& family : fonts.GetFamilies()) {
    for (const auto& font : family.fonts) {
      EXPECT_EQ(font->GetDescriptor().GetLocalFamilyName(), family.localName);
      EXPECT_EQ(fonts.FindFamily(font), &family);
      EXPECT_EQ(fonts.FindExactFont(font->GetDescriptor()), font);
    }
  }
  std::set<std::string> families;
  for (const auto& family : fonts.GetFamilies()) families.insert(Utf8(family.name));
  EXPECT_EQ(families, (std::set<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "Liberation Sans"}));
}

TEST(AvailableFonts, EqualDescriptorsKeepTheFontOfTheFirstPath) {
  FontFolder folder;
  std::filesystem::create_symlink(fonttest::kDejaVu / "DejaVuSans.ttf", folder.path() / "b.ttf");
  std::filesystem::create_symlink(fonttest::kDejaVu / "DejaVuSans.ttf", folder.path() / "a.ttf");
  FolderFonts fonts(std::make_shared<TypefaceLibrary>(), folder.path());
  ASSERT_EQ(fonts.GetFonts().size(), 1u);
  EXPECT_EQ(fonts.GetFonts()[0]->GetPath().filename(), "a.ttf");
}

TEST(AvailableFonts, VariableFontsOfferTheirNamedInstances) {
  tavtest::ScratchDir dir;
  std::string path = (dir / "TavVar.ttf").string();
  auto made = tavtest::RunCommand("/usr/bin/python3 " MAKE_VARIABLE_FONT_SCRIPT " '" + path + "' 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  double boldRight = 0;
  std::istringstream(made.output.substr(made.output.find(' ') + 1)) >> boldRight;

  // The named instances as fontconfig numbers them (instance in the high 16 bits).
  auto scan = tavtest::RunCommand("fc-scan --format '%{index}\\n' '" + path + "'");
  ASSERT_EQ(scan.exit_code, 0);
  std::set<int32_t> expected;
  std::istringstream lines(scan.output);
  for (int32_t index; lines >> index;)
    if (index > 0xFFFF) expected.insert(index);

  auto library = std::make_shared<TypefaceLibrary>();
  FolderFonts fonts(library, dir.path());
  std::set<int32_t> faces;
  std::map<std::string, std::shared_ptr<Font>> byStyle;
  for (const auto& font : fonts.GetFonts()) {
    faces.insert(font->GetFaceIndex());
    byStyle[Utf8(font->GetDescriptor().GetStyleName())] = font;
  }
  // FreeType adds an instance for the default coordinates, which meets face 0 as one font.
  EXPECT_TRUE(std::includes(faces.begin(), faces.end(), expected.begin(), expected.end()));
  EXPECT_EQ(faces.size(), expected.size() + 1);
  ASSERT_TRUE(byStyle.count("Bold") && byStyle.count("Light") && byStyle.count("Condensed") && byStyle.count("Regular"));

  const FontDescriptor& bold = byStyle["Bold"]->GetDescriptor();
  EXPECT_EQ(bold.GetWeight(), 700);
  EXPECT_EQ(bold.GetNamedInstance(), 2);
  EXPECT_EQ(Utf8(bold.GetPostScriptName()), "TavVarTest-Bold");
  EXPECT_EQ(Utf8(byStyle["Light"]->GetDescriptor().GetPostScriptName()), "TavVarTest-Regular_Light")
      << "an instance without a PostScript name of its own";
  EXPECT_EQ(byStyle["Light"]->GetDescriptor().GetWeight(), 300);
  EXPECT_EQ(byStyle["Condensed"]->GetDescriptor().GetWidth(), 1);

  // Each instance draws its own outline: "A" is wider at the bold instance.
  auto boldA = byStyle["Bold"]->GetGlyph(1, -1);
  auto regularA = byStyle["Regular"]->GetGlyph(1, -1);
  ASSERT_TRUE(boldA && regularA);
  EXPECT_DOUBLE_EQ(boldA->GetBounds().maxX, boldRight);
  EXPECT_DOUBLE_EQ(regularA->GetBounds().maxX, 500);
}

TEST(AvailableFonts, FontFileTest) {
  EXPECT_TRUE(IsFontFile("A.TTF", false));
  EXPECT_FALSE(IsFontFile("a.woff", true));
  EXPECT_TRUE(IsFontFile("b.FamTrueType", false));
  EXPECT_TRUE(IsFontFile("c.dfont", false));
  EXPECT_TRUE(IsFontFile("d.OTC", false));
  EXPECT_FALSE(IsFontFile("noext", false));
  EXPECT_TRUE(IsFontFile("noext", true));
  EXPECT_TRUE(IsFontFile(".hidden", true)) << "a leading dot is no extension";
  EXPECT_FALSE(IsFontFile(".hidden", false));
}

TEST(AvailableFonts, PostScriptNameRuleAndUniqueDescriptor) {
  FontDescriptor wanted(u"Foo", u"Bold", u"Foo-Bold");
  FontDescriptor candidate(u"Foo", u"Bold", u"Foo", u"Bold", u"", u"Foo-BoldMT", {u"Foo-Bold"}, 700, 5, false, 0,
                           {});
  EXPECT_TRUE(MatchesPostScriptName(wanted, candidate));
  EXPECT_FALSE(MatchesPostScriptName(candidate, wanted));

  FontFolder folder;
  folder.LinkAll(fonttest::kLiberation, "LiberationSans-");
  std::filesystem::create_symlink(fonttest::kLiberation / "LiberationMono-Regular.ttf", folder.path() / "m1.ttf");
  FolderFonts fonts(std::make_shared<TypefaceLibrary>(), folder.path());
  auto unique = fonts.FindUniqueDescriptor(FontDescriptor(u"x", u"y", u"LiberationSans-Bold"));
  ASSERT_TRUE(unique);
  EXPECT_EQ(Utf8(unique->GetFamilyName()), "Liberation Sans");
  EXPECT_EQ(unique->GetWeight(), 700);
  EXPECT_FALSE(fonts.FindUniqueDescriptor(FontDescriptor(u"x", u"y", u"NoSuchFont")));
}

TEST(AvailableFonts, ClosestFaceOfAFamily) {
  FontFolder folder;
  folder.LinkAll(fonttest::kDejaVu, "DejaVuSans");  // ExtraLight 200, Book 400, Bold 700, obliques
  FolderFonts fonts(std::make_shared<TypefaceLibrary>(), folder.path());
  const AvailableFontsBase::Family* family = nullptr;
  for (const auto& f : fonts.GetFamilies())
    if (Utf8(f.name) == "DejaVu Sans") family = &f;
  ASSERT_TRUE(family);
  auto weightOf = [](const std::shared_ptr<Font>& f) { return f ? f->GetDescriptor().GetWeight() : -1; };
  EXPECT_EQ(weightOf(family->FindClosestFace(false, false, 0, 5, nullptr)), 400);
  EXPECT_EQ(weightOf(family->FindClosestFace(false, false, 250, 5, nullptr)), 200);
  EXPECT_EQ(weightOf(family->FindClosestFace(true, false, 0, 5, nullptr)), 700);
  EXPECT_EQ(weightOf(family->FindClosestFace(true, true, 0, 0, nullptr)), 700);
  EXPECT_TRUE(family->FindClosestFace(true, true, 0, 5, nullptr)->GetDescriptor().GetItalic());
  EXPECT_FALSE(family->HasFace(false, false, 0, 3, nullptr)) << "no condensed face in this family";
}

TEST(FontDescriptor, EqualityIgnoresLocalNamesAndHashFollowsEquality) {
  FontDescriptor a(u"Foo", u"Bold", u"Foo-Bold", 700, 5, false, 0);
  FontDescriptor b(u"Foo", u"Bold", u"Fu", u"Fett", u"", u"Foo-Bold", {u"X"}, 700, 5, false, 3, {});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Hash(), b.Hash()) << "equal descriptors must meet in descriptor-keyed maps";
  EXPECT_FALSE(a == FontDescriptor(u"foo", u"Bold", u"Foo-Bold", 700, 5, false, 0));
  EXPECT_FALSE(a == FontDescriptor(u"Foo", u"Bold", u"Foo-Bold", 700, 5, true, 0));
  FontDescriptor d;
  EXPECT_EQ(Utf8(d.GetDisplayName()), "Arial Regular");
  EXPECT_FALSE(d.IsBold());
  EXPECT_TRUE(FontDescriptor(u"A", u"B", u"C", 600, 5, false, 0).IsBold());
  FontDescriptor noLocal(u"", u"", u"", u"", u"Full Name", u"PS", {}, 400, 5, false, 0, {});
  EXPECT_EQ(Utf8(noLocal.GetDisplayName()), "Full Name");
}

// Copies share their names until one of them is changed: a change reaches only the copy changed,
// whichever thread holds the others.
TEST(FontDescriptor, ChangingACopyLeavesTheOthers) {
  const FontDescriptor original(u"Foo", u"Bold", u"Fu", u"Fett", u"Foo Bold", u"Foo-Bold", {u"X"}, 700, 5, false,
                                3, {u"Narrow"});
  FontDescriptor renamed = original, reweighted = original, defaulted;
  const FontDescriptor defaults;
  renamed.SetFamilyName(u"Bar").SetPostScriptName(u"Bar-Bold");
  reweighted.SetWeight(400).SetItalic(true);
  defaulted.SetFamilyName(u"Baz");
  EXPECT_EQ(Utf8(original.GetFamilyName()), "Foo");
  EXPECT_EQ(Utf8(original.GetPostScriptName()), "Foo-Bold");
  EXPECT_EQ(original.GetWeight(), 700);
  EXPECT_EQ(Utf8(renamed.GetFamilyName()), "Bar");
  EXPECT_EQ(Utf8(renamed.GetPostScriptName()), "Bar-Bold");
  EXPECT_EQ(Utf8(renamed.GetLocalStyleName()), "Fett");
  EXPECT_EQ(renamed.GetExtraStyleWords(), original.GetExtraStyleWords());
  EXPECT_EQ(reweighted.GetFamilyName(), original.GetFamilyName());
  EXPECT_FALSE(reweighted == original);
  EXPECT_TRUE(reweighted.SetWeight(700).SetItalic(false) == original);
  EXPECT_EQ(Utf8(defaults.GetFamilyName()), "Arial");
  EXPECT_EQ(Utf8(defaulted.GetFamilyName()), "Baz");
  EXPECT_EQ(Utf8(FontDescriptor().GetFamilyName()), "Arial");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&original, i] {
      for (int n = 0; n < 200; ++n) {
        FontDescriptor copy = original;
        copy.SetFamilyName(icu::UnicodeString::fromUTF8(std::to_string(i)));
        ASSERT_EQ(Utf8(copy.GetFamilyName()), std::to_string(i));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Utf8(original.GetFamilyName()), "Foo");
}

}  // namespace
}  // namespace bhtext
