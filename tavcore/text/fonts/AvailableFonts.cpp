#include "tavcore/text/fonts/AvailableFonts.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>

#include "tavcore/text/fonts/Fontconfig.h"

namespace bhtext {
namespace {

bool IsAbsent(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
         ec == std::errc::filename_too_long || ec == std::errc::invalid_argument;
}

bool PathAbsent(const std::filesystem::path& path) {
  if (path.empty()) return true;
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (!ec) return false;
  if (IsAbsent(ec)) return true;
  throw std::filesystem::filesystem_error("status", path, ec);
}

// Inserts after every font whose display name is less or equal (code-unit order).
void InsertByDisplayName(std::vector<std::shared_ptr<Font>>& list, const std::shared_ptr<Font>& font) {
  icu::UnicodeString name = font->GetDescriptor().GetDisplayName();
  auto at = std::upper_bound(list.begin(), list.end(), name, [](const icu::UnicodeString& n, const auto& f) {
    return n.compare(f->GetDescriptor().GetDisplayName()) < 0;
  });
  list.insert(at, font);
}

}  // namespace

bool IsFontFile(const std::filesystem::path& path, bool acceptNoExtension) {
  std::u16string name = path.filename().u16string();
  size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return acceptNoExtension;
  std::u16string ext = name.substr(dot);
  for (auto& c : ext) c = static_cast<char16_t>(std::towlower(c));
  static constexpr std::array<std::u16string_view, 6> kExtensions = {u".ttf", u".ttc",   u".otf",
                                                                     u".otc", u".dfont", u".famtruetype"};
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

bool MatchesPostScriptName(const FontDescriptor& wanted, const FontDescriptor& candidate) {
  if (candidate.GetPostScriptName() == wanted.GetPostScriptName()) return true;
  const auto& others = candidate.GetOtherPostScriptNames();
  return std::find(others.begin(), others.end(), wanted.GetPostScriptName()) != others.end();
}

void ScanFontFolder(const std::filesystem::path& folder, bool acceptNoExtension,
                    std::vector<std::filesystem::path>& paths) {
  if (PathAbsent(folder)) return;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::filesystem::path& path = entry.path();
    if (!IsFontFile(path, acceptNoExtension) || PathAbsent(path)) continue;
    auto at = std::upper_bound(paths.begin(), paths.end(), path,
                               [](const auto& a, const auto& b) { return a.compare(b) < 0; });
    paths.insert(at, path);
  }
}

bool AvailableFontsBase::Family::Fits(const Font& font, bool bold, bool italic, int32_t width,
                                      const FontDescriptor::WordSet* words) const {
  const FontDescriptor& d = font.GetDescriptor();
  if (d.GetItalic() != italic) return false;
  if (d.IsBold() != bold) return false;
  if (width != 0 && d.GetWidth() != width) return false;
  return !words || d.GetExtraStyleWords() == *words;
}

bool AvailableFontsBase::Family::HasFace(bool bold, bool italic, int32_t weightHint, int32_t width,
                                         const FontDescriptor::WordSet* words) const {
  return FindClosestFace(bold, italic, weightHint, width, words) != nullptr;
}

std::shared_ptr<Font> AvailableFontsBase::Family::FindClosestFace(bool bold, bool italic, int32_t weightHint,
                                                                  int32_t width,
                                                                  const FontDescriptor::WordSet* words) const {
  // A family whose faces are all bold (a "Black" family) has nothing lighter to offer: boldness
  // is then no reason to refuse a face, so its italic is still found from its upright.
  bool allBold = std::none_of(fonts.begin(), fonts.end(), [](const auto& f) { return !f->GetDescriptor().IsBold(); });
  int32_t target = weightHint != 0 ? weightHint : (bold ? kWeightBold : kWeightRegular);
  std::shared_ptr<Font> best;
  int32_t bestDistance = 0;
  for (const auto& font : fonts) {
    if (!Fits(*font, allBold ? true : bold, italic, width, words)) continue;
    int32_t distance = std::abs(font->GetDescriptor().GetWeight() - target);
    if (!best || distance < bestDistance) {
      best = font;
      bestDistance = distance;
    }
  }
  return best;
}

std::shared_ptr<Font> AvailableFontsBase::FindExactFont(const FontDescriptor& descriptor) const {
  auto it = descriptorIndex_.find(descriptor);
  return it == descriptorIndex_.end() ? nullptr : it->second;
}

const AvailableFontsBase::Family* AvailableFontsBase::FindFamily(const std::shared_ptr<Font>& font) const {
  for (const auto& family : families_)
    if (std::find(family.fonts.begin(), family.fonts.end(), font) != family.fonts.end()) return &family;
  return nullptr;
}

std::optional<FontDescriptor> AvailableFontsBase::FindUniqueDescriptor(const FontDescriptor& descriptor) const {
  const FontDescriptor* found = nullptr;
  for (const auto& [key, font] : descriptorIndex_) {
    if (!MatchesPostScriptName(descriptor, key)) continue;
    if (found) return std::nullopt;
    found = &key;
  }
  if (!found) return std::nullopt;
  return *found;
}

void AvailableFontsBase::AddFont(std::shared_ptr<Font> font) {
  const FontDescriptor& d = font->GetDescriptor();
  if (d.GetFamilyName().isEmpty() || d.GetStyleName().isEmpty()) return;
  descriptorIndex_.try_emplace(d, std::move(font));
}

void AvailableFontsBase::Load(const std::shared_ptr<TypefaceLibrary>& library) {
  std::vector<std::filesystem::path> paths;
  GetFontPaths(paths);
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
  paths.erase(std::unique(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.compare(b) == 0; }),
              paths.end());
  int32_t language = GetPreferredLanguage();

  for (const auto& path : paths) {
    int32_t faceCount = 1;
    for (int32_t faceIndex = 0; faceIndex < faceCount; ++faceIndex) {
      std::shared_ptr<Font> font = Font::Create(library, path, faceIndex, language);
      if (!font) continue;
      faceCount = std::max(faceCount, font->GetNumFaces());
      // FreeType may end the list with a repeat of the default instance; every listed instance
      // is offered and equal descriptors meet in AddFont.
      for (int32_t instance = 1; instance <= font->GetNumNamedInstances(); ++instance)
        if (auto instanceFont = Font::CreateNamedInstance(*font, instance)) AddFont(std::move(instanceFont));
      AddFont(std::move(font));
    }
  }

  for (const auto& [descriptor, font] : descriptorIndex_) {
    InsertByDisplayName(fonts_, font);
    const icu::UnicodeString& localName = descriptor.GetLocalFamilyName();
    auto family = std::find_if(families_.begin(), families_.end(),
                               [&](const Family& f) { return f.localName == localName; });
    if (family == families_.end())
      families_.push_back({descriptor.GetFamilyName(), descriptor.GetLocalFamilyName(), {font}});
    else
      InsertByDisplayName(family->fonts, font);
  }
}

AvailableFonts::AvailableFonts(const std::shared_ptr<TypefaceLibrary>& library) { Load(library); }

void AvailableFonts::GetFontPaths(std::vector<std::filesystem::path>& paths) {
  for (const auto& folder : FontconfigFontFolders()) ScanFontFolder(folder, false, paths);
}

int32_t AvailableFonts::GetPreferredLanguage() {
  uint32_t lcid = uloc_getLCID(uloc_getDefault());
  return lcid != 0 ? static_cast<int32_t>(lcid) : 1033;
}

}  // namespace bhtext
