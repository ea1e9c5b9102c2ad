#include "tavcore/render2d/elements/TextRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "bh2d.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/render2d/GlyphOutline.h"
#include "tavcore/render2d/elements/ElementEffects.h"
#include "tavcore/render2d/images/Image.h"
#include "tavcore/render2d/raster/Surface.h"
#include "tavcore/text/layout/Decorations.h"

namespace bh2d::renderer {
namespace {

// The canvas's clip in the canvas's own (user) units; unbounded when the matrix cannot be inverted.
raster::Rect UserClipBounds(const raster::Canvas& canvas) {
  raster::Matrix inverse;
  const raster::IRect device = canvas.getDeviceClipBounds();
  if (!canvas.getTotalMatrix().invert(&inverse)) return {-1e30f, -1e30f, 1e30f, 1e30f};
  return inverse.mapRect({float(device.left), float(device.top), float(device.right), float(device.bottom)});
}

using bhtext::TextFillPtr;

raster::Color4f ToColor(const bhtext::Color& c) { return {c.red, c.green, c.blue, c.alpha}; }

raster::Rect Sorted(const raster::Rect& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

raster::Rect ToRect(const bhtext::Rect& r) { return {float(r.left), float(r.top), float(r.right), float(r.bottom)}; }

bool IsKind(const TextFillPtr& fill, int kind) { return fill && fill->GetKind() == kind; }

raster::Paint StrokePaintOf(const bhtext::TextStroke& stroke) {
  raster::Paint paint;
  paint.color = ToColor(stroke.color);
  paint.antiAlias = true;
  paint.style = raster::PaintStyle::Stroke;
  paint.strokeWidth = float(2 * stroke.width);
  paint.miterLimit = 5;
  return paint;
}

raster::Paint CasterPaint() {
  raster::Paint paint;
  paint.color = {1, 1, 1, 1};
  return paint;
}

raster::Path GlyphPath(const bhtext::Character& c) {
  raster::Path path;
  const bhtext::Vec2& scale = c.GetGlyphScale();
  AppendGlyphOutline(path, *c.GetGlyph(), c.Position().x, c.Position().y, scale.x, scale.y);
  return path;
}

void AppendPath(raster::Path& to, const raster::Path& from) { to.addPath(from); }

class LocalMatrixShader final : public raster::Shader {
 public:
  LocalMatrixShader(std::shared_ptr<raster::Shader> inner, const raster::Matrix& m) : inner_(std::move(inner)) {
    local_ = m;
  }
  cairo_pattern_t* MakePattern(const raster::Matrix& ctm, const raster::IRect& area) const override {
    return inner_->MakePattern(raster::Matrix::Concat(ctm, local_), area);
  }

 private:
  std::shared_ptr<raster::Shader> inner_;
};

// The colour glyph's strike bitmap as a picture (the engine's colour glyphs are premultiplied
// already); null when its pixels do not fill its rows.
std::shared_ptr<raster::Image> BitmapGlyphImage(const bhtext::Glyph& glyph) {
  raster::PixelBuffer pixels;
  const int32_t w = int32_t(glyph.GetBitmapWidth()), h = int32_t(glyph.GetBitmapRows());
  if (w <= 0 || h <= 0 || !pixels.Allocate(w, h)) return nullptr;
  const size_t pitch = size_t(std::abs(glyph.GetBitmapPitch()));
  if (glyph.GetPixels().size() < pitch * size_t(h - 1) + size_t(w) * 4) return nullptr;
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(glyph.GetPixels().data() + pitch * size_t(y), size_t(w) * 4,
                reinterpret_cast<uint8_t*>(pixels.Row(y)));
  return raster::Image::Make(std::move(pixels));
}

}  // namespace

std::shared_ptr<raster::Shader> WithLocalMatrix(std::shared_ptr<raster::Shader> inner, const raster::Matrix& matrix) {
  if (!inner) return nullptr;
  return std::make_shared<LocalMatrixShader>(std::move(inner), matrix);
}

bool PaintsEqual(const raster::Paint& a, const raster::Paint& b) {
  return a.style == b.style && a.color == b.color && a.shader == b.shader && a.blendMode == b.blendMode &&
         a.antiAlias == b.antiAlias && a.strokeWidth == b.strokeWidth && a.cap == b.cap && a.join == b.join &&
         a.miterLimit == b.miterLimit && a.dashIntervals == b.dashIntervals && a.dashPhase == b.dashPhase;
}

bool TextRenderer::LayerContent::empty() const {
  return strokes.empty() && shadowShapes.empty() && underlineShadows.empty() && strikethroughShadows.empty() &&
         fills.empty() && bitmapGlyphs.empty() && underlines.empty() && strikethroughs.empty() && highlights.empty();
}

void TextRenderer::Reset() {
  text_.reset();
  scrolling_ = false;
  options_ = DrawOptions();
  layers_.clear();
}

std::optional<TextRenderer::ShadowGeometry> TextRenderer::DocumentShadow() const {
  if (!text_ || !text_->GetShadow() || !text_->GetShadow()->enabled) return std::nullopt;
  const bhtext::TextShadow& s = *text_->GetShadow();
  constexpr double kPi = 3.1415927410125732;
  const double a = -double(s.angle) * kPi / 180;
  return ShadowGeometry{float(s.offset * std::cos(a)), float(s.offset * std::sin(a)), s.radius};
}

bh::data::RenderLayer TextRenderer::MakeRenderLayer(const TextFillPtr& fill) {
  bh::data::RenderLayer layer;
  if (!fill || !fill->NeedsCompositing()) {
    layer.mutable_composite();
    return layer;
  }
  switch (fill->GetKind()) {
    case bhtext::kCutOutFill: layer.mutable_cut_out(); break;
    case bhtext::kMediaFill: {
      auto it = layerOfFill_.find(fill.get());
      if (it != layerOfFill_.end()) return it->second;
      const auto& media = static_cast<const bhtext::MediaTextFill&>(*fill).GetMedia();
      const MediaImage found = Image::LoadForMedia(media, library_);
      if (found.image && !found.has_effects) layer.mutable_composite();
      else *layer.mutable_media() = media;
      layerOfFill_[fill.get()] = layer;
      break;
    }
    case bhtext::kBackgroundInvertFill: layer.mutable_background_effect()->mutable_backgroundinvert(); break;
    case bhtext::kBackgroundBlurFill: {
      const auto& blur = static_cast<const bhtext::BackgroundBlurTextFill&>(*fill);
      auto* effect = layer.mutable_background_effect()->mutable_backgroundblur();
      effect->set_blur_amount(blur.GetBlurAmount());
      effect->set_saturation(blur.GetSaturation());
      break;
    }
    default: layer.mutable_composite(); break;
  }
  return layer;
}

size_t TextRenderer::GetLayer(int32_t build, const TextFillPtr& fill, Piece piece, bool buildOut,
                              int32_t buildOutIndex) {
  bh::data::RenderLayer candidate = MakeRenderLayer(fill);
  for (size_t i = 0; i < layers_.size(); ++i) {
    const bh::data::RenderLayer& l = layers_[i];
    if (l.LayerType_case() != candidate.LayerType_case()) continue;
    if (l.has_background_effect() &&
        l.background_effect().EffectType_case() != candidate.background_effect().EffectType_case())
      continue;
    if (l.build_index() != build || l.build_out() != buildOut || l.build_out_index() != buildOutIndex) continue;
    const LayerContent& c = contents_[i];
    if (piece == Piece::Fill && (!c.highlights.empty() || !c.shadowShapes.empty())) continue;
    if (piece == Piece::Shadow && !c.highlights.empty()) continue;
    return i;
  }
  candidate.set_build_index(build);
  candidate.set_build_out(buildOut);
  candidate.set_build_out_index(buildOutIndex);
  layers_.push_back(std::move(candidate));
  contents_.emplace_back();
  return layers_.size() - 1;
}

void TextRenderer::AddCharacter(const bhtext::Character& c, int32_t build, bool shadows) {
  const auto& glyph = c.GetGlyph();
  if (!glyph) return;
  if (glyph->IsBitmap()) {
    std::shared_ptr<raster::Image>& image = glyphImages_[glyph.get()];
    if (!image) image = BitmapGlyphImage(*glyph);
    if (!image) return;
    const size_t i = GetLayer(build, nullptr, Piece::Fill);
    const float s = float(c.GetBitmapScale());
    const float left = float(c.Position().x), top = float(c.Position().y);
    contents_[i].bitmapGlyphs.push_back(
        {image, {left, top, left + float(image->width()) * s, top + float(image->height()) * s}});
    return;
  }
  const raster::Path path = GlyphPath(c);
  const TextFillPtr& fill = c.GetFill();
  const bhtext::TextStroke& stroke = c.Stroke();
  if (shadows) {
    const size_t i = GetLayer(build, nullptr, Piece::Shadow);
    if (stroke.width > 0)
      contents_[i].shadowShapes.push_back(StrokeShadow{StrokePaintOf(stroke), path, fill && fill->NeedsCompositing()});
    if (fill && !fill->IsInvisible() && fill->GetKind() != bhtext::kCutOutFill)
      contents_[i].shadowShapes.push_back(FillShadow{fill, c.FillBounds(), path});
  }
  {
    const size_t i = GetLayer(build, fill, Piece::Fill);
    auto& fills = contents_[i].fills;
    if (!fills.empty() && fills.back().fill.get() == fill.get()) AppendPath(fills.back().path, path);
    else fills.push_back({fill, c.FillBounds(), path});
  }
  if (stroke.width != 0) {
    const size_t i = GetLayer(build, nullptr, Piece::Fill);
    if (stroke.color.alpha == 0) return;
    const raster::Paint paint = StrokePaintOf(stroke);
    const bool erase = !fill ? false : fill->NeedsCompositing() ? true : fill->IsTranslucent();
    auto& strokes = contents_[i].strokes;
    auto same = std::find_if(strokes.begin(), strokes.end(), [&](const StrokeEntry& e) {
      return e.eraseFill == erase && PaintsEqual(e.paint, paint);
    });
    if (same != strokes.end()) AppendPath(same->path, path);
    else strokes.push_back({paint, path, erase});
  }
}

void TextRenderer::AddDecoration(bool underline, const raster::Rect& rect, const raster::Paint& paint,
                                 const TextFillPtr& fill, bool shadowFlag, int32_t build, bool buildOut,
                                 int32_t buildOutIndex) {
  if (!fill || fill->IsInvisible()) return;
  {
    const size_t i = GetLayer(build, fill, Piece::Fill, buildOut, buildOutIndex);
    (underline ? contents_[i].underlines : contents_[i].strikethroughs).push_back({paint, rect});
  }
  if (!shadowFlag && fill->NeedsCompositing()) return;
  if (underline) {
    const size_t i = GetLayer(build, nullptr, Piece::Shadow, buildOut, buildOutIndex);
    contents_[i].underlineShadows.push_back(rect);
  } else {
    const size_t i = GetLayer(build, nullptr, Piece::Fill, buildOut, buildOutIndex);
    contents_[i].strikethroughShadows.push_back(rect);
  }
}

void TextRenderer::SetArrangedText(std::shared_ptr<bhtext::ArrangedText> text, BuildType buildType, bool scrolling) {
  text_ = std::move(text);
  scrolling_ = scrolling;
  buildType_ = buildType;
  layers_.clear();
  contents_.clear();
  layerOfFill_.clear();
  if (!text_) return;
  text_->EnsureArranged();
  const auto& docShadow = text_->GetShadow();
  const bool shadowsOn = docShadow && docShadow->enabled && std::fabs(docShadow->color.alpha) >= 1e-6f &&
                         docShadow->opacity > 0;

  using Builder = bhtext::DecorationRunBuilder<raster::Paint>;
  auto decorationPaint = [this](TextFillPtr fill, const bhtext::Character* c) {
    return MakeFillPaint(fill, c ? c->FillBounds() : bhtext::Rect{}, true);
  };
  auto toRect = [](const bhtext::DecorationRect& r) { return raster::Rect{r.left, r.top, r.right, r.bottom}; };
  Builder strike(
      bhtext::DecorationKind::Strikethrough,
      [&](const bhtext::DecorationRect& r, const raster::Paint& paint, TextFillPtr fill, bool) {
        AddDecoration(false, toRect(r), paint, fill, previousShadow_, currentBuild_, false, 0);
      },
      decorationPaint);
  Builder under(
      bhtext::DecorationKind::Underline,
      [&](const bhtext::DecorationRect& r, const raster::Paint& paint, TextFillPtr fill, bool placeholder) {
        if (placeholder && buildType_ != kUnderline) return;
        AddDecoration(true, toRect(r), paint, fill, previousShadow_, placeholder ? 0 : currentBuild_, placeholder,
                      placeholder ? currentBuild_ : 0);
      },
      decorationPaint);
  bhtext::HighlightRunBuilder highlight([&](const bhtext::DecorationRect& r, const bhtext::Color& colour) {
    if (!(colour.alpha > 0)) return;
    raster::Paint paint;
    paint.color = ToColor(colour);
    const size_t i = GetLayer(currentBuild_, nullptr, Piece::Highlight);
    contents_[i].highlights.push_back({paint, toRect(r)});
  });
  currentBuild_ = 0;
  previousShadow_ = true;
  bool previousUnderline = false;

  for (const bhtext::Line& line : text_->GetLines()) {
    for (const auto& ptr : line.GetCharacters()) {
      const bhtext::Character& c = *ptr;
      if (!c.GetGlyph()) continue;
      int32_t build = 0;
      if (buildType_ == kBullet) {
        build = line.GetParagraphNumber();
      } else if (buildType_ == kUnderline) {
        if (c.HasUnderline() == previousUnderline) {
          build = currentBuild_;
        } else {
          previousUnderline = false;
          build = 0;
          if (c.HasUnderline()) {
            int32_t highest = 0;
            for (const auto& l : layers_) highest = std::max(highest, l.build_index());
            build = layers_.empty() ? 1 : 1 + highest;
            previousUnderline = true;
          }
        }
      }
      if (build != currentBuild_) {
        under.Finish(line);
        strike.Finish(line);
        currentBuild_ = build;
      }
      AddCharacter(c, build, shadowsOn);
      const bool flag = shadowsOn && !(IsKind(c.GetFill(), bhtext::kCutOutFill) && c.Stroke().width == 0);
      if (flag != previousShadow_) {
        under.Finish(line);
        strike.Finish(line);
        previousShadow_ = flag;
      }
      strike.Add(line, &c);
      under.Add(line, &c);
      highlight.Add(line, c);
    }
    strike.Finish(line);
    under.Finish(line);
    highlight.Finish();
  }
  glyphImages_.clear();  // the layers hold what they use
  if (layers_.empty()) AddPlaceholderLayers();
  FinishLayers();
}

void TextRenderer::AddPlaceholderLayers() {
  const auto& document = text_->GetDocument();
  if (!document || document->GetParagraphCount() == 0) return;
  auto paragraph = document->GetParagraph(0);
  if (!paragraph || paragraph->GetRunCount() == 0) return;
  const bhtext::RunSettings& run = paragraph->GetRun(0)->GetSettings();
  const TextFillPtr fill = run.GetFill();
  const bool shadowEnabled = text_->GetShadow() && text_->GetShadow()->enabled;
  const bool shadow = shadowEnabled && (!IsKind(fill, bhtext::kCutOutFill) || run.GetStroke().width != 0);
  currentBuild_ = 0;
  if (shadow) contents_[GetLayer(0, nullptr, Piece::Shadow)].shadowShapes.push_back(StrokeShadow{});
  contents_[GetLayer(0, fill, Piece::Fill)].fills.push_back(FillEntry{});
  if (run.GetStroke().width != 0) contents_[GetLayer(0, nullptr, Piece::Fill)].strokes.push_back(StrokeEntry{});
  if (run.GetStrikethrough()) {
    if (shadow) contents_[GetLayer(0, nullptr, Piece::Fill)].strikethroughShadows.push_back({});
    contents_[GetLayer(0, fill, Piece::Fill)].strikethroughs.push_back({});
  }
  if (run.GetUnderline()) {
    if (shadow) contents_[GetLayer(0, nullptr, Piece::Shadow)].underlineShadows.push_back({});
    contents_[GetLayer(0, fill, Piece::Fill)].underlines.push_back({});
  }
  if (run.GetBackgroundColor()) contents_[GetLayer(0, nullptr, Piece::Highlight)].highlights.push_back({});
}

void TextRenderer::FinishLayers() {
  struct Pair {
    bh::data::RenderLayer layer;
    LayerContent content;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < layers_.size(); ++i)
    if (!contents_[i].empty()) pairs.push_back({std::move(layers_[i]), std::move(contents_[i])});
  auto key = [](const Pair& p) {
    const LayerContent& c = p.content;
    return std::make_tuple(c.highlights.size(), c.shadowShapes.size(), c.fills.size(), c.strokes.size(),
                           c.strikethroughs.size());
  };
  std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
    if (a.layer.build_index() != b.layer.build_index()) return a.layer.build_index() < b.layer.build_index();
    return key(a) > key(b);
  });
  layers_.clear();
  contents_.clear();
  for (Pair& p : pairs) {
    layers_.push_back(std::move(p.layer));
    contents_.push_back(std::move(p.content));
  }
  const bool shadows = text_->GetShadow() && text_->GetShadow()->enabled;
  const bool allPlain = std::all_of(layers_.begin(), layers_.end(), [](const bh::data::RenderLayer& l) {
    return l.has_composite() && l.build_index() == 0;
  });
  const bool merge = (layers_.size() >= 2 && allPlain && !(shadows && !scrolling_)) || (shadows && scrolling_);
  if (!merge || layers_.size() < 2) return;
  LayerContent& first = contents_[0];
  auto move = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
  for (size_t i = 1; i < contents_.size(); ++i) {
    LayerContent& c = contents_[i];
    move(first.strokes, c.strokes);
    move(first.shadowShapes, c.shadowShapes);
    move(first.underlineShadows, c.underlineShadows);
    move(first.strikethroughShadows, c.strikethroughShadows);
    move(first.fills, c.fills);
    move(first.bitmapGlyphs, c.bitmapGlyphs);
    move(first.underlines, c.underlines);
    move(first.strikethroughs, c.strikethroughs);
    move(first.highlights, c.highlights);
  }
  layers_.resize(1);
  contents_.resize(1);
}

raster::Paint TextRenderer::MakeMaskPaint(bool punch, const bhtext::Rect& bounds) const {
  if (options_.maskPaint) {
    raster::Paint paint = *options_.maskPaint;
    if (options_.anchorMaskPaint && paint.shader)
      paint.shader = WithLocalMatrix(paint.shader, raster::Matrix::Translate(float(bounds.left), float(bounds.top)));
    return paint;
  }
  raster::Paint paint;
  if (punch) {
    paint.color = {0, 0, 0, 0};
    paint.blendMode = raster::BlendMode::Src;
  } else {
    paint.color = {1, 1, 1, 1};
  }
  return paint;
}

raster::Paint TextRenderer::MakeFillPaint(const TextFillPtr& fill, const bhtext::Rect& bounds, bool forDecoration) {
  raster::Paint paint;
  paint.antiAlias = true;
  if (!fill) return paint;
  const auto [cw, ch] = text_ ? text_->GetSize() : std::pair<double, double>{INFINITY, INFINITY};
  const bool finite = std::isfinite(cw) && std::isfinite(ch);
  switch (fill->GetKind()) {
    case bhtext::kSolidFill: paint.color = ToColor(fill->GetColor()); break;
    case bhtext::kGradientFill: {
      const auto& g = static_cast<const bhtext::GradientTextFill&>(*fill);
      if (forDecoration) {
        paint.color = ToColor(g.GetColor());
        break;
      }
      const raster::Rect ref = g.IsStretchedToDocumentBounds() && finite ? raster::Rect{0, 0, float(cw), float(ch)}
                                                                         : ToRect(bounds);
      const float angle = float(g.GetAngle());
      const raster::Rect box = raster::Matrix::RotateAbout(angle, ref.centerX(), ref.centerY()).mapRect(ref);
      const raster::Point c{box.centerX(), box.centerY()};
      const raster::Matrix back = raster::Matrix::RotateAbout(-angle, c.x, c.y);
      paint.color = {0, 0, 0, 1};
      paint.shader = raster::MakeLinearGradient(
          back.mapPoint({box.left, c.y}), back.mapPoint({box.right, c.y}),
          {{0, ToColor(g.GetColor())}, {1, ToColor(g.GetEndColor())}}, raster::TileMode::Clamp);
      break;
    }
    case bhtext::kCutOutFill: return MakeMaskPaint(true, bounds);
    case bhtext::kMediaFill: {
      const auto& media = static_cast<const bhtext::MediaTextFill&>(*fill).GetMedia();
      const raster::Rect ref = finite ? raster::Rect{0, 0, float(cw), float(ch)} : ToRect(bounds);
      const MediaImage found = Image::LoadForMedia(media, library_);
      paint.color = {1, 1, 1, 1};
      if (!found.image) break;
      const bh::data::Media_DrawingProperties drawing =
          media.has_image() ? media.image().drawing() : bh::data::Media_DrawingProperties();
      MediaPlacement placement = found.image->GetMediaMatrix(ref, drawing);
      auto image = found.image->MakeImage(nullptr, &placement.matrix, &placement.source_rect);
      if (!image) break;
      paint.shader = raster::MakeImageShader(image, raster::TileMode::Decal, raster::TileMode::Decal,
                                             raster::Sampling::Mitchell, placement.matrix);
      break;
    }
    case bhtext::kBackgroundInvertFill:
    case bhtext::kBackgroundBlurFill: return MakeMaskPaint(false, bounds);
    default: break;
  }
  return paint;
}

void TextRenderer::Draw(raster::Canvas& canvas, const DrawOptions& options) {
  options_ = options;
  if (!text_) return;
  const int saved = canvas.save();
  const auto [cw, ch] = text_->GetSize();
  if (std::isfinite(cw) || std::isfinite(ch)) {
    constexpr float kMax = std::numeric_limits<float>::max();
    // An endless side (a ticker's text runs on along it) is cut only where the canvas ends: Cairo's
    // fixed-point clip turns a rectangle reaching FLT_MAX into an empty one, and the text vanished.
    const raster::Rect open = UserClipBounds(canvas);
    raster::Rect rect{std::numeric_limits<float>::min(), std::numeric_limits<float>::min(), open.right, open.bottom};
    if (std::isfinite(cw)) rect.right = float(std::min(cw, double(kMax)));
    else rect.left = std::min(rect.left, open.left);
    if (std::isfinite(ch)) rect.bottom = float(std::min(ch, double(kMax)));
    else rect.top = std::min(rect.top, open.top);
    const int32_t i = options_.layerIndex;
    if (i >= 0 && size_t(i) < contents_.size() && !contents_[i].shadowShapes.empty() && !scrolling_) {
      if (auto s = DocumentShadow()) rect = rect.makeOffset(s->dx, s->dy).makeOutset(s->radius, s->radius);
    }
    canvas.clipRect(rect, false);
  }
  DrawLayer(canvas);
  canvas.restoreToCount(saved);
}

void TextRenderer::DrawLayer(raster::Canvas& canvas) {
  const int32_t index = options_.layerIndex;
  if (index < 0 || size_t(index) >= contents_.size()) return;
  const LayerContent& c = contents_[index];
  const int32_t f = options_.flags;
  const bool composite = layers_[index].has_composite();
  if (!(f & 1) && !(f & 4) && options_.drawText) {
    DrawCells(canvas, false);
    DrawHighlights(canvas, c);
  }
  const bool casters = (composite && !c.shadowShapes.empty()) || !c.bitmapGlyphs.empty();
  if (options_.drawShadows && !(f & 1) && options_.drawText && casters) {
    DrawShadowOf(canvas, [&](raster::Canvas& shadow) {
      if (composite) {
        for (const ShadowShape& shape : c.shadowShapes) {
          if (const auto* fillShadow = std::get_if<FillShadow>(&shape)) {
            if (!IsKind(fillShadow->fill, bhtext::kCutOutFill)) shadow.drawPath(fillShadow->path, CasterPaint());
            continue;
          }
          const auto& stroke = std::get<StrokeShadow>(shape);
          shadow.drawPath(stroke.path, stroke.paint);
          if (stroke.eraseFill) {
            raster::Paint erase = stroke.paint;
            erase.blendMode = raster::BlendMode::DstOut;
            erase.style = raster::PaintStyle::Fill;
            shadow.drawPath(stroke.path, erase);
          }
        }
      }
      for (const ImageEntry& g : c.bitmapGlyphs)
        shadow.drawImageRect(g.image, g.image->bounds(), g.destination, raster::Sampling::Linear);
    });
  }
  if (options_.drawShadows && !(f & 2) && options_.drawDecorations && !c.underlineShadows.empty()) {
    DrawShadowOf(canvas, [&](raster::Canvas& shadow) {
      for (const raster::Rect& r : c.underlineShadows) shadow.drawRect(Sorted(r), CasterPaint());
    });
  }
  if (!(f & 1) && !(f & 4) && options_.drawStrokes) {
    DrawStrokes(canvas, c);
    DrawCells(canvas, true);
  }
  if (!(f & 1) && options_.drawText) {
    DrawFills(canvas, c, f);
    for (const ImageEntry& g : c.bitmapGlyphs)
      canvas.drawImageRect(g.image, g.image->bounds(), g.destination, raster::Sampling::Linear);
  }
  if (!(f & 2) && options_.drawDecorations) DrawDecorations(canvas, c.underlines, options_.underlinePaint);
  if (!(f & 1) && options_.drawDecorations) {
    if (options_.drawShadows && !c.strikethroughShadows.empty()) {
      DrawShadowOf(canvas, [&](raster::Canvas& shadow) {
        for (const raster::Rect& r : c.strikethroughShadows) shadow.drawRect(Sorted(r), CasterPaint());
      });
    }
    DrawDecorations(canvas, c.strikethroughs, options_.strikethroughPaint);
  }
}

void TextRenderer::DrawDecorations(raster::Canvas& canvas, const std::vector<RectEntry>& entries,
                                   const std::optional<raster::Paint>& paint) {
  for (const RectEntry& e : entries) canvas.drawRect(Sorted(e.rect), paint ? *paint : e.paint);
}

void TextRenderer::DrawCells(raster::Canvas& canvas, bool borders) {
  const auto& cells = text_->GetCellFrames();
  if (cells.empty()) return;
  if (!borders) {
    for (const bhtext::CellFrame& cell : cells) {
      if (!cell.backgroundColor) continue;
      raster::Paint paint;
      paint.color = ToColor(*cell.backgroundColor);
      canvas.drawRect(Sorted(ToRect({cell.left, cell.top, cell.right, cell.bottom})), paint);
    }
    return;
  }
  const raster::Rect clip = UserClipBounds(canvas);
  for (const bhtext::CellFrame& cell : cells) {
    if (!cell.borderWidth) continue;
    const double w = *cell.borderWidth;
    raster::Paint paint;
    paint.color = cell.borderColor ? ToColor(*cell.borderColor) : raster::Color4f{0, 0, 0, 1};
    paint.style = raster::PaintStyle::Stroke;
    paint.strokeWidth = float(w);
    const double m = w * 0.5 + 0.5;
    const raster::Rect r{float(std::max(clip.left + m, cell.left)), float(std::max(clip.top + m, cell.top)),
                         float(std::min(clip.right - m, cell.right)), float(std::min(clip.bottom - m, cell.bottom))};
    canvas.drawRect(Sorted(r), paint);
  }
}

void TextRenderer::DrawHighlights(raster::Canvas& canvas, const LayerContent& c) {
  if (c.highlights.empty()) return;
  for (const RectEntry& h : c.highlights) canvas.drawRect(Sorted(h.rect), h.paint);
  // Cut-out text of the same build step punches through the boxes under it.
  const int32_t index = options_.layerIndex;
  const int32_t build = layers_[index].build_index();
  for (size_t j = size_t(index) + 1; j < layers_.size() && layers_[j].build_index() == build; ++j) {
    if (!layers_[j].has_cut_out()) continue;
    DrawFills(canvas, contents_[j], options_.flags);
    DrawDecorations(canvas, contents_[j].underlines, options_.underlinePaint);
    DrawDecorations(canvas, contents_[j].strikethroughs, options_.strikethroughPaint);
  }
}

void TextRenderer::DrawShadowOf(raster::Canvas& canvas, const std::function<void(raster::Canvas&)>& casters) {
  const auto shadow = DocumentShadow();
  if (!shadow) return;
  const bhtext::TextShadow& s = *text_->GetShadow();
  const int32_t mx = int32_t(std::ceil(s.radius + std::fabs(shadow->dx)));
  const int32_t my = int32_t(std::ceil(s.radius + std::fabs(shadow->dy)));
  auto surface = raster::Surface::Make(canvas.width() + 2 * mx, canvas.height() + 2 * my);
  if (!surface) return;
  raster::Canvas& off = surface->getCanvas();
  // The margins are in device pixels, whatever the canvas's rotation.
  raster::Matrix m = canvas.getTotalMatrix();
  m.postTranslate(float(mx), float(my));
  off.setMatrix(m);
  casters(off);
  ShadowParams p;
  p.dx = shadow->dx;
  p.dy = shadow->dy;
  p.sigma = s.radius > 0 ? float(s.radius * 0.5773502691896257 + 0.5) : 0.0f;
  p.color = {s.color.red, s.color.green, s.color.blue, s.color.alpha * s.opacity};
  auto image = DropShadowImage(surface->makeImageSnapshot(), p, true);
  if (!image) return;
  const int saved = canvas.save();
  canvas.resetMatrix();
  canvas.drawImage(image, float(-mx), float(-my), raster::Sampling::Nearest);
  canvas.restoreToCount(saved);
}

void TextRenderer::DrawStrokes(raster::Canvas& canvas, const LayerContent& c) {
  for (const StrokeEntry& e : c.strokes) {
    const raster::Paint& paint = options_.strokePaint ? *options_.strokePaint : e.paint;
    // A stroke that erases its glyph's inside is drawn apart, so that the erase clears only it.
    if (!e.eraseFill && paint.blendMode == raster::BlendMode::SrcOver) {
      canvas.drawPath(e.path, paint);
      continue;
    }
    auto surface = raster::Surface::Make(canvas.width(), canvas.height());
    if (!surface) return;
    raster::Canvas& off = surface->getCanvas();
    off.setMatrix(canvas.getTotalMatrix());
    off.drawPath(e.path, paint);
    if (e.eraseFill) {
      raster::Paint erase = paint;
      erase.blendMode = raster::BlendMode::DstOut;
      erase.style = raster::PaintStyle::Fill;
      off.drawPath(e.path, erase);
    }
    const int saved = canvas.save();
    canvas.resetMatrix();
    canvas.drawImage(surface->makeImageSnapshot(), 0, 0, raster::Sampling::Nearest);
    canvas.restoreToCount(saved);
  }
}

void TextRenderer::DrawFills(raster::Canvas& canvas, const LayerContent& c, int32_t flags) {
  for (const FillEntry& e : c.fills) {
    if (!options_.fillPaint && (!e.fill || e.fill->IsInvisible())) continue;
    const bool own = e.fill && e.fill->NeedsCompositing();
    if (!(!e.fill || (own && !(flags & 8)) || (!own && !(flags & 4)))) continue;
    canvas.drawPath(e.path, options_.fillPaint ? *options_.fillPaint : MakeFillPaint(e.fill, e.fillBounds, false));
  }
}

}  // namespace bh2d::renderer
