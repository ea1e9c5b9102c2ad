#include "tavcore/render2d/patterns/TestPatternBase.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tavcore/render2d/images/Image.h"
#include "tavcore/render2d/raster/Filters.h"
#include "tavcore/render2d/raster/PngEncoder.h"
#include "tavcore/render2d/raster/Surface.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {
namespace {

constexpr float kShadowSigma = 3.4f;
constexpr float kShadowAlpha = 127.0f / 255.0f;

raster::Path MakeBuiltInOutline() {
  raster::Path path;
  // A rounded square...
  path.moveTo(40, 0).lineTo(160, 0).cubicTo(182, 0, 200, 18, 200, 40).lineTo(200, 160);
  path.cubicTo(200, 182, 182, 200, 160, 200).lineTo(40, 200).cubicTo(18, 200, 0, 182, 0, 160).lineTo(0, 40);
  path.cubicTo(0, 18, 18, 0, 40, 0).close();
  // ...with a play mark cut out of it (wound the other way).
  path.moveTo(72, 52).lineTo(72, 148).lineTo(146, 108).cubicTo(154, 104, 154, 96, 146, 92).close();
  return path;
}

}  // namespace

raster::Color4f FromArgb(uint32_t argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

const raster::Path& TestPatternLogo::BuiltInOutline() {
  static const raster::Path outline = MakeBuiltInOutline();
  return outline;
}

void TestPatternLogo::SetRenderSize(float width, float height) {
  renderWidth_ = width;
  renderHeight_ = height;
  UpdateScale();
}

void TestPatternLogo::UpdateScale() {
  // A drawing's raster was made at the earlier scale: it is made again at the new one.
  if (logoImage_ && logoImage_->IsVector() && rasterImage_) {
    rasterImage_.reset();
    bounds_ = logoImage_->GetBounds();
  }
  if (bounds_.isEmpty()) {
    scale_ = 1.0f;
  } else {
    scale_ = std::min(0.25f * renderWidth_ / bounds_.width(), 0.25f * renderHeight_ / bounds_.height());
  }
  if (logoImage_ && !logoImage_->IsVector()) scale_ = std::min(scale_, 1.0f);
}

bool TestPatternLogo::Configure(const bh::data::TestPatternRenderSettings& settings) {
  const int32_t type = settings.logo_type();
  bool changed = type != logoType_;
  logoType_ = type;
  if (settings.logo_file() != logoFile_) {
    logoFile_ = settings.logo_file();
    changed = true;
  }
  if (changed) {
    rasterImage_.reset();
    logoImage_.reset();
    bounds_ = {};
  }
  if (type == bh::data::LOGO_TYPE_USER) {
    const std::filesystem::path path =
        std::filesystem::path(std::u8string(settings.logo_file().begin(), settings.logo_file().end()))
            .lexically_normal();
    logoImage_ = settings.logo_file().empty() ? nullptr : Image::Load(path, instance_);
    if (logoImage_) bounds_ = logoImage_->GetBounds();
    logoFile_ = settings.logo_file();
  } else if (type == bh::data::LOGO_TYPE_TAVIMO) {
    logoFile_.clear();
    outline_ = BuiltInOutline();
    bounds_ = outline_.computeTightBounds();
    paint_ = raster::Paint();
    paint_.antiAlias = true;
    paint_.color = FromArgb(0xE6DEDCDC);
  }
  UpdateScale();
  return changed;
}

void TestPatternLogo::Draw(raster::Canvas& canvas) {
  if (logoType_ == bh::data::LOGO_TYPE_NONE) return;
  if (!rasterImage_ && logoImage_) {
    rasterImage_ = logoImage_->MakeScaledImage(&canvas, scale_, nullptr);
    if (rasterImage_) {
      bounds_ = rasterImage_->bounds();
      if (logoImage_->IsVector()) scale_ = 1.0f;
    }
  }
  if (bounds_.isEmpty() || (logoType_ == bh::data::LOGO_TYPE_USER && !rasterImage_)) return;
  const int saved = canvas.save();
  if (hasPosition_) {
    canvas.translate(positionX_, positionY_);
  } else {
    canvas.translate(renderWidth_ / 2, renderHeight_ / 2);
  }
  canvas.scale(scale_, scale_);
  canvas.translate(-(bounds_.left + bounds_.right) / 2, -(bounds_.top + bounds_.bottom) / 2);
  if (!hasPosition_) {
    canvas.save();
    canvas.translate(3 / scale_, 3 / scale_);
    DrawPass(canvas, true);
    canvas.restore();
  }
  DrawPass(canvas, false);
  canvas.restoreToCount(saved);
}

void TestPatternLogo::DrawPass(raster::Canvas& canvas, bool shadow) {
  if (shadow) {
    DrawShadow(canvas);
  } else if (rasterImage_) {
    canvas.drawImage(rasterImage_, 0, 0, raster::Sampling::Nearest);
  } else {
    canvas.drawPath(outline_, paint_);
  }
}

// Every covered pixel black at alpha 127/255, blurred: the outline's blur is in device pixels, a
// picture's blur follows the drawing's scale.
void TestPatternLogo::DrawShadow(raster::Canvas& canvas) {
  const raster::Matrix matrix = canvas.getTotalMatrix();
  const void* source = rasterImage_ ? static_cast<const void*>(rasterImage_.get()) : &outline_;
  ShadowCache& cache = shadowCache_;
  if (!(cache.source == source && cache.matrix == matrix && cache.image)) {
    cache = {matrix, source, {}, nullptr};
    const float deviceScale = std::sqrt(std::fabs(matrix.scaleX() * matrix.scaleY() - matrix.skewX() * matrix.skewY()));
    const float sigma = rasterImage_ ? kShadowSigma * deviceScale : kShadowSigma;
    const float margin = std::ceil(3 * sigma) + 1;
    const raster::Rect local = rasterImage_ ? rasterImage_->bounds() : outline_.computeTightBounds();
    raster::IRect area = raster::RoundOut(matrix.mapRect(local).makeOutset(margin, margin));
    const int32_t m = static_cast<int32_t>(margin);
    area = {std::max(area.left, -m), std::max(area.top, -m), std::min(area.right, canvas.width() + m),
            std::min(area.bottom, canvas.height() + m)};
    if (area.isEmpty()) return;
    auto surface = raster::Surface::Make(area.width(), area.height());
    if (!surface) return;
    raster::Canvas& mask = surface->getCanvas();
    raster::Matrix placed = matrix;
    placed.postTranslate(static_cast<float>(-area.left), static_cast<float>(-area.top));
    mask.setMatrix(placed);
    if (rasterImage_) {
      mask.drawImage(rasterImage_, 0, 0, raster::Sampling::Linear);
    } else {
      raster::Paint black;
      black.color = {0, 0, 0, 1};
      mask.drawPath(outline_, black);
    }
    raster::PixelBuffer pixels = surface->pixels();
    for (int32_t y = 0; y < pixels.height; ++y) {
      raster::Pixel* row = pixels.Row(y);
      for (int32_t x = 0; x < pixels.width; ++x) row[x] = {0, 0, 0, row[x].a};
    }
    cache.area = area;
    cache.image = raster::Image::Make(raster::GaussianBlur(pixels, sigma, sigma));
  }
  const int saved = canvas.save();
  canvas.resetMatrix();
  raster::Paint paint;
  paint.color = {0, 0, 0, kShadowAlpha};
  canvas.drawImage(cache.image, static_cast<float>(cache.area.left), static_cast<float>(cache.area.top),
                   raster::Sampling::Nearest, &paint);
  canvas.restoreToCount(saved);
}

TestPatternRendererBase::TestPatternRendererBase(IBH2DInternal* instance)
    : RendererBase<IRenderer>(instance), logo_(std::make_unique<TestPatternLogo>(instance)) {}

float TestPatternRendererBase::GetWidth(uint32_t) {
  return renderWidth_ != 0 && renderHeight_ != 0 ? renderWidth_ : initWidth_;
}

float TestPatternRendererBase::GetHeight(uint32_t) {
  return renderWidth_ != 0 && renderHeight_ != 0 ? renderHeight_ : initHeight_;
}

bool TestPatternRendererBase::NeedsRender(double, int32_t) { return needsRender_ || patternChanged_; }

bool TestPatternRendererBase::OnInit(int32_t width, int32_t height, uint32_t) {
  initWidth_ = static_cast<float>(width);
  initHeight_ = static_cast<float>(height);
  logo_->SetRenderSize(GetWidth(0), GetHeight(0));
  return true;
}

raster::Canvas* TestPatternRendererBase::Canvas0() {
  TextureWrapper* wrapper = GetCurrentTexture(0);
  return wrapper ? wrapper->GetCanvas() : nullptr;
}

void TestPatternRendererBase::OnPreRender(uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  canvas->clear({0, 0, 0, 0});
  const float w = GetWidth(0), h = GetHeight(0);
  const float s = std::min(initHeight_ / h, initWidth_ / w);
  canvas->translate(initWidth_ / 2, initHeight_ / 2);
  canvas->scale(s, s);
  canvas->translate(-w / 2, -h / 2);
  canvas->clipRect(raster::Rect::MakeWH(w, h), false);
}

void TestPatternRendererBase::OnRender(double time, int32_t value, uint32_t layer) {
  DrawPattern(time, value, layer);
  if (raster::Canvas* canvas = Canvas0()) logo_->Draw(*canvas);
  patternChanged_ = false;
}

const bh::data::TestPatternRenderSettings* TestPatternRendererBase::AsSettings(
    const google::protobuf::Message& message) {
  return dynamic_cast<const bh::data::TestPatternRenderSettings*>(&message);
}

void TestPatternRendererBase::OnApplySettings(const google::protobuf::Message& message) {
  const auto* settings = AsSettings(message);
  if (!settings) return;
  if (logo_->Configure(*settings)) patternChanged_ = true;
  const float width = static_cast<float>(settings->render_width());
  const float height = static_cast<float>(settings->render_height());
  if (std::fabs(renderWidth_ - width) > 1e-6f) {
    renderWidth_ = width;
    needsRender_ = true;
  }
  if (std::fabs(renderHeight_ - height) > 1e-6f) {
    renderHeight_ = height;
    needsRender_ = true;
  }
  logo_->SetRenderSize(GetWidth(0), GetHeight(0));
}

std::vector<uint8_t> TestPatternRendererBase::RenderThumbnail(uint32_t width, uint32_t height) {
  return RenderThumbnailAt(width, height, 0.0, 0);
}

void TestPatternRendererBase::DrawPattern(double, int32_t, uint32_t) {}

std::vector<uint8_t> TestPatternRendererBase::RenderThumbnailAt(uint32_t width, uint32_t height, double time,
                                                                int32_t value) {
  std::vector<uint8_t> bytes;
  if (Init(kRenderEngineSoftware, nullptr, nullptr, static_cast<int32_t>(width), static_cast<int32_t>(height), 0)) {
    Render(time, value, true, 0);
    if (auto image = GetRasterImage(0)) {
      const std::string png = raster::EncodePng(image->pixels());
      bytes.assign(png.begin(), png.end());
    }
  }
  ReleaseResources(0);
  return bytes;
}

void TestPatternRendererBase::FillRenderArea(raster::Canvas& canvas, const raster::Color4f& color) {
  raster::Paint paint;
  paint.color = color;
  paint.blendMode = raster::BlendMode::Src;
  canvas.drawRect(raster::Rect::MakeWH(GetWidth(0), GetHeight(0)), paint);
}

}  // namespace bh2d::renderer::test_pattern
