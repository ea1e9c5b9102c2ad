#include "tavcore/rendering/IdentificationOverlays.h"

#include <cmath>
#include <memory>

#include "bh2d.pb.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/BH2DRendererProxy.h"
#include "tavcore/runtime/LocalizedStrings.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/StringHelpers.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace rendering {
namespace {

constexpr const char* kFadeIdentifier = "EC52A828-AD85-4602-B70C-1DEE7C904DB6";

struct CaptionKind {
  TavLayerIndex kind;
  bh::data::LayerIdentificationOverlay::Layer layer;
  const char* key;
};
constexpr CaptionKind kCaptions[] = {
    {TavLayerIndexLiveVideo, bh::data::LayerIdentificationOverlay::LAYER_VIDEO_INPUT,
     "AUDIENCE_LOOKS_VIDEO_INPUT_label"},
    {TavLayerIndexMedia, bh::data::LayerIdentificationOverlay::LAYER_MEDIA, "AUDIENCE_LOOKS_MEDIA_label"},
    {TavLayerIndexPresentation, bh::data::LayerIdentificationOverlay::LAYER_PRESENTATION,
     "AUDIENCE_LOOKS_SLIDE_label"},
    {TavLayerIndexAnnouncements, bh::data::LayerIdentificationOverlay::LAYER_ANNOUNCEMENTS,
     "AUDIENCE_LOOKS_ANNOUNCEMENTS_label"},
    {TavLayerIndexProps, bh::data::LayerIdentificationOverlay::LAYER_PROPS, "AUDIENCE_LOOKS_PROPS_label"},
    {TavLayerIndexMessages, bh::data::LayerIdentificationOverlay::LAYER_MESSAGES, "AUDIENCE_LOOKS_MESSAGES_label"},
};

const CaptionKind* CaptionOf(TavLayerIndex kind) {
  for (const CaptionKind& caption : kCaptions)
    if (caption.kind == kind) return &caption;
  return nullptr;
}

}  // namespace

std::string FormatCaption(const std::string& text) {
  std::string output;
  const char* position = text.data();
  const char* end = text.data() + text.size();
  bool missing = false;
  for (;;) {
    const tav::FormatSpec spec = tav::ScanFormat(position, end, output);
    if (spec.kind == tav::FormatSpec::kNone) break;
    if (spec.kind == tav::FormatSpec::kInvalid) {
      tav::ReportHandledException("Invalid format string");
      missing = true;
      break;
    }
    missing = true;
  }
  if (missing) tav::ReportHandledException("Insufficient parameters given for format string");
  return output;
}

namespace {

void ShowObject(IBHRender* engine, zeTexObj* object, int32_t slot, int32_t layer,
                const std::optional<zeTransition>& transition) {
  engine->RemoveAllObserversForLayer(layer, slot);
  const _triggerProps props;
  (void)engine->TriggerObject(object, layer, slot, &props, transition, {});
}

}  // namespace

std::optional<zeTransition> LookFade(double duration) {
  if (!(duration > 0.0)) return std::nullopt;
  zeTransition fade;
  fade.renderId = kFadeIdentifier;
  fade.duration = static_cast<float>(duration);
  return fade;
}

bool IdentificationOverlay::Create(const TavScreenInfo& screen, const Outputs& outputs) {
  bh::data::IdentificationOverlay message;
  message.set_screen_name(screen.name);
  outputs(screen, [&](const std::string& name, const TavRect& rect, double frameRate) {
    auto* output = message.add_outputs();
    output->set_name(name);
    output->set_x(static_cast<int32_t>(std::lround(rect.x)));
    output->set_y(static_cast<int32_t>(std::lround(rect.y)));
    output->set_width(static_cast<int32_t>(std::lround(rect.width)));
    output->set_height(static_cast<int32_t>(std::lround(rect.height)));
    output->set_frame_rate(frameRate);
  });
  bh2d::IBH2D* library = GetBH2D();
  if (!library || !engine_) return false;
  object_ = MakeExternallyRenderedObject(*engine_, library->CreateIdentificationOverlay(message), screen.width,
                                         screen.height);
  return object_ != nullptr;
}

void IdentificationOverlay::Show(int32_t slot, int32_t layer) {
  ShowObject(engine_, object_, slot, layer, std::nullopt);
  slot_ = slot;
  layer_ = layer;
}

void IdentificationOverlay::Hide() {
  if (layer_ != -1 || slot_ != -1) engine_->ClearLayer(layer_, slot_, 0, std::nullopt);
}

std::optional<std::string> LayerIdentificationOverlay::Caption(TavLayerIndex kind) {
  const CaptionKind* caption = CaptionOf(kind);
  if (!caption) return std::nullopt;
  return FormatCaption(tav::LocalizedStringsImpl::Instance().GetString(caption->key));
}

bool LayerIdentificationOverlay::Create(TavLayerIndex kind, const TavUUID& screen, int32_t width, int32_t height) {
  const CaptionKind* caption = CaptionOf(kind);
  if (!caption) return false;
  bh::data::LayerIdentificationOverlay message;
  message.set_layer(caption->layer);
  message.set_layer_name(*Caption(kind));
  bh2d::IBH2D* library = GetBH2D();
  if (!library || !engine_) return false;
  object_ = MakeExternallyRenderedObject(*engine_, library->CreateLayerIdentificationOverlay(message), width, height);
  if (!object_) return false;
  kind_ = kind;
  screen_ = screen;
  return true;
}

void LayerIdentificationOverlay::Show(int32_t slot, int32_t layer, double duration) {
  ShowObject(engine_, object_, slot, layer, LookFade(duration));
  slot_ = slot;
  layer_ = layer;
}

void LayerIdentificationOverlay::Hide(double duration) {
  if (layer_ != -1 || slot_ != -1) engine_->ClearLayer(layer_, slot_, 0, LookFade(duration));
}

}  // namespace rendering
