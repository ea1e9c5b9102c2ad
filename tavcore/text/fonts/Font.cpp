#include "tavcore/text/fonts/Font.h"

#include <algorithm>
#include <cmath>

namespace bhtext {

Glyph Glyph::FromOutline(const GlyphInfo& info) {
  Glyph glyph;
  glyph.top_ = info.GetAscender();
  auto map = [&](const OutlinePoint& p) { return GlyphPoint{p.x / 64.0, glyph.top_ - p.y / 64.0}; };
  bool any = false;
  for (int c = 0; c < info.GetContourCount(); ++c) {
    GlyphContour contour;
    for (int s = 0; s < info.GetSegmentCount(c); ++s) {
      const OutlineSegment& segment = info.GetSegment(c, s);
      GlyphSegment out{map(segment.control1), map(segment.control2), map(segment.end)};
      contour.segments.push_back(out);
      contour.start = out.end;
      for (const GlyphPoint& p : {out.control1, out.control2, out.end}) {
        if (!any) {
          glyph.bounds_ = {p.x, p.y, p.x, p.y};
          any = true;
        }
        glyph.bounds_.minX = std::min(glyph.bounds_.minX, p.x);
        glyph.bounds_.minY = std::min(glyph.bounds_.minY, p.y);
        glyph.bounds_.maxX = std::max(glyph.bounds_.maxX, p.x);
        glyph.bounds_.maxY = std::max(glyph.bounds_.maxY, p.y);
      }
    }
    glyph.contours_.push_back(std::move(contour));
  }
  return glyph;
}

Glyph Glyph::FromBitmap(const TypefaceBitmap& bitmap) {
  Glyph glyph;
  glyph.top_ = bitmap.ascender;
  glyph.bounds_ = {0, 0, static_cast<double>(bitmap.width), static_cast<double>(bitmap.rows)};
  glyph.bitmapWidth_ = bitmap.width;
  glyph.bitmapRows_ = bitmap.rows;
  glyph.bitmapPitch_ = bitmap.pitch;
  glyph.pixels_ = bitmap.pixels;
  glyph.bitmapAdvanceX_ = bitmap.advanceX;
  glyph.bitmapAdvanceY_ = bitmap.advanceY;
  glyph.bitmapAscender_ = bitmap.ascender;
  glyph.isBitmap_ = true;
  return glyph;
}

ScriptVector ScriptMetrics::GetScale(int32_t level) const {
  if (level == 0) return {1, 1};
  const ScriptVector& r = level < 0 ? subscriptScale_ : superscriptScale_;
  int n = std::abs(level);
  return {std::pow(r.x, n), std::pow(r.y, n)};
}

ScriptVector ScriptMetrics::GetOffset(int32_t level) const {
  if (level == 0) return {0, 0};
  const ScriptVector& r = level < 0 ? subscriptScale_ : superscriptScale_;
  const ScriptVector& c = level < 0 ? subscriptOffset_ : superscriptOffset_;
  ScriptVector offset = c;
  ScriptVector d = r;
  for (int k = 1; k < std::abs(level); ++k) {
    offset.x += c.x * d.x;
    offset.y += c.y * d.y;
    d = {d.x * d.x, d.y * d.y};
  }
  return offset;
}

std::unique_ptr<Font> Font::Create(std::shared_ptr<TypefaceLibrary> library, const std::filesystem::path& path,
                                   int32_t faceIndex, int32_t preferredLanguage) {
  auto typeface = std::make_shared<Typeface>(std::move(library), path, faceIndex, preferredLanguage);
  if (!typeface->IsLoaded()) return nullptr;
  return std::make_unique<Font>(path, std::move(typeface), faceIndex);
}

std::unique_ptr<Font> Font::CreateNamedInstance(const Font& base, int32_t instance) {
  auto typeface = std::make_shared<Typeface>(*base.typeface_, instance);
  if (!typeface->IsLoaded()) return nullptr;
  return std::make_unique<Font>(base.path_, std::move(typeface), (instance << 16) | (base.faceIndex_ & 0xFFFF));
}

Font::Font(std::filesystem::path path, std::shared_ptr<Typeface> typeface, int32_t faceIndex)
    : path_(std::move(path)),
      faceIndex_(faceIndex),
      typeface_(std::move(typeface)),
      numFaces_(typeface_->GetNumFaces()),
      numNamedInstances_(static_cast<int32_t>(typeface_->GetNamedInstances().size())),
      unitsPerEm_(typeface_->GetUnitsPerEm()),
      strikethroughOffset_(typeface_->GetStrikeoutSize() * 0.5 - typeface_->GetStrikeoutPosition()),
      strikethroughThickness_(typeface_->GetStrikeoutSize()),
      underlineOffset_(-static_cast<double>(typeface_->GetUnderlinePosition())),
      underlineThickness_(typeface_->GetUnderlineThickness()) {
  const Typeface& t = *typeface_;
  int32_t weight = t.GetWeight() >= 1 && t.GetWeight() <= kWeightMax ? t.GetWeight() : kWeightRegular;
  int32_t width = t.GetWidth() >= 1 && t.GetWidth() <= kWidthMax ? t.GetWidth() : kWidthNormal;
  descriptor_ = FontDescriptor(t.GetFamilyName(), t.GetStyleName(), t.GetLocalFamilyName(), t.GetLocalStyleName(),
                               t.GetFullName(), t.GetPostScriptName(), t.GetOtherPostScriptNames(), weight, width,
                               t.IsItalic(), faceIndex_ >> 16, t.GetExtraStyleWords());
  double em = unitsPerEm_;
  scriptMetrics_ = ScriptMetrics(
      {static_cast<double>(t.GetSubscriptXOffset()), static_cast<double>(t.GetSubscriptYOffset())},
      {t.GetSubscriptXSize() / em * 0.95, t.GetSubscriptYSize() / em * 0.95},
      {t.GetSuperscriptXOffset() * 0.84, -t.GetSuperscriptYOffset() * 0.84},
      {t.GetSuperscriptXSize() / em * 0.9, t.GetSuperscriptYSize() / em * 0.9});
}

bool Font::IsSameFace(const Font& other) const {
  return path_.compare(other.path_) == 0 && faceIndex_ == other.faceIndex_;
}

double Font::GetLineHeight(double size) const {
  if (typeface_->IsScalable()) return typeface_->GetHeight() * (size / unitsPerEm_);
  return typeface_->GetHeight() * size / typeface_->GetAscender();
}

std::shared_ptr<Glyph> Font::GetGlyph(uint32_t glyph, int32_t strike) {
  GlyphKey key{glyph, typeface_->IsScalable() ? -1 : strike};
  {
    std::lock_guard lock(glyphCacheMutex_);
    if (auto it = glyphCache_.find(key); it != glyphCache_.end()) return it->second;
  }
  // Built outside the cache lock: two threads may both build a glyph, the first one stored wins.
  std::shared_ptr<Glyph> made;
  if (key.second < 0) {
    if (auto info = typeface_->GetOutline(glyph)) made = std::make_shared<Glyph>(Glyph::FromOutline(*info));
  } else {
    TypefaceBitmap bitmap = typeface_->GetBitmap(glyph, key.second, false);
    if (bitmap.width != 0 && bitmap.rows != 0 && bitmap.pitch != 0 && !bitmap.pixels.empty())
      made = std::make_shared<Glyph>(Glyph::FromBitmap(bitmap));
  }
  if (!made) return nullptr;
  size_t bytes = sizeof(Glyph) + made->GetPixels().size();
  for (const GlyphContour& contour : made->GetContours())
    bytes += sizeof(GlyphContour) + contour.segments.size() * sizeof(GlyphSegment);
  std::lock_guard lock(glyphCacheMutex_);
  if (auto it = glyphCache_.find(key); it != glyphCache_.end()) return it->second;
  // Past the bound the cache starts again: the texts laid out keep the glyphs they use.
  if (glyphCacheBytes_ + bytes > kGlyphCacheBytes) {
    glyphCache_.clear();
    glyphCacheBytes_ = 0;
  }
  glyphCacheBytes_ += bytes;
  return glyphCache_.emplace(key, std::move(made)).first->second;
}

size_t Font::GetCachedGlyphBytes() {
  std::lock_guard lock(glyphCacheMutex_);
  return glyphCacheBytes_;
}

}  // namespace bhtext
