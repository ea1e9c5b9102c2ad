#include "tavcore/text/rtf/InstalledFontList.h"

#include <fontconfig/fontconfig.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <functional>

namespace bhtext {

size_t InstalledFontDescriptorHash::operator()(const InstalledFontDescriptor& d) const {
  size_t h = static_cast<size_t>(d.family.hashCode());
  h = h * 31 + static_cast<size_t>(d.face.hashCode());
  h = h * 31 + static_cast<size_t>(d.postScriptName.hashCode());
  h = h * 31 + std::hash<std::string>()(d.path);
  return h * 31 + std::hash<int32_t>()(d.index);
}

InstalledFontList::InstalledFontList(const std::vector<InstalledFontDescriptor>& fonts) {
  for (const InstalledFontDescriptor& d : fonts) {
    auto font = std::make_shared<InstalledFont>(InstalledFont{d});
    loadedFonts_.emplace(d, font);
    auto family = std::find_if(families_.begin(), families_.end(),
                               [&](const InstalledFontFamily& f) { return f.name == d.family; });
    if (family == families_.end()) family = families_.insert(families_.end(), InstalledFontFamily{d.family, {}});
    family->fonts.push_back(std::move(font));
  }
}

std::unique_ptr<InstalledFontList> InstalledFontList::FromFontconfig() {
  std::vector<InstalledFontDescriptor> fonts;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config) {
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FcChar8 *family = nullptr, *style = nullptr, *postScript = nullptr, *file = nullptr;
        int index = 0;
        if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
        FcPatternGetString(p, FC_STYLE, 0, &style);
        FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &postScript);
        FcPatternGetString(p, FC_FILE, 0, &file);
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        auto text = [](FcChar8* s) {
          return s ? icu::UnicodeString::fromUTF8(reinterpret_cast<const char*>(s)) : icu::UnicodeString();
        };
        fonts.push_back({text(family), text(style), text(postScript),
                         file ? reinterpret_cast<const char*>(file) : "", index});
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
  }
  return std::make_unique<InstalledFontList>(fonts);
}

std::shared_ptr<InstalledFont> InstalledFontList::FindCachedFont(const InstalledFontDescriptor& descriptor) const {
  auto it = loadedFonts_.find(descriptor);
  return it == loadedFonts_.end() ? nullptr : it->second;
}

std::optional<InstalledFontDescriptor> InstalledFontList::FindUniqueDescriptor(
    const icu::UnicodeString& postScriptName) const {
  const InstalledFontDescriptor* found = nullptr;
  for (const auto& [descriptor, font] : loadedFonts_) {
    if (descriptor.postScriptName != postScriptName) continue;
    if (found) return std::nullopt;  // a name that stands for two fonts is not guessed
    found = &descriptor;
  }
  if (!found) return std::nullopt;
  return *found;
}

const InstalledFontFamily* InstalledFontList::FindFont(std::shared_ptr<InstalledFont> font) const {
  for (const InstalledFontFamily& family : families_)
    for (const auto& member : family.fonts)
      if (member == font) return &family;
  return nullptr;
}

std::string InstalledFontList::GetLocale() const { return uloc_getDefault(); }

}  // namespace bhtext
