#pragma once
// One face of one font file opened with FreeType. Names, style and metrics are read once when the
// typeface is made and never change afterwards, so fonts read them without a lock; everything that
// touches the FreeType face, its HarfBuzz font or the file stream holds the typeface's lock.
// The file is mapped, not read: FreeType touches only the pages it needs, and no descriptor stays
// open.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tavcore/text/fonts/FontDescriptor.h"
#include "tavcore/text/fonts/TypefaceLibrary.h"

namespace bhtext {

struct OutlinePoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const OutlinePoint&) const = default;
};

// One cubic segment of a captured outline, FreeType 26.6 units with y upward.
struct OutlineSegment {
  OutlinePoint end;
  OutlinePoint control1;
  OutlinePoint control2;
};

// The outline of one glyph as cubic contours, with FreeType's control box.
class GlyphInfo {
 public:
  GlyphInfo(const FT_Outline& outline, double ascender);
  virtual ~GlyphInfo() = default;

  int GetContourCount() const { return static_cast<int>(contours_.size()); }
  int GetSegmentCount(int contour) const { return static_cast<int>(contours_.at(contour).size()); }
  const OutlineSegment& GetSegment(int contour, int segment) const { return contours_.at(contour).at(segment); }
  const FT_BBox& GetControlBox() const { return cbox_; }
  double GetAscender() const { return ascender_; }

 private:
  friend struct OutlineCapture;
  std::vector<std::vector<OutlineSegment>> contours_;
  FT_BBox cbox_{};
  double ascender_ = 0;
};

struct TypefaceBitmap {
  uint32_t width = 0;
  uint32_t rows = 0;
  int32_t pitch = 0;
  std::vector<uint8_t> pixels;
  int32_t advanceX = 0;  // 26.6
  int32_t advanceY = 0;
  double ascender = 0;
};

struct NamedInstance {
  int32_t subfamilyNameId = 0;
  int32_t postScriptNameId = 0xFFFF;
  icu::UnicodeString name;
  icu::UnicodeString localName;
  icu::UnicodeString postScriptName;
};

struct BitmapStrike {
  int32_t strike = -1;
  double advanceX = 0;  // 26.6 units at the asked size
  double advanceY = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  double scale = 1;
};

class Typeface {
 public:
  // Opens face `faceIndex` of the file (bits 16 and up: named instance) and reads its names,
  // style and metrics; check IsLoaded.
  Typeface(std::shared_ptr<TypefaceLibrary> library, const std::filesystem::path& path, int32_t faceIndex,
           int32_t preferredLanguage);
  // The typeface of named instance `instance` (1-based) of a variable base face.
  Typeface(Typeface& base, int32_t instance);
  ~Typeface();
  Typeface(const Typeface&) = delete;
  Typeface& operator=(const Typeface&) = delete;

  bool IsLoaded() const { return loaded_; }

  // Holds the typeface's (recursive) lock and makes sure the face is open. Every use of GetFace or
  // GetShapingFont goes between Lock and Unlock.
  void Lock();
  void Unlock();
  FT_Face GetFace() const { return face_; }
  hb_font_t* GetShapingFont() const { return shapingFont_; }

  // Null when the face cannot be opened or the glyph fails to load.
  std::unique_ptr<GlyphInfo> GetOutline(uint32_t glyph);
  TypefaceBitmap GetBitmap(uint32_t glyph, int32_t strike, bool metricsOnly);
  // The strike to draw `glyph` at `size` pixels: the strikes nearest in height first.
  BitmapStrike FindBitmapStrike(uint32_t glyph, double size);
  // The glyph's advance in font units from the font's horizontal metrics; 0 when it has none.
  int32_t GetHorizontalAdvance(uint32_t glyph);
  int32_t GetMaxAdvanceWidth();

  const std::filesystem::path& GetPath() const { return path_; }
  int32_t GetFaceIndex() const { return faceIndex_; }
  int32_t GetPreferredLanguage() const { return preferredLanguage_; }
  bool HasUnicodeCharmap() const { return hasUnicodeCharmap_; }
  const icu::UnicodeString& GetFamilyName() const { return familyName_; }
  const icu::UnicodeString& GetStyleName() const { return styleName_; }
  const icu::UnicodeString& GetLocalFamilyName() const { return localFamilyName_; }
  const icu::UnicodeString& GetLocalStyleName() const { return localStyleName_; }
  const icu::UnicodeString& GetFullName() const { return fullName_; }
  const icu::UnicodeString& GetPostScriptName() const { return postScriptName_; }
  const std::vector<icu::UnicodeString>& GetOtherPostScriptNames() const { return otherPostScriptNames_; }
  uint16_t GetWeight() const { return weight_; }
  uint16_t GetWidth() const { return width_; }
  bool IsItalic() const { return italic_; }
  int16_t GetSubscriptXOffset() const { return subscriptXOffset_; }
  int16_t GetSubscriptYOffset() const { return subscriptYOffset_; }
  int16_t GetSubscriptXSize() const { return subscriptXSize_; }
  int16_t GetSubscriptYSize() const { return subscriptYSize_; }
  int16_t GetSuperscriptXOffset() const { return superscriptXOffset_; }
  int16_t GetSuperscriptYOffset() const { return superscriptYOffset_; }
  int16_t GetSuperscriptXSize() const { return superscriptXSize_; }
  int16_t GetSuperscriptYSize() const { return superscriptYSize_; }
  int16_t GetUnderlinePosition() const { return underlinePosition_; }
  int16_t GetUnderlineThickness() const { return underlineThickness_; }
  int16_t GetStrikeoutPosition() const { return strikeoutPosition_; }
  int16_t GetStrikeoutSize() const { return strikeoutSize_; }
  double GetHeight() const { return height_; }
  double GetAscender() const { return ascender_; }
  double GetDescender() const { return descender_; }
  double GetBitmapOffset() const { return bitmapOffset_; }
  const std::vector<NamedInstance>& GetNamedInstances() const { return namedInstances_; }
  const std::vector<uint32_t>& GetAxisTags() const { return axisTags_; }
  const std::set<icu::UnicodeString>& GetExtraStyleWords() const { return extraStyleWords_; }
  uint16_t GetUnitsPerEm() const { return unitsPerEm_; }
  int32_t GetNumFaces() const { return numFaces_; }
  bool IsScalable() const { return scalable_; }

  // Applies the words of a style name: "bold" raises the weight to bold (700), "italic", "oblique" and
  // "backslant" set italic, weight, width and slant words are dropped and the rest are kept.
  static void ApplyStyleWords(const icu::UnicodeString& styleName, uint16_t& weight, bool& italic,
                              std::set<icu::UnicodeString>& extraWords);
  // The 1-9 width class of a "wdth" axis value (16.16).
  static uint16_t WidthClassOfAxis(int32_t value);

 private:
  void Load();
  bool OpenFace();
  void ReadFaceInfo();
  void ApplyAxes(FT_Face face);

  std::shared_ptr<TypefaceLibrary> library_;
  bool loaded_ = false;
  const unsigned char* mapping_ = nullptr;
  size_t fileSize_ = 0;
  int32_t faceIndex_ = 0;
  int32_t preferredLanguage_ = 1033;
  FT_Face face_ = nullptr;
  hb_font_t* shapingFont_ = nullptr;
  icu::UnicodeString familyName_;
  icu::UnicodeString styleName_;
  icu::UnicodeString localFamilyName_;
  icu::UnicodeString localStyleName_;
  icu::UnicodeString fullName_;
  icu::UnicodeString postScriptName_;
  std::vector<icu::UnicodeString> otherPostScriptNames_;
  uint16_t weight_ = kWeightRegular;
  uint16_t width_ = kWidthNormal;
  bool italic_ = false;
  bool hasUnicodeCharmap_ = false;
  int16_t subscriptXOffset_ = 0, subscriptYOffset_ = 0, subscriptXSize_ = 0, subscriptYSize_ = 0;
  int16_t superscriptXOffset_ = 0, superscriptYOffset_ = 0, superscriptXSize_ = 0, superscriptYSize_ = 0;
  int16_t underlinePosition_ = 0, underlineThickness_ = 0;
  int16_t strikeoutPosition_ = 0, strikeoutSize_ = 0;
  std::filesystem::path path_;
  double height_ = 0, ascender_ = 0, descender_ = 0;
  double bitmapOffset_ = 0;
  std::vector<NamedInstance> namedInstances_;
  std::vector<uint32_t> axisTags_;
  std::set<icu::UnicodeString> extraStyleWords_;
  uint16_t unitsPerEm_ = 0;
  int32_t numFaces_ = 0;
  bool scalable_ = true;
  std::recursive_mutex mutex_;
};

// A path in double quotes, with a backslash before every backslash and double quote, as the
// font warnings print it.
std::string QuotedPath(const std::filesystem::path& path);

// Holds a typeface's lock for a scope.
class TypefaceLock {
 public:
  explicit TypefaceLock(Typeface& typeface) : typeface_(typeface) { typeface_.Lock(); }
  ~TypefaceLock() { typeface_.Unlock(); }
  TypefaceLock(const TypefaceLock&) = delete;
  TypefaceLock& operator=(const TypefaceLock&) = delete;

 private:
  Typeface& typeface_;
};

}  // namespace bhtext
