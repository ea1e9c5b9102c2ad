#include "tavcore/render2d/patterns/PatternFont.h"

#include <unicode/unistr.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "tavcore/render2d/SystemFontLoader.h"
#include "tavcore/text/fonts/Font.h"
#include "tavcore/text/fonts/Glyph.h"
#include "tavcore/text/fonts/Typeface.h"

namespace bh2d::renderer {

namespace test_pattern {
namespace {

std::shared_ptr<bhtext::TypefaceLibrary> FreeTypeLibrary() {
  // Kept to the end of the process: typefaces of renderers may outlive any owner here.
  static auto* library = new std::shared_ptr<bhtext::TypefaceLibrary>(std::make_shared<bhtext::TypefaceLibrary>());
  return *library;
}

struct TypefaceCache {
  std::mutex mutex;
  std::map<std::pair<std::string, int32_t>, std::shared_ptr<PatternTypeface>> faces;
};

// Glyph ids of the text's code points (0 for those the face lacks).
std::vector<uint32_t> GlyphIds(bhtext::Typeface& typeface, const std::string& utf8) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::vector<uint32_t> ids;
  bhtext::TypefaceLock lock(typeface);
  FT_Face face = typeface.GetFace();
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    ids.push_back(face ? FT_Get_Char_Index(face, static_cast<FT_ULong>(text.char32At(i))) : 0);
  return ids;
}

}  // namespace

std::shared_ptr<PatternTypeface> PatternTypeface::FromFile(const std::filesystem::path& path, int32_t faceIndex) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  std::shared_ptr<bhtext::Font> font = bhtext::Font::Create(FreeTypeLibrary(), path, faceIndex, 1033);
  if (!font || font->GetUnitsPerEm() == 0) return nullptr;
  return std::shared_ptr<PatternTypeface>(new PatternTypeface(std::move(font)));
}

FontMetrics PatternTypeface::GetMetrics(float size) const {
  const bhtext::Typeface& t = *font_->GetTypeface();
  const double scale = size / static_cast<double>(font_->GetUnitsPerEm());
  FontMetrics m;
  m.ascent = static_cast<float>(-t.GetAscender() * scale);
  m.descent = static_cast<float>(-t.GetDescender() * scale);
  m.leading = static_cast<float>((t.GetHeight() - (t.GetAscender() - t.GetDescender())) * scale);
  return m;
}

float PatternTypeface::MeasureText(const std::string& utf8, float size) const {
  bhtext::Typeface& typeface = *font_->GetTypeface();
  double units = 0;
  for (uint32_t id : GlyphIds(typeface, utf8)) units += typeface.GetHorizontalAdvance(id);
  return static_cast<float>(units * size / font_->GetUnitsPerEm());
}

raster::Path PatternTypeface::TextPath(const std::string& utf8, float size, float x, float y) const {
  bhtext::Typeface& typeface = *font_->GetTypeface();
  const double scale = size / static_cast<double>(font_->GetUnitsPerEm());
  raster::Path path;
  double pen = x;
  for (uint32_t id : GlyphIds(typeface, utf8)) {
    if (auto glyph = font_->GetGlyph(id, -1); glyph && !glyph->IsBitmap())
      AppendGlyphOutline(path, *glyph, pen, y - glyph->GetTop() * scale, scale, scale);
    pen += typeface.GetHorizontalAdvance(id) * scale;
  }
  return path;
}

void PatternTypeface::DrawText(raster::Canvas& canvas, const std::string& utf8, float size, float x, float y,
                               const raster::Color4f& color) const {
  raster::Paint paint;
  paint.color = color;
  paint.antiAlias = true;
  canvas.drawPath(TextPath(utf8, size, x, y), paint);
}

std::string PatternTypeface::FamilyName() const {
  std::string name;
  font_->GetTypeface()->GetFamilyName().toUTF8String(name);
  return name;
}

std::shared_ptr<PatternTypeface> MatchFamily(IBH2DInternal* instance, const std::string& family, bool bold,
                                             bool italic) {
  auto manager = instance->GetFontManager();
  const FontFamily* found = manager ? manager->Find(family) : nullptr;
  if (!found || found->name.empty() || found->typefaces.empty()) return nullptr;
  const int32_t weight = bold ? 700 : 400;
  const FontTypeface* best = nullptr;
  int32_t bestScore = INT_MAX;
  for (const FontTypeface& face : found->typefaces) {
    if (face.instanceIndex != 0) continue;
    const int32_t score = std::abs(face.weight - weight) + (face.italic != italic ? 10000 : 0) +
                          std::abs(face.width - 5) * 100;
    if (score < bestScore) {
      bestScore = score;
      best = &face;
    }
  }
  if (!best) return nullptr;
  auto& cache = instance->Context<TypefaceCache>();
  std::lock_guard lock(cache.mutex);
  auto& slot = cache.faces[{best->path, best->faceIndex}];
  if (!slot) slot = PatternTypeface::FromFile(std::filesystem::path(std::u8string(best->path.begin(), best->path.end())),
                                              best->faceIndex);
  return slot;
}

std::shared_ptr<PatternTypeface> FolderRoboto(IBH2DInternal* instance) {
  return PatternTypeface::FromFile(std::filesystem::path(instance->GetFontsFolder()) / "Roboto-Regular.ttf");
}

}  // namespace test_pattern
}  // namespace bh2d::renderer
