// Objects shown outside the layers: the cue inspector, the input preview, and the players the
// inspector makes from preroll records; and their clears.
#include <mutex>

#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/player/zeBasePlayer.h"

namespace {

// The legacy transition 0 at a sixth of a second: what the inspector fades with.
zeTransition InspectorTransition() {
  zeTransition transition;
  transition.renderId = zeTexObj::kFadeTransition;
  transition.duration = 0.16f;
  return transition;
}

bool CountsAsPlayer(const zeTexObj* object) { return object->objectKind == 1 || object->objectKind == 3; }

// Where the library lacks the inspector's transition, the compositor's fallback fades instead, at
// the inspector's duration.
zeBHFX* InspectorTX(zeBHRender& facade, zeTexObjRenderer& compositor, const zeTransition& transition) {
  if (zeBHFX* fx = facade.MakeTX(transition)) return fx;
  zeBHFX* fx = compositor.CreateTX(&transition, true);
  if (fx) fx->SetTransitionDuration(transition.duration);
  return fx;
}

}  // namespace

zeTexObj* zeBHRender::PrepareInspectorObject(zeTexObj* handle, const _triggerProps* props) {
  if (!IsReady() || !props) return nullptr;
  zeTexObj* object = Resolve(handle);
  // Target previews (and anything after them) are never shown here.
  if (!object || object->objectKind > 4) return nullptr;
  object->triggerProps = *props;
  const _triggerProps& record = object->triggerProps;
  object->SetChannelInfo(record.channels, 64);
  const zeTransition transition = InspectorTransition();
  delete object->m_TransIn;
  object->m_TransIn = InspectorTX(*this, *compositor_, transition);
  delete object->m_TransOut;
  object->m_TransOut = InspectorTX(*this, *compositor_, transition);
  object->flipMode = record.flipMode;
  object->scaleMode = record.scaleMode;
  object->SetPositionMode(record.positionAlignment);
  return object;
}

void zeBHRender::TriggerCIObject(zeTexObj* handle, _triggerProps const* props) {
  zeTexObj* object = PrepareInspectorObject(handle, props);
  if (!object) return;
  const _triggerProps& record = object->triggerProps;
  if (object->objectKind == 1) object->Create(record.x, record.y, record.width, record.height, 0.0f, 0);
  const bool player = CountsAsPlayer(object);
  compositor_->AddSpecialObject(object, kSpecialCueInspector, record.width, record.height);
  // Shown with its first frames rather than a blank; a player that never gets them is shown anyway.
  if (player) {
    if (auto* media = dynamic_cast<zeBasePlayer*>(object)) media->WaitUntilReady();
  }
}

void* zeBHRender::TriggerLiveVideoInputPreview(zeTexObj* handle, _prerollLiveVideoProps const*, _triggerProps const* props) {
  zeTexObj* object = PrepareInspectorObject(handle, props);
  if (!object) return nullptr;
  // The preview shows the input; its sound stays with the input's own routing.
  object->SetAttached(false);
  compositor_->AddSpecialObject(object, kSpecialVideoInputPreview, object->triggerProps.width,
                                object->triggerProps.height);
  return object;
}

zeTexObj* zeBHRender::ShowInInspector(zeTexObj* player, const _triggerProps* props, std::optional<InOut> markers) {
  if (!player) return nullptr;
  TriggerCIObject(player, props);
  // Showing the object reset the markers.
  if (markers) {
    compositor_->SetInPointMarker(markers->first);
    compositor_->SetOutPointMarker(markers->second);
  }
  return player;
}

zeTexObj* zeBHRender::TriggerInspectorImage(_prerollImageProps const* preroll, _triggerProps const* props) {
  return IsReady() ? ShowInInspector(AllocImagePlayer(preroll), props, std::nullopt) : nullptr;
}

zeTexObj* zeBHRender::TriggerInspectorVideo(_prerollVideoProps const* preroll, _triggerProps const* props) {
  if (!IsReady() || !preroll) return nullptr;
  return ShowInInspector(AllocVideoPlayer(preroll, nullptr), props, InOut{preroll->inPoint, preroll->outPoint});
}

zeTexObj* zeBHRender::TriggerInspectorAudio(_prerollAudioProps const* preroll, _triggerProps const* props) {
  if (!IsReady() || !preroll) return nullptr;
  return ShowInInspector(AllocAudioPlayer(preroll), props, InOut{preroll->inPoint, preroll->outPoint});
}

zeTexObj* zeBHRender::TriggerInspectorLiveVideo(_prerollLiveVideoProps const* preroll, _triggerProps const* props) {
  return IsReady() ? ShowInInspector(AllocLiveVideoPlayer(preroll), props, std::nullopt) : nullptr;
}

void zeBHRender::ClearInspector() {
  if (!compositor_) return;
  DropMediaFile(true);
  compositor_->RemoveSpecialObject(kSpecialCueInspector, false);
}

void zeBHRender::ClearVideoInputPreview() {
  if (compositor_) compositor_->RemoveSpecialObject(kSpecialVideoInputPreview, false);
}
