#pragma once
// One face of one font file, opened for layout and drawing: its typeface, its descriptor, the
// layout metrics derived from the typeface, and a cache of its glyphs. Safe to share between
// threads: the glyph cache has its own lock and the typeface serialises FreeType access.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "tavcore/text/fonts/FontDescriptor.h"
#include "tavcore/text/fonts/Glyph.h"
#include "tavcore/text/fonts/Typeface.h"

namespace bhtext {

struct ScriptVector {
  double x = 0;
  double y = 0;
  bool operator==(const ScriptVector&) const = default;
};

// Superscript and subscript steps; level > 0 superscript of that depth, < 0 subscript.
class ScriptMetrics {
 public:
  ScriptMetrics() = default;
  ScriptMetrics(ScriptVector subscriptOffset, ScriptVector subscriptScale, ScriptVector superscriptOffset,
                ScriptVector superscriptScale)
      : subscriptOffset_(subscriptOffset),
        subscriptScale_(subscriptScale),
        superscriptOffset_(superscriptOffset),
        superscriptScale_(superscriptScale) {}

  ScriptVector GetScale(int32_t level) const;
  // Baseline shift in font units (y downward); the caller scales it to the character's size.
  ScriptVector GetOffset(int32_t level) const;

 private:
  ScriptVector subscriptOffset_;
  ScriptVector subscriptScale_;
  ScriptVector superscriptOffset_;
  ScriptVector superscriptScale_;
};

class Font {
 public:
  // Null when the face does not load.
  static std::unique_ptr<Font> Create(std::shared_ptr<TypefaceLibrary> library, const std::filesystem::path& path,
                                      int32_t faceIndex, int32_t preferredLanguage);
  // Named instance `instance` (from 1) of a variable base font; null when it does not load.
  static std::unique_ptr<Font> CreateNamedInstance(const Font& base, int32_t instance);

  Font(std::filesystem::path path, std::shared_ptr<Typeface> typeface, int32_t faceIndex);
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::filesystem::path& GetPath() const { return path_; }
  int32_t GetFaceIndex() const { return faceIndex_; }
  std::shared_ptr<Typeface> GetTypeface() const { return typeface_; }
  int32_t GetNumFaces() const { return numFaces_; }
  int32_t GetNumNamedInstances() const { return numNamedInstances_; }
  uint16_t GetUnitsPerEm() const { return unitsPerEm_; }
  double GetStrikethroughOffset() const { return strikethroughOffset_; }
  double GetStrikethroughThickness() const { return strikethroughThickness_; }
  double GetUnderlineOffset() const { return underlineOffset_; }
  double GetUnderlineThickness() const { return underlineThickness_; }
  const FontDescriptor& GetDescriptor() const { return descriptor_; }
  const ScriptMetrics& GetScriptMetrics() const { return scriptMetrics_; }

  // Same file (as paths) and same face index.
  bool IsSameFace(const Font& other) const;
  // Font units to layout units at `size`.
  double GetScale(double size) const { return size / unitsPerEm_; }
  double GetLineHeight(double size) const;
  double GetBitmapOffset(double size) const { return size / unitsPerEm_ * typeface_->GetBitmapOffset(); }

  // Empty when the face gives no glyph (a failed load, an empty bitmap).
  std::shared_ptr<Glyph> GetGlyph(uint32_t glyph, int32_t strike);

  // The glyphs a font keeps for later look-ups hold at most this many bytes (and one glyph more):
  // the fonts live as long as the process-wide library, and a colour emoji's bitmap alone is 70 KB.
  static constexpr size_t kGlyphCacheBytes = size_t{48} << 20;
  size_t GetCachedGlyphBytes();

 private:
  using GlyphKey = std::pair<uint32_t, int32_t>;

  std::filesystem::path path_;
  int32_t faceIndex_;
  std::shared_ptr<Typeface> typeface_;
  int32_t numFaces_;
  int32_t numNamedInstances_;
  uint16_t unitsPerEm_;
  double strikethroughOffset_;
  double strikethroughThickness_;
  double underlineOffset_;
  double underlineThickness_;
  FontDescriptor descriptor_;
  ScriptMetrics scriptMetrics_;
  std::mutex glyphCacheMutex_;
  std::map<GlyphKey, std::shared_ptr<Glyph>> glyphCache_;
  size_t glyphCacheBytes_ = 0;
};

}  // namespace bhtext
