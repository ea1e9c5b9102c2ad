#pragma once
// The installed fonts as the RTF reader and the text engine look them up: by exact description,
// by PostScript name when exactly one installed font carries it, and back from a font object to
// its family. Filled from fontconfig here; the text engine's font collection can serve the same
// interface once it exists.
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bhtext {

struct InstalledFontDescriptor {
  icu::UnicodeString family;
  icu::UnicodeString face;
  icu::UnicodeString postScriptName;
  std::string path;
  int32_t index = 0;

  friend bool operator==(const InstalledFontDescriptor&, const InstalledFontDescriptor&) = default;
};

struct InstalledFontDescriptorHash {
  size_t operator()(const InstalledFontDescriptor& d) const;
};

struct InstalledFont {
  InstalledFontDescriptor descriptor;
};

struct InstalledFontFamily {
  icu::UnicodeString name;
  std::vector<std::shared_ptr<InstalledFont>> fonts;
};

class IInstalledFontLookups {
 public:
  virtual ~IInstalledFontLookups() = default;
  // The font stored for exactly this description, or empty.
  virtual std::shared_ptr<InstalledFont> FindCachedFont(const InstalledFontDescriptor& descriptor) const = 0;
  // The description whose PostScript name equals the given one, when exactly one has it.
  virtual std::optional<InstalledFontDescriptor> FindUniqueDescriptor(
      const icu::UnicodeString& postScriptName) const = 0;
  // The first family holding this very font object (by address), or null.
  virtual const InstalledFontFamily* FindFont(std::shared_ptr<InstalledFont> font) const = 0;
  // The locale the family names are given for.
  virtual std::string GetLocale() const = 0;
};

class InstalledFontList final : public IInstalledFontLookups {
 public:
  // Every font fontconfig knows, grouped by family in fontconfig's order.
  static std::unique_ptr<InstalledFontList> FromFontconfig();
  // A list of the given fonts (tests, or a collection built elsewhere).
  explicit InstalledFontList(const std::vector<InstalledFontDescriptor>& fonts);

  std::shared_ptr<InstalledFont> FindCachedFont(const InstalledFontDescriptor& descriptor) const override;
  std::optional<InstalledFontDescriptor> FindUniqueDescriptor(const icu::UnicodeString& postScriptName) const override;
  const InstalledFontFamily* FindFont(std::shared_ptr<InstalledFont> font) const override;
  std::string GetLocale() const override;

  const std::vector<InstalledFontFamily>& Families() const { return families_; }

 private:
  std::unordered_map<InstalledFontDescriptor, std::shared_ptr<InstalledFont>, InstalledFontDescriptorHash> loadedFonts_;
  std::vector<InstalledFontFamily> families_;
};

}  // namespace bhtext
