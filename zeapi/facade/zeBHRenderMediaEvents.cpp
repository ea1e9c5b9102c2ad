// Media event registrations: each becomes an event record the compositor attaches to the object
// whose pointer it names once that object is on a layer (layer -1: the compositor's own events,
// -2: the cue-inspector object's).
#include <string>

#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"

namespace {

using Type = zeBaseEvent::EventType;

zeBaseEvent Event(Type type, int layer, int slot, const void* object, const void* observer, void* callback,
                  double value = 0.0, double amount = 0.0) {
  zeBaseEvent event;
  event.type = type;
  event.observer = object;
  event.callback = callback;
  event.value.time = value;
  event.interval = amount;
  event.context = observer;
  event.layer = layer;
  event.index = slot;
  return event;
}

template <typename Callback>
void* Erased(Callback callback) {
  return reinterpret_cast<void*>(callback);
}

void Assert(const char* signature, const char* text, int result) {
  zeMessage(kMessageTypeError, std::string("ZE_ASSERT ") + signature + ": " + text + std::to_string(result));
}

}  // namespace

void zeBHRender::AddMediaEvent(const char* signature, const zeBaseEvent& event) {
  if (!compositor_) return;
  const int result = compositor_->AddMediaEvent(event.layer, event.index, event);
  if (result != 0) Assert(signature, "AddMediaEvent failed: ", result);
}

void zeBHRender::RemoveMediaEvent(const char* signature, int layer, int slot, int type, const void* observer) {
  if (!compositor_) return;
  const int result =
      compositor_->RemoveMediaEvent(layer, slot, static_cast<Type>(type), const_cast<void*>(observer));
  if (result != 0 && signature) Assert(signature, "RemoveMediaEvent failed: ", result);
}

void zeBHRender::AddTransportStatusObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                    zeTransportStatusCallback callback) {
  if (layer < -2) return;
  AddMediaEvent(__PRETTY_FUNCTION__, Event(Type::kTransportStatus, layer, slot, object, observer, Erased(callback)));
}

void zeBHRender::RemoveTransportStatusObserverForLayer(int layer, int slot, void const*, void const* observer) {
  if (layer >= -2) RemoveMediaEvent(nullptr, layer, slot, Type::kTransportStatus, observer);
}

void zeBHRender::AddInterestingTimeObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                    double time, zeInterestingTimeCallback callback) {
  AddMediaEvent(__PRETTY_FUNCTION__,
                Event(Type::kInterestingTime, layer, slot, object, observer, Erased(callback), time));
}

void zeBHRender::RemoveInterestingTimeObserverForLayer(int layer, int slot, void const*, void const* observer) {
  RemoveMediaEvent(nullptr, layer, slot, Type::kInterestingTime, observer);
}

void zeBHRender::AddTimeIntervalObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                 double interval, zeTimeIntervalCallback callback) {
  AddMediaEvent(__PRETTY_FUNCTION__,
                Event(Type::kTimeInterval, layer, slot, object, observer, Erased(callback), -1.0, interval));
}

void zeBHRender::RemoveTimeIntervalObserverForLayer(int layer, int slot, void const*, void const* observer) {
  RemoveMediaEvent(nullptr, layer, slot, Type::kTimeInterval, observer);
}

void zeBHRender::AddMediaWillEndObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                 double seconds, zeMediaWillEndCallback callback) {
  if (layer < 0) return;
  AddMediaEvent(__PRETTY_FUNCTION__,
                Event(Type::kMediaWillEnd, layer, slot, object, observer, Erased(callback), -1.0, seconds));
}

void zeBHRender::RemoveMediaWillEndObserverForLayer(int layer, int slot, void const*, void const* observer) {
  if (layer >= 0) RemoveMediaEvent(__PRETTY_FUNCTION__, layer, slot, Type::kMediaWillEnd, observer);
}

void zeBHRender::AddMediaDidEndObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                zeMediaDidEndCallback callback) {
  if (layer < 0) return;
  AddMediaEvent(__PRETTY_FUNCTION__, Event(Type::kMediaDidEnd, layer, slot, object, observer, Erased(callback)));
}

void zeBHRender::RemoveMediaDidEndObserverForLayer(int layer, int slot, void const*, void const* observer) {
  if (layer >= 0) RemoveMediaEvent(__PRETTY_FUNCTION__, layer, slot, Type::kMediaDidEnd, observer);
}

void zeBHRender::AddMediaDidLoopObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                 zeMediaDidLoopCallback callback) {
  if (layer < 0) return;
  AddMediaEvent(__PRETTY_FUNCTION__, Event(Type::kMediaDidLoop, layer, slot, object, observer, Erased(callback)));
}

void zeBHRender::RemoveMediaDidLoopObserverForLayer(int layer, int slot, void const*, void const* observer) {
  if (layer >= 0) RemoveMediaEvent(nullptr, layer, slot, Type::kMediaDidLoop, observer);
}

void zeBHRender::RemoveAllObserversForLayer(int layer, int slot) {
  if (compositor_) compositor_->RemoveAllMediaEvents(layer, slot);
}

// Registrations still waiting for the object go too: an object made later at the same address must
// not inherit them.
void zeBHRender::RemoveAllObserversForObject(void const* object) {
  if (!compositor_) return;
  compositor_->RemovePendingMediaEvents(object);
  compositor_->RemoveAllMediaEventsWithObject(object);
}

void zeBHRender::SetForegroundVideoActive(bool active) { foregroundVideoActive_.store(active); }

// The three audio settings of an object by its handle; an object the engine no longer knows is left
// alone.
void zeBHRender::SetVideoTransitionAudioMultiplier(zeTexObj* handle, double multiplier) {
  LockedObject locked(Device(), handle);
  if (locked) locked->SetVideoTransitionAudioMultiplier(multiplier);
}

void zeBHRender::SetMasterAudioLevel(zeTexObj* handle, double level) {
  LockedObject locked(Device(), handle);
  if (locked) locked->SetMasterAudioLevel(level);
}

// Auto-off counts the sound of an object marked so while another replaces it (its partner).
void zeBHRender::SetIsConsideredForegroundForAudioInput(zeTexObj* handle, bool foreground) {
  LockedObject locked(Device(), handle);
  if (locked) locked->SetIsConsideredForegroundForAudioInput(foreground);
}
