// The system font loader against fc-scan over a fixture folder of every kind of file it meets.
#include <gtest/gtest.h>

#include <set>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/SystemFontLoader.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

TEST(SystemFontLoader, FamiliesFacesAndInstancesAsFcScanListsThem) {
  tavtest::ScratchDir dir;
  const fs::path fonts = dir / "fonts";
  fs::create_directories(fonts / "sub");
  fs::copy_file(kDejaVu / "DejaVuSans.ttf", fonts / "DejaVuSans.ttf");
  fs::copy_file(kDejaVu / "DejaVuSerif.ttf", fonts / "sub" / "SERIF.TTF");
  fs::copy_file("/usr/share/fonts/opentype/unifont/unifont.otf", fonts / "unifont.otf");
  fs::copy_file(kDejaVu / "DejaVuSans-Bold.ttf", fonts / "skipped.woff");
  fs::copy_file(kDejaVu / "DejaVuSans-Bold.ttf", fonts / "noextension");
  // A loop back to the top is walked once.
  fs::create_directory_symlink(fonts, fonts / "sub" / "again");
  const auto ttc = tavtest::RunCommand(
      "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; from fontTools.ttLib.ttCollection import "
      "TTCollection; c = TTCollection(); c.fonts = [TTFont(p) for p in sys.argv[1:4]]; c.save(sys.argv[4])\" " +
      (kDejaVu / "DejaVuSansMono.ttf").string() + " " + (kDejaVu / "DejaVuSans-Bold.ttf").string() + " " +
      (kDejaVu / "DejaVuSerif-Bold.ttf").string() + " '" + (fonts / "three.ttc").string() + "' 2>&1");
  ASSERT_EQ(ttc.exit_code, 0) << ttc.output;
  const auto variable = tavtest::RunCommand("/usr/bin/python3 " TAV_SOURCE_DIR
                                            "/tests/tavcore/text/fonts/make_variable_font.py '" +
                                            (fonts / "variable.ttf").string() + "' 2>&1");
  ASSERT_EQ(variable.exit_code, 0) << variable.output;

  bh2d::SystemFontLoader loader;
  loader.AddFolder(fonts);
  loader.AddFolder(dir / "missing");
  std::set<std::string> ours;
  size_t count = 0;
  for (const auto& family : loader.loadSystemFonts())
    for (const auto& face : family.typefaces) {
      ours.insert(family.name + "|" + std::to_string(face.faceIndex | (face.instanceIndex << 16)) + "|" +
                  fs::path(face.path).filename().string());
      ++count;
    }
  EXPECT_EQ(count, ours.size()) << "a file was registered twice";

  std::set<std::string> theirs;
  for (const char* file : {"DejaVuSans.ttf", "sub/SERIF.TTF", "unifont.otf", "three.ttc", "variable.ttf"}) {
    const auto scan = tavtest::RunCommand("fc-scan --format '%{family[0]}|%{index}|%{file}\\n' '" +
                                          (fonts / file).string() + "'");
    std::istringstream lines(scan.output);
    for (std::string line; std::getline(lines, line);) {
      const size_t bar = line.rfind('|');
      theirs.insert(line.substr(0, bar + 1) + fs::path(line.substr(bar + 1)).filename().string());
    }
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_GE(theirs.size(), 9u);  // three TTC faces and a default with named instances among them
}

TEST(SystemFontLoader, NothingFoundLeavesOneEmptyFamily) {
  tavtest::ScratchDir dir;
  bh2d::SystemFontLoader loader;
  loader.AddFolder(dir.path());
  const auto families = bh2d::SystemFontLoader().loadSystemFonts();
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].name, "");
  EXPECT_EQ(loader.loadSystemFonts().size(), 1u);
}

}  // namespace
