#include "tavcore/render2d/SystemFontLoader.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <set>
#include <vector>

namespace bh2d {
namespace {

bool Accepted(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".ttf" || ext == ".ttc" || ext == ".otf" || ext == ".pfb";
}

void Register(std::vector<FontFamily>& families, const std::string& name, FontTypeface typeface) {
  auto it = std::find_if(families.begin(), families.end(), [&](const FontFamily& f) { return f.name == name; });
  if (it == families.end()) {
    families.push_back({name, {}});
    it = families.end() - 1;
  }
  it->typefaces.push_back(std::move(typeface));
}

void LoadFontFile(FT_Library library, const std::string& path, std::vector<FontFamily>& families) {
  FT_Face probe = nullptr;
  if (FT_New_Face(library, path.c_str(), -1, &probe) != 0) return;
  const FT_Long faces = probe->num_faces;
  FT_Done_Face(probe);
  for (FT_Long face = 0; face < faces; ++face) {
    FT_Face base = nullptr;
    if (FT_New_Face(library, path.c_str(), face, &base) != 0) continue;
    const FT_Long instances = base->style_flags >> 16;
    // A named instance at the default coordinates is the default typeface again (as fontconfig
    // lists it: once).
    std::vector<bool> duplicate(instances + 1, false);
    FT_MM_Var* mm = nullptr;
    if (instances > 0 && FT_Get_MM_Var(base, &mm) == 0) {
      for (FT_UInt i = 0; i < mm->num_namedstyles && i < FT_UInt(instances); ++i) {
        bool same = true;
        for (FT_UInt a = 0; a < mm->num_axis; ++a) same = same && mm->namedstyle[i].coords[a] == mm->axis[a].def;
        duplicate[i + 1] = same;
      }
      FT_Done_MM_Var(library, mm);
    }
    FT_Done_Face(base);
    for (FT_Long instance = 0; instance <= instances; ++instance) {
      if (duplicate[instance]) continue;
      FT_Face f = nullptr;
      if (FT_New_Face(library, path.c_str(), (instance << 16) | face, &f) != 0) continue;
      FontTypeface typeface;
      typeface.path = path;
      typeface.faceIndex = static_cast<int32_t>(face);
      typeface.instanceIndex = static_cast<int32_t>(instance);
      typeface.italic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      typeface.fixedPitch = FT_IS_FIXED_WIDTH(f);
      if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
        if (os2->usWeightClass > 0) typeface.weight = os2->usWeightClass;
        if (os2->usWidthClass > 0) typeface.width = os2->usWidthClass;
      } else if (f->style_flags & FT_STYLE_FLAG_BOLD) {
        typeface.weight = 700;
      }
      const std::string family = f->family_name ? f->family_name : "";
      FT_Done_Face(f);
      Register(families, family, std::move(typeface));
    }
  }
}

}  // namespace

const FontFamily* FontManager::Find(const std::string& name) const {
  for (const FontFamily& family : families_)
    if (family.name == name) return &family;
  return nullptr;
}

void SystemFontLoader::AddSystemFontsFolder() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return;
  if (FcStrList* dirs = FcConfigGetFontDirs(config)) {
    while (FcChar8* dir = FcStrListNext(dirs)) folders_.emplace_back(reinterpret_cast<const char*>(dir));
    FcStrListDone(dirs);
  }
  FcConfigDestroy(config);
}

std::vector<FontFamily> SystemFontLoader::loadSystemFonts() const {
  std::vector<FontFamily> families;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) {
    for (const auto& folder : folders_) {
      // A folder met again through a link is walked once.
      std::set<std::filesystem::path> walked;
      std::error_code ec;
      walked.insert(std::filesystem::canonical(folder, ec));
      try {
        auto options = std::filesystem::directory_options::follow_directory_symlink;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, options);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
          if (ec) break;
          std::error_code dirError;
          if (it->is_directory(dirError)) {
            if (!walked.insert(std::filesystem::canonical(it->path(), dirError)).second) it.disable_recursion_pending();
            continue;
          }
          if (Accepted(it->path())) LoadFontFile(library, it->path().string(), families);
        }
      } catch (const std::filesystem::filesystem_error&) {
      }
    }
    for (const auto& file : files_) LoadFontFile(library, file.string(), families);
    FT_Done_FreeType(library);
  }
  if (families.empty()) families.push_back({"", {FontTypeface{}}});
  return families;
}

}  // namespace bh2d
