// The inspector: one media item of an action shown in the engine's inspector layer before it goes
// live, and cleared from there again.
#include "action.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/LayerKinds.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/Log.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeFacadeTypes.h"
#include "zeapi/public/zePlayerRecords.h"
#include "zeapi/public/zeRenderRecords.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace rendering {

namespace {
constexpr TavResult kNotShown = -1000000000;
constexpr TavResult kNotMedia = -1;
constexpr TavResult kUnresolved = -7;
}  // namespace

TavResult RenderEngineController::InspectAction(const bh::data::Action& action, const ClientContextRecord&) {
  if (action.type() != bh::data::Action::ACTION_TYPE_MEDIA || !action.has_media() || !action.media().has_element())
    return kNotMedia;
  IBHRender* engine = engine_;
  if (!engine) return tav::kNoEngine;
  const bh::data::Media& media = action.media().element();
  using Kind = bh::data::Media::TypePropertiesCase;
  const Kind kind = media.TypeProperties_case();
  std::string path;
  if (kind == Kind::kAudio || kind == Kind::kImage || kind == Kind::kVideo) {
    if (!tav::url::CoreUrlResolver().Resolve(media.url(), &path)) return kUnresolved;
  }
  zeTexObj* player = nullptr;
  std::vector<zeEffect> effects;
  bool transport = false;
  switch (kind) {
    case Kind::kAudio: {
      _prerollAudioProps preroll;
      preroll.path = path;
      preroll.inPoint = media.audio().transport().in_point();
      preroll.outPoint = media.audio().transport().out_point();
      preroll.inspector = true;
      preroll.audioMode = 2;
      player = engine->AllocAudioPlayer(&preroll);
      transport = true;
      break;
    }
    case Kind::kImage:
    case Kind::kVideo: {
      _prerollVideoProps preroll;
      preroll.path = path;
      preroll.inspector = true;
      if (kind == Kind::kVideo) {
        preroll.inPoint = media.video().transport().in_point();
        preroll.outPoint = media.video().transport().out_point();
        effects = EffectsFromProto(media.video().drawing().effects());
      } else {
        effects = EffectsFromProto(media.image().drawing().effects());
      }
      player = engine->AllocVideoPlayer(&preroll, nullptr);
      transport = kind == Kind::kVideo;
      break;
    }
    case Kind::kLiveVideo: {
      _prerollLiveVideoProps preroll;
      preroll.withAudio = true;
      preroll.useInspectorAudio = true;
      preroll.drivesAutoOn = false;
      effects = EffectsFromProto(media.live_video().drawing().effects());
      player = engine->AllocLiveVideoPlayer(&preroll);
      break;
    }
    case Kind::kWebContent:
      tav::ReportHandledException("web content inspector not implemented!");
      return kNotShown;
    case Kind::TYPEPROPERTIES_NOT_SET:
      tav::ReportHandledException("cannot inspect unknown media type!");
      return kNotShown;
    default:
      return kNotShown;
  }
  if (!player) return kNotShown;
  engine->SetMasterAudioLevel(player, 1.0);
  const _triggerProps trigger;
  engine->TriggerCIObject(player, &trigger);
  engine->SetEffects(effects, kLayerIndexInspector, 0, 0.0);
  // Only what plays has a transport to report; a still stops whatever the inspector reported before.
  if (transport) {
    engine->AddTransportStatusObserverForLayer(kLayerIndexInspector, 0, this, this, &OnInspectorTransportStatus);
  } else {
    engine->RemoveTransportStatusObserverForLayer(kLayerIndexInspector, 0, this, this);
    ReportInspectorTransport(nullptr);
  }
  inspected_ = player;
  return 0;
}

TavResult RenderEngineController::ClearInspector() {
  IBHRender* engine = engine_;
  if (!engine) return tav::kNoEngine;
  engine->RemoveTransportStatusObserverForLayer(kLayerIndexInspector, 0, this, this);
  engine->ClearLayer(kLayerIndexInspector, -1, 0.0, std::nullopt);
  inspected_ = nullptr;
  ReportInspectorTransport(nullptr);
  return 0;
}

void RenderEngineController::OnInspectorTransportStatus(const void* self, const void*, int, int,
                                                        _transportStatus* status) {
  static_cast<RenderEngineController*>(const_cast<void*>(self))->ReportInspectorTransport(status);
}

void RenderEngineController::ReportInspectorTransport(const _transportStatus* status) {
  if (inspectorTransport_) inspectorTransport_(status);
}

}  // namespace rendering
