#include "tavcore/render2d/elements/SlidePreviewRenderer.h"

#include <climits>
#include <cmath>
#include <string_view>

#include "action.pb.h"
#include "bh2d.pb.h"
#include "color.pb.h"
#include "graphicsData.pb.h"
#include "platform/clock/Clock.h"
#include "slide.pb.h"
#include "tavcore/render2d/ElementFactories.h"
#include "tavcore/render2d/elements/ElementGeometry.h"
#include "tavcore/render2d/images/Codecs.h"
#include "tavcore/render2d/images/MediaPlacement.h"
#include "tavcore/render2d/raster/Surface.h"

namespace bh2d::renderer {

struct SlidePreviewRenderer::Data {
  bh::data::Slide slide;
  std::optional<bh::data::Slide_Element> element;
  std::optional<bh::data::Action> mediaAction;
  raster::Rect previewRect;
  raster::Color4f background;
  std::shared_ptr<raster::Image> mask;
  std::vector<LayerEntry> layers;
  bool needsRebuild = false;
  bool drawBackground = true;
  std::mutex thumbLock;
  std::map<std::string, MediaEntry> ready;
  std::map<std::string, MediaEntry> pending;
  std::condition_variable arrived;
  std::set<std::pair<std::string, uint64_t>> wanted;
  std::mutex updateLock;
  MediaPreviewCallback callback;
  IBH2DInternal* library = nullptr;
  // What an update prepared outside the base lock, taken over under it.
  struct Prepared {
    bh::data::Slide slide;
    std::optional<bh::data::Slide_Element> element;
    std::optional<bh::data::Action> mediaAction;
    raster::Rect previewRect;
    raster::Color4f background;
    bool drawBackground = true;
  };
  std::optional<Prepared> prepared;
};

class SlidePreviewRenderer::MediaPreview final : public IMediaPreview {
 public:
  MediaPreview(int32_t width, int32_t height, std::string key, std::weak_ptr<Data> data, std::shared_ptr<Batch> batch)
      : width_(width), height_(height), key_(std::move(key)), data_(std::move(data)), batch_(std::move(batch)) {}
  int32_t GetWidthHint() override { return width_; }
  int32_t GetHeightHint() override { return height_; }

  void SetImage(int32_t width, int32_t height, const uint8_t* pixels, uint64_t count, uint64_t stride) override {
    auto data = data_.lock();
    if (!data) return;
    std::shared_ptr<raster::Image> image;
    bool tried = false;
    if (width != 0 && height != 0 && stride != 0) {
      tried = true;
      // Rows the host's buffer does not hold are refused rather than read.
      if (width > 0 && height > 0 && pixels && stride >= 4 * uint64_t(width) &&
          count >= stride * uint64_t(height - 1) + 4 * uint64_t(width) &&
          int64_t(width) * height <= raster::kMaxPixels)
        image = raster::Image::FromUnpremultiplied(pixels, width, height, size_t(stride), false);
    } else if (count != 0 && pixels) {
      tried = true;
      image = DecodeImage(std::string_view(reinterpret_cast<const char*>(pixels), size_t(count)));
    }
    if (tried && !image) ReportError(data->library->GetLogCallbacks(), "Invalid image passed");
    std::lock_guard lock(data->thumbLock);
    if (image) data->pending[key_].image = image;
    --batch_->pending;
    data->arrived.notify_all();
  }

 private:
  int32_t width_;
  int32_t height_;
  std::string key_;
  std::weak_ptr<Data> data_;
  std::shared_ptr<Batch> batch_;
};

namespace {

raster::Rect LayerRect(const bh::data::RenderLayer& layer) {
  const auto& b = layer.bounds();
  const float x = float(b.origin().x()), y = float(b.origin().y());
  return {x, y, x + float(b.size().width()), y + float(b.size().height())};
}

int32_t CeilSize(double v) { return int32_t(std::clamp(std::ceil(v), 0.0, 2147483520.0)); }

}  // namespace

std::unique_ptr<IRenderer> MakeSlidePreviewRenderer(IBH2DInternal* library, const bh::data::SlidePreview& preview) {
  auto renderer = std::make_unique<SlidePreviewRenderer>(library);
  renderer->ApplySettings(preview);
  return renderer;
}

SlidePreviewRenderer::SlidePreviewRenderer(IBH2DInternal* library)
    : RendererBase<IRenderer>(library), data_(std::make_shared<Data>()) {
  data_->library = library;
  data_->callback = library->GetMediaPreviewCallback();
}

SlidePreviewRenderer::~SlidePreviewRenderer() { ReleaseEntries(); }

size_t SlidePreviewRenderer::EntryCount() const { return data_->layers.size(); }

uint64_t SlidePreviewRenderer::DrawingHash(const bh::data::Media& media) {
  const std::string bytes = DrawingOf(media).SerializeAsString();
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

void SlidePreviewRenderer::RequestThumbnail(const std::string& key, const bh::data::Media& media,
                                            const bh::data::MediaPreview& record, float width, float height,
                                            const std::shared_ptr<Batch>& batch) {
  if (!media.has_image() && !media.has_video() && !media.has_live_video()) return;
  const uint64_t hash = DrawingHash(media);
  {
    std::lock_guard lock(data_->thumbLock);
    data_->wanted.insert({key, hash});
    auto ready = data_->ready.find(key);
    auto pending = data_->pending.find(key);
    if ((ready != data_->ready.end() && ready->second.hash == hash) ||
        (pending != data_->pending.end() && pending->second.hash == hash))
      return;
    MediaEntry entry;
    entry.hash = hash;
    entry.drawing = DrawingOf(media);
    entry.drawing.set_flipped_horizontally(false);
    entry.drawing.set_flipped_vertically(false);
    entry.drawing.set_native_rotation(bh::data::Media_DrawingProperties_NativeRotationType(0));
    entry.drawing.set_crop_enable(false);
    data_->pending[key] = std::move(entry);
    // Without a callback nobody answers: the request counts as answered.
    if (data_->callback) ++batch->pending;
  }
  if (!data_->callback) return;
  auto* preview = new MediaPreview(CeilSize(width), CeilSize(height), key, data_, batch);
  data_->callback(record, preview);
}

std::shared_ptr<SlideElementRenderer> SlidePreviewRenderer::MakeElementRenderer(const bh::data::Slide_Element& element) {
  auto renderer = std::make_shared<SlideElementRenderer>(instance_);
  renderer->SetPreviewMode();
  bh::data::SlideElement settings;
  *settings.mutable_element() = element;
  settings.set_build_index(INT32_MAX);
  renderer->ApplySettings(settings);
  return renderer;
}

void SlidePreviewRenderer::OnApplySettings(const google::protobuf::Message&) {
  Data& d = *data_;
  if (!d.prepared) return;
  Data::Prepared p = std::move(*d.prepared);
  d.prepared.reset();
  d.slide = std::move(p.slide);
  d.element = std::move(p.element);
  d.mediaAction = std::move(p.mediaAction);
  d.previewRect = p.previewRect;
  d.background = p.background;
  d.drawBackground = p.drawBackground;
  d.needsRebuild = true;
  needsRender_ = true;
}

// The slow part of an update (element layouts, thumbnail requests and their wait) runs before
// the base lock is taken, so drawing goes on meanwhile; updates never interleave.
void SlidePreviewRenderer::ApplySettings(const google::protobuf::Message& message) {
  const auto* record = dynamic_cast<const bh::data::SlidePreview*>(&message);
  if (!record) return;
  std::lock_guard update(data_->updateLock);
  Data::Prepared p;
  const bh::data::Slide* slide = nullptr;
  for (const auto& action : record->cue().actions()) {
    if (action.type() == bh::data::Action::ACTION_TYPE_MEDIA) p.mediaAction = action;
    if (action.type() == bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE)
      slide = &action.slide().presentation().base_slide();
    if (action.type() == bh::data::Action::ACTION_TYPE_PROP_SLIDE) slide = &action.slide().prop().base_slide();
  }
  if (slide) {
    p.slide = *slide;
    const bool own = p.slide.ByteSizeLong() != 0 && p.slide.has_background_color() && p.slide.draws_background_color();
    p.background = ToColor(own ? p.slide.background_color() : record->background());
    if (record->has_element()) {
      p.element = record->element();
      p.previewRect = ElementRect(record->element().element().bounds());
    } else {
      p.previewRect = {0, 0, float(p.slide.size().width()), float(p.slide.size().height())};
    }
    auto batch = std::make_shared<Batch>();
    if (p.mediaAction) {
      bh::data::MediaPreview source;
      *source.mutable_action() = *p.mediaAction;
      RequestThumbnail(p.mediaAction->uuid().string(), p.mediaAction->media().element(), source,
                       p.previewRect.width(), p.previewRect.height(), batch);
      p.drawBackground = p.mediaAction->media().layer_type() == bh::data::Action::LAYER_TYPE_BACKGROUND;
    }
    for (const auto& element : p.slide.elements()) {
      auto renderer = MakeElementRenderer(element);
      for (const auto& layer : renderer->GetRenderLayers()) {
        if (!layer.has_media()) continue;
        bh::data::MediaPreview source;
        *source.mutable_media() = layer.media();
        RequestThumbnail(layer.media().uuid().string(), layer.media(), source, float(layer.bounds().size().width()),
                         float(layer.bounds().size().height()), batch);
      }
    }
    std::unique_lock lock(data_->thumbLock);
    tavplatform::clock::WaitUntil(lock, data_->arrived, tavplatform::clock::DeadlineAfterMs(kThumbnailWaitMs),
                                  [&] { return batch->pending <= 0; });
  }
  data_->prepared = std::move(p);
  RendererBase<IRenderer>::ApplySettings(message);
}

void SlidePreviewRenderer::ReleaseEntries() {
  for (LayerEntry& entry : data_->layers)
    if (entry.renderer) entry.renderer->ReleaseResources(entry.key);
  data_->layers.clear();
  data_->mask.reset();
}

bool SlidePreviewRenderer::Clone(SlideElementRenderer& renderer, int32_t width, int32_t height, uint32_t key) {
  return renderer.Init(kRenderEngineSoftware, nullptr, nullptr, width, height, key);
}

void SlidePreviewRenderer::UpdateRenderers(raster::Canvas&) {
  Data& d = *data_;
  ReleaseEntries();
  {
    std::lock_guard lock(d.thumbLock);
    for (auto it = d.ready.begin(); it != d.ready.end();)
      it = d.wanted.count({it->first, it->second.hash}) ? std::next(it) : d.ready.erase(it);
    d.wanted.clear();
    for (auto it = d.pending.begin(); it != d.pending.end();) {
      if (!it->second.image) {
        ++it;
        continue;
      }
      d.ready[it->first] = std::move(it->second);
      it = d.pending.erase(it);
    }
  }
  if (d.element) {
    auto surface = raster::Surface::Make(CeilSize(d.previewRect.width()), CeilSize(d.previewRect.height()));
    if (!surface) return;
    raster::Path shape = ShapePath(d.element->element().path(), d.previewRect);
    shape.transform(raster::Matrix::Translate(-d.previewRect.left, -d.previewRect.top));
    raster::Paint white;
    white.color = {1, 1, 1, 1};
    surface->getCanvas().drawPath(shape, white);
    d.mask = surface->makeImageSnapshot();
  }
  for (int e = d.slide.elements_size() - 1; e >= 0; --e) {
    const auto& element = d.slide.elements(e);
    auto renderer = MakeElementRenderer(element);
    const auto layers = renderer->GetRenderLayers();
    for (size_t i = 0; i < layers.size();) {
      const auto& layer = layers[i];
      if (layer.has_scrolling()) {
        i = AddScrollingLayers(element, i, layers, renderer);
        continue;
      }
      LayerEntry entry{uint32_t(i), layer, renderer, layer.has_media() ? layer.media().uuid().string() : "", {}};
      d.layers.push_back(entry);
      if (!Clone(*renderer, CeilSize(layer.bounds().size().width()), CeilSize(layer.bounds().size().height()),
                 uint32_t(i)))
        Report(layer.has_media() ? "SlidePreviewRenderer::AddMediaLayer - Failed on Clone()"
                                 : "SlidePreviewRenderer::UpdateRenderers - Failed on Clone()");
      ++i;
    }
  }
}

std::vector<std::pair<size_t, double>> SlidePreviewRenderer::PlaceTiles(const std::vector<double>& sizes,
                                                                        double extent, bool vertical,
                                                                        int verticalAlignment) {
  double total = 0;
  for (double n : sizes) total += n;
  double s = 0;
  if (vertical && verticalAlignment == bh::data::Graphics_Text::VERTICAL_ALIGNMENT_BOTTOM) s = std::ceil(extent) - total;
  if (vertical && verticalAlignment == bh::data::Graphics_Text::VERTICAL_ALIGNMENT_MIDDLE)
    s = std::ceil(extent) * 0.5 - total * 0.5;
  std::vector<std::pair<size_t, double>> out;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (!(s + sizes[i] < 0 || s > extent)) out.push_back({i, s});
    s += sizes[i];
  }
  return out;
}

size_t SlidePreviewRenderer::AddScrollingLayers(const bh::data::Slide_Element& element, size_t index,
                                                const std::vector<bh::data::RenderLayer>& layers,
                                                const std::shared_ptr<SlideElementRenderer>& renderer) {
  const raster::Rect r = LayerRect(layers[index]);
  const auto direction = element.text_scroller().scrolling_direction();
  const bool vertical = direction == bh::data::Slide_Element_TextScroller::DIRECTION_UP ||
                        direction == bh::data::Slide_Element_TextScroller::DIRECTION_DOWN;
  std::vector<double> sizes;
  size_t end = index;
  while (end < layers.size() && layers[end].has_scrolling()) sizes.push_back(layers[end++].scrolling().segment_size());
  for (const auto& [tile, s] : PlaceTiles(sizes, vertical ? r.height() : r.width(), vertical,
                                          element.element().text().vertical_alignment())) {
    const size_t i = index + tile;
    const double n = sizes[tile];
    bh::data::RenderLayer copy = layers[i];
    auto* b = copy.mutable_bounds();
    if (vertical) {
      b->mutable_origin()->set_y(r.top + s);
      b->mutable_size()->set_height(n);
    } else {
      b->mutable_origin()->set_x(r.left + s);
      b->mutable_size()->set_width(n);
    }
    data_->layers.push_back({uint32_t(i), copy, renderer, "", r});
    if (!Clone(*renderer, CeilSize(b->size().width()), CeilSize(b->size().height()), uint32_t(i)))
      Report("SlidePreviewRenderer::AddScrollingLayers - Failed on Clone()");
  }
  return end;
}

std::shared_ptr<raster::Image> SlidePreviewRenderer::RenderEntry(const LayerEntry& entry, double time, int32_t value) {
  if (!entry.renderer) return nullptr;
  entry.renderer->Render(time, value, false, entry.key);
  auto picture = entry.renderer->GetRasterImage(entry.key);
  if (!entry.layer.has_media() || !picture) return picture;
  MediaEntry thumbnail;
  {
    std::lock_guard lock(data_->thumbLock);
    auto it = data_->ready.find(entry.mediaKey);
    if (it == data_->ready.end()) return nullptr;
    thumbnail = it->second;
  }
  auto surface = raster::Surface::Make(picture->width(), picture->height());
  if (!surface || !thumbnail.image) return nullptr;
  raster::Canvas& c = surface->getCanvas();
  const MediaPlacement placement =
      MakeMediaMatrix(picture->bounds(), float(thumbnail.image->width()), float(thumbnail.image->height()),
                      thumbnail.drawing, 0);
  c.save();
  c.concat(placement.matrix);
  c.clipRect(placement.source_rect, false);
  c.drawImage(thumbnail.image, 0, 0, raster::Sampling::Mitchell);
  c.restore();
  raster::Paint keep;
  keep.blendMode = raster::BlendMode::DstIn;
  c.drawImage(picture, 0, 0, raster::Sampling::Nearest, &keep);
  return surface->makeImageSnapshot();
}

void SlidePreviewRenderer::OnRender(double time, int32_t value, uint32_t) {
  TextureWrapper* wrapper = GetCurrentTexture(0);
  raster::Canvas* canvas = wrapper ? wrapper->GetCanvas() : nullptr;
  if (!canvas) return;
  Data& d = *data_;
  canvas->clear({0, 0, 0, 0});
  if (d.needsRebuild) {
    UpdateRenderers(*canvas);
    d.needsRebuild = false;
  }
  const raster::Rect frame{0, 0, d.previewRect.width(), d.previewRect.height()};
  if (d.mediaAction) {
    std::optional<MediaEntry> thumbnail;
    {
      std::lock_guard lock(d.thumbLock);
      auto it = d.ready.find(d.mediaAction->uuid().string());
      if (it != d.ready.end()) thumbnail = it->second;
    }
    if (thumbnail && thumbnail->image) {
      const MediaPlacement placement = MakeMediaMatrix(frame, float(thumbnail->image->width()),
                                                       float(thumbnail->image->height()), thumbnail->drawing, 0);
      canvas->save();
      canvas->concat(placement.matrix);
      canvas->clipRect(placement.source_rect, false);
      canvas->drawImage(thumbnail->image, 0, 0, raster::Sampling::Mitchell);
      canvas->restore();
    }
  }
  if (d.drawBackground) {
    raster::Paint background;
    background.color = d.background;
    background.antiAlias = false;
    canvas->drawRect(frame, background);
  }
  const double sw = d.slide.size().width(), sh = d.slide.size().height();
  const double W = GetWidth(0), H = GetHeight(0);
  const float s = float(std::min(H / sh, W / sw));
  raster::Matrix fit = raster::Matrix::Translate(float(-sw / 2), float(-sh / 2));
  fit.postConcat(raster::Matrix::Scale(s, s));
  fit.postTranslate(float(W / 2), float(H / 2));
  for (const LayerEntry& entry : d.layers) {
    const raster::Rect target = fit.mapRect(LayerRect(entry.layer));
    auto picture = RenderEntry(entry, time, value);
    if (!picture) {
      raster::Paint black;
      black.color = {0, 0, 0, 1};
      canvas->drawRect(target, black);
      continue;
    }
    const raster::Rect q = entry.clip ? fit.mapRect(*entry.clip) : target;
    raster::Matrix rotation, mirror;
    // Turned as the engine turns the layer on the output: clockwise.
    LayerTransforms(entry.layer, &rotation, &mirror, q, false);
    canvas->save();
    canvas->concat(rotation);
    canvas->concat(mirror);
    if (entry.clip) canvas->clipRect(q, false);
    canvas->drawImageRect(picture, picture->bounds(), target, raster::Sampling::Mitchell);
    canvas->restore();
  }
  if (d.mask) {
    raster::Paint keep;
    keep.blendMode = raster::BlendMode::DstIn;
    canvas->drawImage(d.mask, 0, 0, raster::Sampling::Nearest, &keep);
  }
}

void SlidePreviewRenderer::OnRelease(uint32_t) {
  ReleaseEntries();
  std::lock_guard lock(data_->thumbLock);
  data_->ready.clear();
}

}  // namespace bh2d::renderer
