#include "tavcore/text/fonts/FallbackFontTable.h"

#include <array>

namespace bhtext {
namespace {

// Debian's fonts: Liberation (fonts-liberation), Noto (fonts-noto-core, fonts-noto-cjk,
// fonts-noto-color-emoji). Liberation Sans 1.07 has no Hebrew, so the Hebrew row names Noto.
constexpr std::u16string_view kLatin = u"LiberationSans";
constexpr std::u16string_view kArabic = u"NotoSansArabic-Regular";
constexpr std::u16string_view kHebrew = u"NotoSansHebrew-Regular";
constexpr std::u16string_view kChinese = u"NotoSansCJKsc-Regular";
constexpr std::u16string_view kKorean = u"NotoSansCJKkr-Regular";
constexpr std::u16string_view kJapanese = u"NotoSansCJKjp-Regular";
constexpr std::u16string_view kEthiopic = u"NotoSansEthiopic-Regular";
constexpr std::u16string_view kSymbols = u"NotoSansSymbols2-Regular";

constexpr std::array<FallbackFontRow, 41> kRows = {{
    {0x0000, 0x024F, kLatin},
    {0x0600, 0x06FF, kArabic},
    {0x0750, 0x077F, kArabic},
    {0x08A0, 0x08FF, kArabic},
    {0xFB50, 0xFDFF, kArabic},
    {0xFE70, 0xFEFF, kArabic},
    {0x0590, 0x05FF, kHebrew},
    {0x0370, 0x03FF, kLatin},
    {0x1F00, 0x1FFF, kLatin},
    {0x4E00, 0x9FAF, kChinese},
    {0x3400, 0x4DBF, kKorean},
    {0x4E00, 0x9FFF, kKorean},
    {0x1100, 0x11FF, kKorean},
    {0x3130, 0x318F, kKorean},
    {0xA960, 0xA97F, kKorean},
    {0xAC00, 0xD7AF, kKorean},
    {0xD7B0, 0xD7FF, kKorean},
    {0x3040, 0x309F, kJapanese},
    {0x30A0, 0x30FF, kJapanese},
    {0x0400, 0x04FF, kLatin},
    {0x0500, 0x052F, kLatin},
    {0x0900, 0x097F, u"NotoSansDevanagari-Regular"},
    {0xA8E0, 0xA8FF, u"NotoSansDevanagari-Regular"},
    {0x0980, 0x09FF, u"NotoSansBengali-Regular"},
    {0x0A00, 0x0A7F, u"NotoSansGurmukhi-Regular"},
    {0x0A80, 0x0AFF, u"NotoSansGujarati-Regular"},
    {0x0B00, 0x0B7F, u"NotoSansOriya-Regular"},
    {0x0B80, 0x0BFF, u"NotoSansTamil-Regular"},
    {0x0C00, 0x0C7F, u"NotoSansTelugu-Regular"},
    {0x0C80, 0x0CFF, u"NotoSansKannada-Regular"},
    {0x0D00, 0x0D7F, u"NotoSansMalayalam-Regular"},
    {0x0D80, 0x0DFF, u"NotoSansSinhala-Regular"},
    {0x0E00, 0x0E7F, u"NotoSansThai-Regular"},
    {0x1200, 0x139F, kEthiopic},
    {0x2D80, 0x2DDF, kEthiopic},
    {0xAB00, 0xAB2F, kEthiopic},
    {0x2D30, 0x2D7F, u"NotoSansTifinagh-Regular"},
    {0xA500, 0xA63F, u"NotoSansVai-Regular"},
    {0x25A0, 0x26FF, kSymbols},
    {0x2700, 0x27BF, kSymbols},
    {0x1F000, 0x1FAFF, u"NotoColorEmoji"},
}};

}  // namespace

std::span<const FallbackFontRow> FallbackFontRows() { return kRows; }

}  // namespace bhtext
