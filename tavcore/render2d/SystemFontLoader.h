#pragma once
// Tells the library which font files exist: folders are walked recursively, every face and named
// instance of an accepted file becomes a typeface of its family.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bh2d {

struct FontTypeface {
  std::string path;  // UTF-8
  int32_t faceIndex = 0;
  // 0 is the face's default; n the n-th named instance of a variable font.
  int32_t instanceIndex = 0;
  int32_t weight = 400;
  int32_t width = 5;
  bool italic = false;
  bool fixedPitch = false;
  bool systemFont = true;
};

struct FontFamily {
  std::string name;
  std::vector<FontTypeface> typefaces;
};

// The families the library resolves names against; never empty once loaded.
class FontManager {
 public:
  explicit FontManager(std::vector<FontFamily> families) : families_(std::move(families)) {}
  const std::vector<FontFamily>& families() const { return families_; }
  // The family of that exact name, or null.
  const FontFamily* Find(const std::string& name) const;

 private:
  std::vector<FontFamily> families_;
};

class SystemFontLoader {
 public:
  // The system's font folders (fontconfig's).
  void AddSystemFontsFolder();
  void AddFolder(const std::filesystem::path& folder) { folders_.push_back(folder); }
  void AddFile(const std::filesystem::path& file) { files_.push_back(file); }
  // Families in the order first met; one empty family when no font was found.
  std::vector<FontFamily> loadSystemFonts() const;

 private:
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace bh2d
