#pragma once
// The fonts that stand in for characters a run's own font lacks: one row per code-point range,
// tried in table order, then the default fallback font for everything. The rows name fonts by
// PostScript name; a packager who ships other fonts changes FallbackFontTable.cpp alone.
#include <cstdint>
#include <span>
#include <string_view>

namespace bhtext {

struct FallbackFontRow {
  uint32_t first;
  uint32_t last;
  std::u16string_view postScriptName;
};

std::span<const FallbackFontRow> FallbackFontRows();

// The default fallback font: this file under the application's fonts folder, else the font
// fontconfig finds for this family.
inline constexpr std::string_view kDefaultFallbackFontFolder = "Unifont";
inline constexpr std::string_view kDefaultFallbackFontFile = "unifont-10.0.04.ttf";
inline constexpr std::u16string_view kDefaultFallbackFontFamily = u"Unifont";

}  // namespace bhtext
