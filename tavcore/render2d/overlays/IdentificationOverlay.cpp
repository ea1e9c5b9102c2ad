#include "tavcore/render2d/overlays/IdentificationOverlay.h"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "tavcore/render2d/RendererFactories.h"
#include "tavcore/render2d/patterns/Definitions.h"
#include "tavcore/render2d/patterns/TestPatternBase.h"
#include "tavcore/render2d/raster/Filters.h"
#include "tavcore/render2d/raster/Surface.h"

namespace bh2d::renderer {
namespace {

using test_pattern::FromArgb;

// Frames of the outputs, in turn.
constexpr uint32_t kFrameColors[] = {0xFF00FFFF, 0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00};

raster::Canvas* CanvasOf(TextureWrapper* wrapper) { return wrapper ? wrapper->GetCanvas() : nullptr; }

float ClampedEdge(int64_t value) {
  return static_cast<float>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

raster::Color4f Mix(uint32_t first, uint32_t last, float t) {
  const raster::Color4f a = FromArgb(first), b = FromArgb(last);
  return {(1 - t) * a.r + t * b.r, (1 - t) * a.g + t * b.g, (1 - t) * a.b + t * b.b, (1 - t) * a.a + t * b.a};
}

}  // namespace

std::string IdentificationOverlay::SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::vector<LabelText::Piece> IdentificationOverlay::LabelPieces(const std::string& screenName, int32_t width,
                                                                 int32_t height, bool withScreenName,
                                                                 const bh::data::IdentificationOverlay_Output* output) {
  const float h = static_cast<float>(output ? output->height() : height);
  std::vector<LabelText::Piece> pieces;
  if (withScreenName) {
    pieces.push_back({screenName + "\n", h / 8, true});
    if (!(output && output->width() == width && output->height() == height))
      pieces.push_back({SizeText(width, height) + "\n", h / 18, false});
  }
  if (output) {
    pieces.push_back({output->name() + "\n", h / 12, true});
    pieces.push_back({SizeText(output->width(), output->height()) + "\n" +
                          test_pattern::FormatFrameRate(output->frame_rate()),
                      h / 18, false});
  }
  return pieces;
}

std::unique_ptr<LabelText> IdentificationOverlay::BuildLabel(int32_t width, int32_t height, bool withScreenName,
                                                             const bh::data::IdentificationOverlay_Output* output) {
  auto label = std::make_unique<LabelText>(LabelPieces(screenName_, width, height, withScreenName, output), true);
  label->Layout(static_cast<float>(output ? output->width() : width));
  return label;
}

void IdentificationOverlay::Arrange(int32_t width, int32_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  auto screen = BuildLabel(width, height, true, nullptr);
  const raster::Rect screenBox{w / 2 - screen->LongestLine() / 2, h / 4 - screen->Height() / 2,
                               w / 2 + screen->LongestLine() / 2, h / 4 + screen->Height() / 2};
  bool screenDropped = false;
  for (const auto& output : outputs_) {
    const raster::Rect frame{ClampedEdge(output.x()), ClampedEdge(output.y()),
                             ClampedEdge(int64_t{output.x()} + output.width()),
                             ClampedEdge(int64_t{output.y()} + output.height())};
    auto label = BuildLabel(width, height, false, &output);
    const double cx = (static_cast<double>(frame.left) + frame.right) / 2;
    const double cy = frame.top + (frame.bottom - frame.top) / 4.0;
    const double left = cx - label->LongestLine() / 2.0, right = cx + label->LongestLine() / 2.0;
    const double top = cy - label->Height() / 2.0, bottom = cy + label->Height() / 2.0;
    if (std::max<double>(left, screenBox.left) < std::min<double>(right, screenBox.right) &&
        std::max<double>(top, screenBox.top) < std::min<double>(bottom, screenBox.bottom)) {
      label = BuildLabel(width, height, true, &output);
      screenDropped = true;
    }
    labels_.push_back({std::move(label), true, frame});
  }
  if (!screenDropped) labels_.push_back({std::move(screen), false, raster::Rect::MakeWH(w, h)});
}

void IdentificationOverlay::OnRender(double, int32_t, uint32_t) {
  TextureWrapper* wrapper = GetCurrentTexture(0);
  raster::Canvas* canvas = CanvasOf(wrapper);
  if (!canvas) return;
  canvas->clear({0, 0, 0, 0});
  if (labels_.empty()) Arrange(wrapper->GetWidth(), wrapper->GetHeight());
  size_t colorIndex = 0;
  for (const Label& label : labels_) {
    if (label.framed) {
      raster::Paint paint;
      paint.style = raster::PaintStyle::Stroke;
      paint.strokeWidth = 4;
      paint.color = FromArgb(kFrameColors[colorIndex]);
      canvas->drawRect({label.frame.left + 2, label.frame.top + 2, label.frame.right - 2, label.frame.bottom - 2},
                       paint);
      colorIndex = (colorIndex + 1) % 4;
    }
    if (label.text)
      label.text->Paint(*canvas, label.frame.left,
                        label.frame.top + label.frame.height() / 4 - label.text->Height() / 2);
  }
}

void IdentificationOverlay::OnApplySettings(const google::protobuf::Message& message) {
  const auto* record = dynamic_cast<const bh::data::IdentificationOverlay*>(&message);
  if (!record) return;
  if (record->screen_name() != screenName_) {
    screenName_ = record->screen_name();
    labels_.clear();
    needsRender_ = true;
  }
  bool same = record->outputs_size() == outputs_.size();
  for (int i = 0; same && i < outputs_.size(); ++i)
    same = google::protobuf::util::MessageDifferencer::Equals(record->outputs(i), outputs_.Get(i));
  if (!same) {
    outputs_.Clear();
    outputs_.MergeFrom(record->outputs());
    labels_.clear();
  }
}

std::string LayerIdentificationOverlay::ShownName() const {
  static const char* const kNames[] = {"Video Input", "Media", "Slide", "Announcements", "Props", "Messages"};
  return layerName_.empty() ? kNames[((layer_ % 6) + 6) % 6] : layerName_;
}

void LayerIdentificationOverlay::OnApplySettings(const google::protobuf::Message& message) {
  const auto* record = dynamic_cast<const bh::data::LayerIdentificationOverlay*>(&message);
  if (!record) return;
  if (record->layer() != layer_) {
    layer_ = record->layer();
    needsRender_ = true;
  }
  if (record->layer_name() != layerName_) {
    layerName_ = record->layer_name();
    needsRender_ = true;
  }
  label_ = std::make_unique<LabelText>(std::vector<LabelText::Piece>{{ShownName(), 48, true}}, false);
  if (const float width = GetWidth(0); width > 0) label_->Layout(width);
}

bool LayerIdentificationOverlay::OnInit(int32_t width, int32_t, uint32_t) {
  if (label_) label_->Layout(static_cast<float>(width));
  return true;
}

void LayerIdentificationOverlay::OnRender(double, int32_t, uint32_t) {
  raster::Canvas* canvas = CanvasOf(GetCurrentTexture(0));
  if (!canvas) return;
  canvas->clear({0, 0, 0, 0});
  const float w = GetWidth(0), h = GetHeight(0);
  const float t = static_cast<float>(layer_) / 5;
  const float cx = w / 2, cy = 0.75f * h + t * (0.25f * h - 0.75f * h);
  raster::Path diamond;
  diamond.moveTo(-w / 6, 0).lineTo(0, -h / 6).lineTo(w / 6, 0).lineTo(0, h / 6).close();
  // The blurred shadow, made again only when the diamond moves or changes size.
  const raster::Matrix shadowPlace = raster::Matrix::Translate(cx + 3, cy + 3);
  const float margin = std::ceil(3 * 3.4f) + 4;
  const raster::IRect area = raster::RoundOut(shadowPlace.mapRect(diamond.getBounds()).makeOutset(margin, margin));
  if (!shadow_.image || !(shadow_.area == area)) {
    if (auto surface = raster::Surface::Make(area.width(), area.height())) {
      raster::Paint paint;
      paint.style = raster::PaintStyle::StrokeAndFill;
      paint.strokeWidth = 4;
      paint.color = {0, 0, 0, 1};
      raster::Matrix local = shadowPlace;
      local.postTranslate(static_cast<float>(-area.left), static_cast<float>(-area.top));
      surface->getCanvas().setMatrix(local);
      surface->getCanvas().drawPath(diamond, paint);
      shadow_.image = raster::GaussianBlur(*surface->makeImageSnapshot(), 3.4f, 3.4f);
      shadow_.area = area;
    }
  }
  const int saved = canvas->save();
  if (shadow_.image) {
    raster::Paint alpha;
    alpha.color = {0, 0, 0, 127.0f / 255};
    canvas->drawImage(shadow_.image, static_cast<float>(area.left), static_cast<float>(area.top),
                      raster::Sampling::Nearest, &alpha);
  }
  canvas->translate(cx, cy);
  raster::Paint body;
  body.color = Mix(0xDC9E4735, 0xDC9D7F1C, t);
  canvas->drawPath(diamond, body);
  body.style = raster::PaintStyle::Stroke;
  body.strokeWidth = 4;
  body.color = Mix(0xDCCC5C46, 0xDCCCA520, t);
  canvas->drawPath(diamond, body);
  canvas->restoreToCount(saved);
  if (label_) label_->Paint(*canvas, cx + w / 6 + 20, cy - label_->Height() / 2);
}

std::unique_ptr<IRenderer> MakeIdentificationOverlay(IBH2DInternal* instance,
                                                     const bh::data::IdentificationOverlay& settings) {
  auto overlay = std::make_unique<IdentificationOverlay>(instance);
  overlay->ApplySettings(settings);
  return overlay;
}

std::unique_ptr<IRenderer> MakeLayerIdentificationOverlay(IBH2DInternal* instance,
                                                          const bh::data::LayerIdentificationOverlay& settings) {
  auto overlay = std::make_unique<LayerIdentificationOverlay>(instance);
  overlay->ApplySettings(settings);
  return overlay;
}

}  // namespace bh2d::renderer
