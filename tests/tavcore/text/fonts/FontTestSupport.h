#pragma once
// Font collections over a test folder of links to installed fonts.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"

namespace fonttest {

inline const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
inline const std::filesystem::path kLiberation = "/usr/share/fonts/truetype/liberation";
inline const std::filesystem::path kNoto = "/usr/share/fonts/truetype/noto";
inline const std::filesystem::path kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A collection of the font files directly in one folder.
class FolderFonts : public bhtext::AvailableFontsBase {
 public:
  FolderFonts(const std::shared_ptr<bhtext::TypefaceLibrary>& library, std::filesystem::path folder,
              int32_t language = 1033)
      : folder_(std::move(folder)), language_(language) {
    Load(library);
  }
  void GetFontPaths(std::vector<std::filesystem::path>& paths) override {
    bhtext::ScanFontFolder(folder_, false, paths);
  }
  int32_t GetPreferredLanguage() override { return language_; }

 private:
  std::filesystem::path folder_;
  int32_t language_;
};

// Links installed font files into a scratch folder under their own names.
class FontFolder {
 public:
  FontFolder& Link(const std::filesystem::path& file) {
    std::filesystem::create_symlink(file, dir_.path() / file.filename());
    return *this;
  }
  FontFolder& LinkAll(const std::filesystem::path& folder, const std::string& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) Link(entry.path());
    return *this;
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  const tavtest::ScratchDir& dir() const { return dir_; }

 private:
  tavtest::ScratchDir dir_;
};

inline std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace fonttest
