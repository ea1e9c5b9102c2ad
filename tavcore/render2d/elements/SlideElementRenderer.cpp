#include "tavcore/render2d/elements/SlideElementRenderer.h"

#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bh2d.pb.h"
#include "color.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/render2d/ElementFactories.h"
#include "tavcore/render2d/elements/ElementFills.h"
#include "tavcore/render2d/elements/ElementGeometry.h"
#include "tavcore/render2d/images/Image.h"
#include "tavcore/text/model/GraphicsText.h"

namespace bh2d::renderer {
namespace {

using google::protobuf::util::DefaultFieldComparator;
using google::protobuf::util::MessageDifferencer;

bool Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  struct Comparison {
    DefaultFieldComparator comparator;
    MessageDifferencer differencer;
    Comparison() {
      comparator.set_float_comparison(DefaultFieldComparator::APPROXIMATE);
      differencer.set_field_comparator(&comparator);
    }
  };
  thread_local Comparison comparison;
  return comparison.differencer.Compare(a, b);
}

const bh::data::Slide_Element_DataLink* LinkOf(const bh::data::Slide_Element& element,
                                               bh::data::Slide_Element_DataLink::PropertyTypeCase kind) {
  for (const auto& link : element.data_links())
    if (link.PropertyType_case() == kind) return &link;
  return nullptr;
}


}  // namespace

std::unique_ptr<ISlideElementRenderer> MakeSlideElementRenderer(IBH2DInternal* library,
                                                                const bh::data::SlideElement& element) {
  auto renderer = std::make_unique<SlideElementRenderer>(library);
  renderer->ApplySettings(element);
  return renderer;
}

SlideElementRenderer::SlideElementRenderer(IBH2DInternal* library)
    : RendererBase<ISlideElementRenderer>(library), text_(library), web_(std::make_unique<WebRenderer>(library)) {}

SlideElementRenderer::~SlideElementRenderer() = default;

std::vector<double> SlideElementRenderer::ScrollSegments(double content, double extent) {
  std::vector<double> out;
  const double most = std::max(512.0, extent);
  double u = 0;
  do {
    const double length = std::max(1.0, std::min(content - u, most));
    out.push_back(length);
    u += length;
  } while (content > u);
  return out;
}

bool SlideElementRenderer::HasWebFill() const {
  const auto& fill = element_.element().fill();
  return fill.has_media() && fill.media().has_web_content();
}

void SlideElementRenderer::SetSlideImage(int32_t width, int32_t height, const uint8_t* pixels, uint64_t count,
                                         uint64_t stride) {
  std::shared_ptr<raster::Image> image;
  if (width > 0 && height > 0 && pixels && stride >= uint64_t(width) * 4 &&
      uint64_t(width) * uint64_t(height) <= uint64_t(raster::kMaxPixels) &&
      count >= stride * uint64_t(height - 1) + uint64_t(width) * 4) {
    raster::PixelBuffer buffer;
    if (buffer.Allocate(width, height)) {
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(buffer.Row(y), pixels + stride * uint64_t(y), size_t(width) * 4);
      image = raster::Image::Make(std::move(buffer));
    }
  }
  std::lock_guard lock(imageLock_);
  slideImage_ = std::move(image);
}

void SlideElementRenderer::RebuildText(const bh::data::Slide_Element& element, bool keysChanged,
                                       const bh::data::SlideElement& settings) {
  (void)keysChanged;
  const auto& text = element.element().text();
  std::shared_ptr<bhtext::TextDocument> document = bhtext::ProtoReader(2).Read(text);
  if (!document) document = std::make_shared<bhtext::TextDocument>();
  if (text.chord_ziv().enabled()) document->TransposeAllChords(settings.base_key(), settings.target_key());
  auto arranged = std::make_shared<bhtext::ArrangedText>();
  arranged->SetDocument(document);
  arranged->SetShowChords(text.chord_ziv().enabled());
  const auto& size = element.element().bounds().size();
  const auto& scroller = element.text_scroller();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (!scroller.should_scroll()) arranged->SetSize(size.width(), size.height());
  else if (scroller.scrolling_direction() == bh::data::Slide_Element_TextScroller::DIRECTION_UP ||
           scroller.scrolling_direction() == bh::data::Slide_Element_TextScroller::DIRECTION_DOWN)
    arranged->SetSize(size.width(), kInf);
  else
    arranged->SetSize(kInf, size.height());
  arranged_ = arranged;
  switch (element.reveal_type()) {
    case bh::data::Slide_Element::TEXT_REVEAL_TYPE_BULLET: buildType_ = TextRenderer::kBullet; break;
    case bh::data::Slide_Element::TEXT_REVEAL_TYPE_UNDERLINE: buildType_ = TextRenderer::kUnderline; break;
    default: buildType_ = TextRenderer::kNone; break;
  }
  text_.SetArrangedText(arranged_, buildType_, scroller.should_scroll());
  std::lock_guard lock(flashLock_);
  if (FlashingMessage(element) && document->HasText() && hasElement_) flashStart_ = lastRenderTime_;
  else flashStart_.reset();
}

void SlideElementRenderer::OnApplySettings(const google::protobuf::Message& message) {
  const auto* settings = dynamic_cast<const bh::data::SlideElement*>(&message);
  if (!settings) return;
  if (settings->build_index() != buildIndex_) {
    std::unique_lock lock(cacheLock_);
    for (auto& [layer, entry] : cache_)
      if (layer < layers_.size() && layer < records_.size() && layers_[layer].build_index() == 0 &&
          (records_[layer].flags & kBody))
        entry.dirty = true;
    buildIndex_ = settings->build_index();
  }
  const bool keysChanged = !Same(settings->base_key(), baseKey_) || !Same(settings->target_key(), targetKey_);
  bool cookiesChanged = settings->cookies_size() != cookies_.size();
  for (int i = 0; !cookiesChanged && i < cookies_.size(); ++i)
    cookiesChanged = !Same(settings->cookies(i), cookies_.Get(i));
  if (cookiesChanged) cookies_ = settings->cookies();

  const bh::data::Slide_Element& element = settings->element();
  if (!arranged_ || !Same(element.element().text(), element_.element().text()) || keysChanged)
    RebuildText(element, keysChanged, *settings);

  if (hasElement_ && Same(element, element_) && !keysChanged) {
    if (cookiesChanged && HasWebFill())
      web_->Load(element_.element().fill().media().web_content(), {cookies_.begin(), cookies_.end()});
    return;
  }
  element_ = element;
  baseKey_ = settings->base_key();
  targetKey_ = settings->target_key();
  hasElement_ = true;
  path_ = ElementPath(element_.element().path(), element_.element().bounds());
  tightBounds_ = path_.computeTightBounds();
  length_ = float(path_.length());
  feather_ = ComputeFeather(element_.element(), path_);
  {
    std::unique_lock lock(cacheLock_);
    for (auto& [layer, entry] : cache_) entry.dirty = true;
  }
  UpdateRenderLayers();
}

// Planning.

void SlideElementRenderer::UpdateRenderLayers() {
  layers_.clear();
  records_.clear();
  const auto& e = element_.element();
  const auto& fill = e.fill();
  bool fillIn2D = true;
  if (fill.enable()) {
    if (fill.has_backgroundeffect()) {
      fillIn2D = false;
    } else if (fill.has_media() && !fill.media().has_web_content()) {
      const MediaImage found = Image::LoadForMedia(fill.media(), instance_);
      fillIn2D = found.image && !found.has_effects;
    }
  }
  bh::data::RenderLayer composite;
  composite.mutable_composite();
  if (e.shadow().enable() && (fill.enable() || e.stroke().enable())) AddRenderLayer(composite, kShadow, 0);
  using Link = bh::data::Slide_Element_DataLink;
  const Link* screen = LinkOf(element_, Link::kOutputScreen);
  const Link* slideImage = LinkOf(element_, Link::kSlideImage);
  if (screen && fill.enable()) {
    bh::data::RenderLayer layer;
    *layer.mutable_output_screen() = screen->output_screen();
    AddRenderLayer(layer, kBody, 0);
  } else if (slideImage && fill.enable()) {
    bh::data::RenderLayer layer;
    *layer.mutable_slide_image() = slideImage->slide_image();
    AddRenderLayer(layer, kBody, 0);
  } else if (fill.enable() || Flashes()) {
    if (fillIn2D) {
      AddRenderLayer(composite, kBody, 0);
      web_->Load(HasWebFill() ? fill.media().web_content() : bh::data::Media_WebContentTypeProperties(),
                 {cookies_.begin(), cookies_.end()});
    } else if (fill.has_media()) {
      bh::data::RenderLayer layer;
      *layer.mutable_media() = fill.media();
      AddRenderLayer(layer, kBody, 0);
    } else if (fill.has_backgroundeffect()) {
      bh::data::RenderLayer layer;
      *layer.mutable_background_effect() = fill.backgroundeffect();
      AddRenderLayer(layer, kBody, 0);
    } else {
      const LogCallbacks* log = instance_->GetLogCallbacks();
      if (log && log->level2) log->level2("%s", WithLogPrefix("Unrecognized fill type").c_str());
      AddRenderLayer(bh::data::RenderLayer(), kBody, 0);
    }
  }
  AddTextLayers(Scrolls());
  if (e.stroke().enable()) AddRenderLayer(composite, kStroke, 0);
  const bool plain = std::all_of(layers_.begin(), layers_.end(), [](const bh::data::RenderLayer& l) {
    return l.has_composite() && l.build_index() == 0;
  });
  if (!Flashes() && !Scrolls() && !e.text().shadow().enable() && plain) {
    layers_.clear();
    records_.clear();
    AddRenderLayer(composite, kCombined, 0);
  }
}

void SlideElementRenderer::AddRenderLayer(bh::data::RenderLayer layer, uint32_t flags, int32_t textIndex,
                                          const raster::Rect& segment) {
  records_.push_back({flags, textIndex, segment, {}});
  raster::Rect b = LayerBounds(records_.size() - 1);
  // Composite layers are drawn turned: their texture holds the turned rectangle. Turned clockwise on
  // screen, as the engine turns every other layer of the element (and every layer a host draws).
  if (layer.has_composite() && !b.isEmpty())
    b = raster::Matrix::RotateAbout(float(element_.element().rotation()), b.centerX(), b.centerY()).mapRect(b);
  if (!b.isEmpty()) {
    // Grown (still about the element's centre) to start on a whole pixel, so that a texture laid
    // at the layer's position shows the drawing unshifted and unfiltered.
    const float dx = b.left - std::floor(b.left), dy = b.top - std::floor(b.top);
    b = {b.left - dx, b.top - dy, b.right + dx, b.bottom + dy};
  }
  records_.back().bounds = b;
  auto* bounds = layer.mutable_bounds();
  bounds->mutable_origin()->set_x(b.left);
  bounds->mutable_origin()->set_y(b.top);
  bounds->mutable_size()->set_width(b.right - b.left);
  bounds->mutable_size()->set_height(b.bottom - b.top);
  if (!layer.has_composite()) {
    layer.set_rotation(element_.element().rotation());
    layer.set_flip_mode((flags & kText) ? bh::data::Graphics_Element::FLIP_MODE_NONE : element_.element().flipmode());
  }
  layers_.push_back(std::move(layer));
}

void SlideElementRenderer::AddTextLayers(bool scrolls) {
  const auto& textLayers = text_.GetLayers();
  const auto& scroller = element_.text_scroller();
  const bool horizontal = scroller.scrolling_direction() == bh::data::Slide_Element_TextScroller::DIRECTION_LEFT ||
                          scroller.scrolling_direction() == bh::data::Slide_Element_TextScroller::DIRECTION_RIGHT;
  const auto& size = element_.element().bounds().size();
  for (size_t i = 0; i < textLayers.size(); ++i) {
    if (!scrolls) {
      AddRenderLayer(textLayers[i], kText, int32_t(i));
      continue;
    }
    const bhtext::Rect content = arranged_ ? arranged_->GetCharacterBounds() : bhtext::Rect{};
    double u = 0;
    for (double length : ScrollSegments(horizontal ? content.right : content.bottom,
                                        horizontal ? size.width() : size.height())) {
      bh::data::RenderLayer tile = textLayers[i];
      const double ceiled = std::clamp(std::ceil(length), -2147483520.0, 2147483520.0);
      tile.mutable_scrolling()->set_segment_size(int32_t(ceiled));
      const raster::Rect segment = horizontal ? raster::Rect{float(u), 0, float(u + length), float(size.height())}
                                              : raster::Rect{0, float(u), float(size.width()), float(u + length)};
      AddRenderLayer(std::move(tile), kText, int32_t(i), segment);
      u += length;
    }
  }
}

raster::Rect SlideElementRenderer::LayerBounds(size_t index) const {
  const auto& e = element_.element();
  const raster::Rect E = ElementRect(e.bounds());
  const uint32_t flags = records_[index].flags;
  raster::Rect C;
  if (Flashes() || (e.fill().enable() && (flags & (kShadow | kBody)))) C = E;
  if (e.stroke().enable() && (flags & (kShadow | kStroke))) {
    // The stroke's reach with mitred corners: half the width times the miter limit.
    const float reach = float(e.stroke().width()) * 0.5f * 5.0f;
    C.join(path_.getBounds().makeOutset(reach, reach));
  }
  auto grow = [&C](const bh::data::Graphics_Shadow& shadow) {
    const float a = float(shadow.angle()) * kPi / 180.0f;
    C.join(C.makeOffset(float(shadow.offset() * std::cos(a)), float(-shadow.offset() * std::sin(a))));
    C = C.makeOutset(float(shadow.radius()), float(shadow.radius()));
  };
  if (e.shadow().enable() && (flags & kShadow) && !C.isEmpty()) grow(e.shadow());
  if (flags & kText) {
    C.join(E);
    if (e.text().shadow().enable() && !Scrolls() && !C.isEmpty()) grow(e.text().shadow());
  }
  if (C.isEmpty()) return {};
  const float dx = std::max(C.right - E.right, E.left - C.left), dy = std::max(C.bottom - E.bottom, E.top - C.top);
  return {E.left - dx, E.top - dy, E.right + dx, E.bottom + dy};
}

// Drawing.

bool SlideElementRenderer::OnInit(int32_t width, int32_t height, uint32_t layer) {
  if (HasWebFill() && layer < records_.size() && (records_[layer].flags & kBody)) web_->Create(width, height);
  ++initialised_;
  // Layers made again after all were released draw their text again.
  if (!text_.GetArrangedText() && arranged_) text_.SetArrangedText(arranged_, buildType_, Scrolls());
  return layer < layers_.size();
}

void SlideElementRenderer::OnRelease(uint32_t layer) {
  if (layer < records_.size() && (records_[layer].flags & kBody) && HasWebFill()) web_->Close();
  {
    std::unique_lock lock(cacheLock_);
    cache_.erase(layer);
  }
  if (--initialised_ == 0) {
    std::lock_guard lock(textLock_);
    text_.Reset();
  }
}

void SlideElementRenderer::OnRender(double time, int32_t, uint32_t layer) {
  if (layer >= layers_.size() || layer >= records_.size()) return;
  TextureWrapper* wrapper = GetCurrentTexture(layer);
  raster::Canvas* canvas = wrapper ? wrapper->GetCanvas() : nullptr;
  if (!canvas) return;
  const LayerInfo& record = records_[layer];
  const raster::Rect bounds = record.bounds;
  const bh::data::RenderLayer& info = layers_[layer];
  if (bounds.isEmpty()) return;
  const bool composite = info.has_composite();
  raster::Matrix rotation, mirror;
  if (!info.has_output_screen()) {
    CentreTransforms(composite ? element_.element().rotation() : 0.0, element_.element().flipmode(), &rotation,
                     &mirror, bounds, false);
  }
  rotation.postTranslate(-bounds.left, -bounds.top);

  std::shared_ptr<raster::Image> picture;
  uint64_t serial = 0;
  bool fresh = false;
  {
    std::unique_lock lock(cacheLock_);
    LayerCache& entry = cache_[layer];
    if (HasWebFill() && (record.flags & kBody)) entry.dirty = true;
    fresh = !entry.picture || entry.dirty;
    picture = entry.picture;
    serial = entry.serial;
  }
  if (fresh) {
    auto surface = raster::Surface::Make(canvas->width(), canvas->height());
    if (!surface) return;
    DrawLayer(*surface, layer, rotation, mirror);
    picture = surface->makeImageSnapshot();
    serial = TextureWrapper::NextSerial();
    freshDraws_.fetch_add(1);
    std::unique_lock lock(cacheLock_);
    LayerCache& entry = cache_[layer];
    entry.picture = picture;
    entry.serial = serial;
    entry.dirty = false;
  }
  // A surface already holding the kept picture (of the frame before last) is left as it is, and its
  // frame keeps the picture's serial: the engine keeps its copy. A flash draws over it every frame.
  const bool flashes = (record.flags & kBody) && FlashingMessage(element_);
  if (flashes || wrapper->ContentSerial() != serial) {
    raster::Paint copy;
    copy.blendMode = raster::BlendMode::Src;
    canvas->drawImage(picture, 0, 0, raster::Sampling::Nearest, &copy);
  }
  wrapper->SetContentSerial(flashes ? 0 : serial);
  if (flashes) DrawMessageFlash(*canvas, time, rotation, mirror);
  std::lock_guard lock(flashLock_);
  lastRenderTime_ = time;
}

void SlideElementRenderer::DrawLayer(raster::Surface& surface, size_t index, const raster::Matrix& rotation,
                                     const raster::Matrix& mirror) {
  const LayerInfo& record = records_[index];
  const auto& e = element_.element();
  raster::Canvas& c = surface.getCanvas();
  c.clear({0, 0, 0, 0});
  c.concat(rotation);
  c.save();
  c.concat(mirror);
  if (record.flags & (kShadow | kBody)) DrawFill(c, record.flags & kShadow);
  if ((record.flags & (kShadow | kStroke)) && e.stroke().enable()) c.drawPath(path_, StrokePaint(e.stroke(), length_));
  ApplyFeather(surface, e.feather(), feather_, c.getTotalMatrix());
  c.restore();
  c.translate(float(e.bounds().origin().x()), float(e.bounds().origin().y()));
  if (record.flags & kText) c.translate(-record.segment.left, -record.segment.top);
  for (size_t j = 0; j < layers_.size(); ++j)
    if (layers_[j].has_cut_out() && layers_[j].build_index() <= buildIndex_) DrawText(c, j);
  if (record.flags & kShadow) ApplyShadow(surface, e.shadow(), record.flags == kShadow);
  if ((record.flags & kText) && !layers_[index].has_cut_out()) {
    if (!record.segment.isEmpty()) c.clipRect(record.segment, false);
    DrawText(c, index);
  }
}

void SlideElementRenderer::DrawPlaceholder(raster::Canvas& canvas) {
  if (!preview_) {
    raster::Paint white;
    white.color = {1, 1, 1, 1};
    canvas.drawPath(path_, white);
    return;
  }
  canvas.drawPath(path_, PlaceholderPaint());
  canvas.drawPath(path_, PlaceholderOutlinePaint());
}

void SlideElementRenderer::DrawFill(raster::Canvas& canvas, bool shadowBit) {
  const auto& e = element_.element();
  const int saved = canvas.save();
  if (e.has_text_line_mask() && e.text_line_mask().enabled())
    canvas.clipPath(LinesOnlyClipPath(element_, arranged_.get()), true);
  const auto& fill = e.fill();
  raster::Paint paint;
  if (LinkOf(element_, bh::data::Slide_Element_DataLink::kOutputScreen)) {
    DrawPlaceholder(canvas);
  } else if (fill.enable() && e.path().closed()) {
    const raster::Rect rect = ElementRect(e.bounds());
    std::shared_ptr<raster::Image> slideImage;
    {
      std::lock_guard lock(imageLock_);
      slideImage = slideImage_;
    }
    if (fill.has_color()) {
      paint.color = ToColor(fill.color());
      canvas.drawPath(path_, paint);
    } else if (fill.has_gradient()) {
      paint.shader = MakeGradientShader(fill.gradient(), e.bounds());
      canvas.drawPath(path_, paint);
    } else if (fill.has_media() && fill.media().has_web_content()) {
      if (preview_) {
        DrawPlaceholder(canvas);
      } else if (auto shader = web_->MakeShader(raster::Matrix::Translate(rect.left, rect.top))) {
        paint.shader = shader;
        canvas.drawPath(path_, paint);
      }
    } else if (fill.has_media() && slideImage && shadowBit) {
      const auto& drawing = fill.media().has_video() ? fill.media().video().drawing()
                                                     : bh::data::Media_DrawingProperties::default_instance();
      const MediaPlacement placement =
          MakeMediaMatrix(rect, float(slideImage->width()), float(slideImage->height()), drawing, 0);
      canvas.clipPath(path_, true);
      canvas.concat(placement.matrix);
      canvas.clipRect(placement.source_rect, false);
      canvas.drawImage(slideImage, 0, 0, raster::Sampling::Mitchell);
    } else if (fill.has_media()) {
      const MediaImage found = Image::LoadForMedia(fill.media(), instance_);
      if (found.image) {
        const auto& drawing = fill.media().has_image() ? fill.media().image().drawing()
                                                       : bh::data::Media_DrawingProperties::default_instance();
        const MediaPlacement placement = found.image->GetMediaMatrix(rect, drawing);
        canvas.clipPath(path_, true);
        canvas.concat(placement.matrix);
        canvas.clipRect(placement.source_rect, false);
        found.image->Draw(canvas);
      } else {
        const auto& drawing = DrawingOf(fill.media());
        float w = rect.width(), h = rect.height();
        if (drawing.natural_size().width() > 0 && drawing.natural_size().height() > 0) {
          w = float(drawing.natural_size().width());
          h = float(drawing.natural_size().height());
        }
        const MediaPlacement placement = MakeMediaMatrix(rect, w, h, drawing, 0);
        canvas.clipRect(placement.matrix.mapRect(placement.source_rect), false);
        DrawPlaceholder(canvas);
      }
    } else {
      DrawPlaceholder(canvas);
    }
  }
  canvas.restoreToCount(saved);
}

void SlideElementRenderer::DrawText(raster::Canvas& canvas, size_t index) {
  TextRenderer::DrawOptions options;
  const bh::data::RenderLayer& layer = layers_[index];
  options.drawShadows = !layer.has_cut_out();
  options.layerIndex = records_[index].textLayerIndex;
  if (!layer.has_composite() && !layer.has_scrolling()) {
    options.flags = 4;
    if (preview_) {
      options.maskPaint = PlaceholderPaint();
      options.underlinePaint = PlaceholderPaint();
      options.strikethroughPaint = PlaceholderPaint();
      options.strokePaint = PlaceholderOutlinePaint();
    }
  }
  std::lock_guard lock(textLock_);
  text_.Draw(canvas, options);
}

void SlideElementRenderer::DrawMessageFlash(raster::Canvas& canvas, double time, const raster::Matrix& rotation,
                                            const raster::Matrix& mirror) {
  const auto* message = FlashingMessage(element_);
  if (!message) return;
  double start = 0;
  {
    std::lock_guard lock(flashLock_);
    if (!flashStart_) return;
    if (*flashStart_ == 0) flashStart_ = time;
    start = *flashStart_;
  }
  const auto alpha = FlashAlpha(time - start);
  if (!alpha) return;
  raster::Paint paint;
  paint.color = ToColor(message->flash_color());
  paint.color.a = *alpha;
  const int saved = canvas.save();
  canvas.concat(rotation);
  canvas.concat(mirror);
  const auto& e = element_.element();
  if (e.has_text_line_mask() && e.text_line_mask().enabled())
    canvas.clipPath(LinesOnlyClipPath(element_, arranged_.get()), true);
  canvas.drawPath(path_, paint);
  canvas.restoreToCount(saved);
}

}  // namespace bh2d::renderer
