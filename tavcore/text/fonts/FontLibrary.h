#pragma once
// The one place where a font description becomes a loaded font: the installed fonts, a cache of
// earlier matches, the default fallback font and the per-script fallback fonts. One library per
// process, loaded on a background task at start-up; Instance waits for that load.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/Font.h"
#include "tavcore/text/fonts/FontDescriptor.h"

namespace bhtext {

// The fonts that serve code points a run's font lacks, in the order they are tried.
class FallbackFontProvider {
 public:
  void AddRange(uint32_t first, uint32_t last, std::shared_ptr<Font> font);
  // The typeface of the index-th range (from 0) that holds the first code point; null past the last.
  Typeface* GetTypeface(const uint32_t* codePoints, int count, int index) const;
  // The provider's font over that typeface object.
  std::shared_ptr<Font> FindFont(const Typeface* typeface) const;
  const std::vector<std::shared_ptr<Font>>& GetFonts() const { return fonts_; }

 private:
  struct Range {
    uint32_t first;
    uint32_t last;
    std::shared_ptr<Font> font;
  };
  std::vector<std::shared_ptr<Font>> fonts_;
  std::vector<Range> ranges_;
};

class FontLibrary : public std::enable_shared_from_this<FontLibrary> {
 public:
  using CollectionFactory = std::function<std::shared_ptr<AvailableFontsBase>(std::shared_ptr<TypefaceLibrary>)>;

  // Creates the process-wide library and loads `Collection` (constructed from the typeface
  // library) on a task of its own; returns at once.
  template <typename Collection>
  static void Initialize(const std::filesystem::path& fontsFolder) {
    Start(fontsFolder, [](std::shared_ptr<TypefaceLibrary> library) -> std::shared_ptr<AvailableFontsBase> {
      return std::make_shared<Collection>(library);
    });
  }
  // Waits for the load; empty when the library was never initialised or has been released.
  static std::shared_ptr<FontLibrary> Instance();
  // Waits for the load and drops the process-wide library.
  static void Release();

  // A library of its own (not the process-wide one), empty until Load.
  static std::shared_ptr<FontLibrary> Create();

  // Stores the collection, loads the default fallback font and fills the fallback provider.
  void Load(const std::filesystem::path& fontsFolder, std::shared_ptr<AvailableFontsBase> collection);

  std::shared_ptr<AvailableFontsBase> GetAvailableFonts() const { return availableFonts_; }
  std::shared_ptr<TypefaceLibrary> GetTypefaceLibrary() const { return typefaceLibrary_; }
  std::shared_ptr<Font> GetDefaultFallbackFont() const { return defaultFallbackFont_; }
  // Shares the library's ownership; throws std::bad_weak_ptr when the library is not shared.
  std::shared_ptr<FallbackFontProvider> GetFallbackFontProvider();

  // Exact index, cache, then name stages; with `substitute`, fontconfig's substitutes for the
  // family and finally the default fallback font. Empty when nothing is found.
  std::shared_ptr<Font> FindFont(const FontDescriptor& descriptor, bool substitute);
  const AvailableFontsBase::Family* FindFamilyOf(const FontDescriptor& descriptor);
  FontDescriptor WithStyle(const FontDescriptor& descriptor, bool bold, bool italic);
  void ResolveInstalledFont(FontDescriptor& descriptor) const;

  FontLibrary();

 private:
  static void Start(const std::filesystem::path& fontsFolder, CollectionFactory factory);
  std::shared_ptr<Font> ChooseBest(const std::vector<std::shared_ptr<Font>>& candidates,
                                   const FontDescriptor& request) const;
  std::shared_ptr<Font> Remember(const FontDescriptor& descriptor, std::shared_ptr<Font> font);

  std::unordered_map<FontDescriptor, std::shared_ptr<Font>, FontDescriptorHash> matchCache_;
  std::shared_ptr<Font> defaultFallbackFont_;
  FallbackFontProvider fallbackFontProvider_;
  std::shared_ptr<TypefaceLibrary> typefaceLibrary_;
  std::shared_ptr<AvailableFontsBase> availableFonts_;
  std::mutex mutex_;  // guards matchCache_ only
};

// How many of style name (ignoring case), width, weight, italic and named instance agree: 0 to 5.
int MatchScore(const FontDescriptor& request, const FontDescriptor& candidate);

// The free functions reach the process-wide library through Instance (and so wait for the load).
std::shared_ptr<Font> GetFont(const FontDescriptor& descriptor);
const AvailableFontsBase::Family* FindFamilyOf(const FontDescriptor& descriptor);
FontDescriptor WithStyle(const FontDescriptor& descriptor, bool bold, bool italic);
FontDescriptor WithBold(const FontDescriptor& descriptor, bool bold);
FontDescriptor WithItalic(const FontDescriptor& descriptor, bool italic);
// Replaces the descriptor with the only installed font's whose PostScript names match it.
void ResolveInstalledFont(FontDescriptor& descriptor);

}  // namespace bhtext
