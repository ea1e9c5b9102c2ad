#pragma once
// The installed fonts, loaded once when the collection is made and read-only afterwards: every
// face of every font file (and the named instances of variable faces), one font per distinct
// descriptor, ordered by display name, grouped into families.
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tavcore/text/fonts/Font.h"
#include "tavcore/text/fonts/FontDescriptor.h"

namespace bhtext {

class AvailableFontsBase {
 public:
  struct Family {
    icu::UnicodeString name;       // English family name of the first font met
    icu::UnicodeString localName;  // the family key
    std::vector<std::shared_ptr<Font>> fonts;

    bool HasFace(bool bold, bool italic, int32_t weightHint, int32_t width,
                 const FontDescriptor::WordSet* words) const;
    // The fitting face nearest in weight; empty when none fits.
    std::shared_ptr<Font> FindClosestFace(bool bold, bool italic, int32_t weightHint, int32_t width,
                                          const FontDescriptor::WordSet* words) const;

   private:
    bool Fits(const Font& font, bool bold, bool italic, int32_t width, const FontDescriptor::WordSet* words) const;
  };

  virtual ~AvailableFontsBase() = default;
  AvailableFontsBase(const AvailableFontsBase&) = delete;
  AvailableFontsBase& operator=(const AvailableFontsBase&) = delete;

  virtual void GetFontPaths(std::vector<std::filesystem::path>& paths) = 0;
  // A Windows language identifier (LCID) that picks localised names.
  virtual int32_t GetPreferredLanguage() = 0;

  std::shared_ptr<Font> FindExactFont(const FontDescriptor& descriptor) const;
  const Family* FindFamily(const std::shared_ptr<Font>& font) const;
  // The descriptor of the only font whose PostScript names match, or nothing.
  std::optional<FontDescriptor> FindUniqueDescriptor(const FontDescriptor& descriptor) const;
  const std::vector<std::shared_ptr<Font>>& GetFonts() const { return fonts_; }
  const std::vector<Family>& GetFamilies() const { return families_; }

 protected:
  AvailableFontsBase() = default;
  // Fills the collection; the concrete collection's constructor calls it once.
  void Load(const std::shared_ptr<TypefaceLibrary>& library);
  void AddFont(std::shared_ptr<Font> font);

 private:
  std::vector<std::shared_ptr<Font>> fonts_;
  std::unordered_map<FontDescriptor, std::shared_ptr<Font>, FontDescriptorHash> descriptorIndex_;
  std::vector<Family> families_;
};

// The fonts installed on this machine: fontconfig's font folders (the user's included).
class AvailableFonts : public AvailableFontsBase {
 public:
  explicit AvailableFonts(const std::shared_ptr<TypefaceLibrary>& library);
  void GetFontPaths(std::vector<std::filesystem::path>& paths) override;
  int32_t GetPreferredLanguage() override;
};

// The font files directly inside a folder (no descent), added to `paths` in ascending order. An
// absent folder adds nothing; a folder that cannot be listed raises a file-system error.
void ScanFontFolder(const std::filesystem::path& folder, bool acceptNoExtension,
                    std::vector<std::filesystem::path>& paths);
bool IsFontFile(const std::filesystem::path& path, bool acceptNoExtension);
// The candidate's PostScript name is the wanted one, or the wanted one is among its other names.
bool MatchesPostScriptName(const FontDescriptor& wanted, const FontDescriptor& candidate);

}  // namespace bhtext
