// Layer targets, screens and displays, grouped changes, clears and the per-layer commands.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/player/zeBasePlayer.h"

namespace zefacade {

_targetProps ToTargetProps(const zeTarget& target) {
  _targetProps props;
  props.srcRect = {target.srcRect[0], target.srcRect[1], target.srcRect[2], target.srcRect[3]};
  props.rect = {target.rect[0], target.rect[1], target.rect[2], target.rect[3]};
  props.pivot[0] = target.pivot[0];
  props.pivot[1] = target.pivot[1];
  props.rotation = target.rotation;
  props.scale = target.scale;
  props.flipMode = target.flipMode;
  props.srcSize[0] = target.srcSize[0];
  props.srcSize[1] = target.srcSize[1];
  if (target.buffer && target.bufferWidth > 0 && target.bufferHeight > 0) {
    const size_t pixels = static_cast<size_t>(target.bufferWidth) * static_cast<size_t>(target.bufferHeight);
    props.buffer.resize(pixels);
    std::memcpy(props.buffer.data(), target.buffer, pixels * 4);
    props.bufferWidth = target.bufferWidth;
    props.bufferHeight = target.bufferHeight;
  }
  props.blendMode = target.blendMode;
  props.opacity = target.opacity;
  return props;
}

}  // namespace zefacade

using zefacade::ToTargetProps;

void zeBHRender::SetNumLayers(int count) {
  if (Created()) compositor_->SetNumLayers(count);
}

int zeBHRender::SetScreens(int count, _screenProps* screens) {
  if (static_cast<unsigned>(count) > 63) return -1;
  if (!Created()) return -1;
  compositor_->SetScreens(count, screens, count);
  return 0;
}

// The compositor applies it on its render thread, to the screen whose identifier is the name.
void zeBHRender::SetScreenBackgroundColor(char const* screen, zeCOLOR colour, double start, double duration) {
  if (!screen || !Created()) return;
  compositor_->SetScreenBackgroundColor(screen, colour, start, duration);
}

int zeBHRender::SetDisplays(int count, _displayProps* displays) {
  if (static_cast<unsigned>(count) > 31) return -1;
  if (!Created()) return -1;
  compositor_->SetDisplays(count, displays);
  return 0;
}

int zeBHRender::SetLayerTargets(std::unordered_map<int, std::vector<zeTarget>> const& map, double duration) {
  if (map.empty()) return -1;
  if (!Created()) return -1;
  std::unordered_map<int, std::vector<_targetProps>> converted;
  for (const auto& [layer, targets] : map) {
    std::vector<_targetProps>& list = converted[layer];
    list.reserve(targets.size());
    for (const zeTarget& target : targets) list.push_back(ToTargetProps(target));
  }
  if (grouping_.load()) {
    pendingTargetDuration_ = duration;
    for (auto& [layer, list] : converted) pendingTargets_[layer] = std::move(list);
    return 0;
  }
  for (const auto& [layer, list] : converted) compositor_->SetLayerTargets(layer, list, duration);
  return 0;
}

void zeBHRender::GroupBegin() { grouping_.store(true); }

void zeBHRender::GroupEnd() {
  if (compositor_) {
    for (const auto& [layer, list] : pendingTargets_) compositor_->SetLayerTargets(layer, list, pendingTargetDuration_);
  }
  pendingTargets_.clear();
  const int32_t group = groupNumber_.fetch_add(1);
  if (compositor_) compositor_->SetCurrentGroup(group);
  grouping_.store(false);
}

void zeBHRender::ClearLayer(int layer, int slot, double time, std::optional<zeTransition> const& transition) {
  if (layer == -1) {
    const int layers = compositor_ ? compositor_->GetNumLayers() : 0;
    std::vector<LayerClearInfo> requests;
    for (int i = 0; i < layers; ++i) requests.push_back({i, -1, time, std::nullopt, -1});
    Clear(std::move(requests));
    return;
  }
  if (layer == -2) {
    ClearInspector();
    return;
  }
  if (layer < -2) {
    zeMessage(kMessageTypeError,
              "ZE_ASSERT virtual void zeBHRender::ClearLayer(int, int, double, const std::optional<zeTransition> &): "
              "Unknown layer index: " +
                  std::to_string(layer));
    return;
  }
  Clear(std::vector<LayerClearInfo>{{layer, slot, time, transition, -1}});
}

// The compositor keeps the requests and applies them at the first frame start at which their group
// has been published.
void zeBHRender::Clear(std::vector<LayerClearInfo> requests) {
  if (!compositor_) return;
  const int32_t group = grouping_.load() ? groupNumber_.load() : -1;
  std::vector<ze::LayerClearInfo> handed;
  handed.reserve(requests.size());
  for (LayerClearInfo& request : requests) {
    handed.push_back({request.layer, request.slot, request.time, std::move(request.transition), group});
  }
  clearsHanded_.fetch_add(static_cast<int64_t>(handed.size()));
  compositor_->AddClearObjects(handed);
}

int64_t zeBHRender::ClearsApplied() const {
  return compositor_ ? clearsHanded_.load() - static_cast<int64_t>(compositor_->ClearRequestCount()) : 0;
}

void zeBHRender::QueueLayerCommand(int code, int layer, int slot, double time, LayerCommand apply) {
  if (!compositor_) return;
  const double due = time == 0.0 ? compositor_->GetRenderTime() : time;
  Compositor* compositor = compositor_.get();
  compositor->QueueCommand(due, [this, compositor, code, layer, slot, apply = std::move(apply)] {
    const int first = layer == -1 ? 0 : layer;
    const int last = layer == -1 ? compositor->GetNumLayers() - 1 : layer;
    if (layer < -1 || first >= compositor->GetNumLayers()) return;
    for (int l = first; l <= last; ++l) {
      compositor->VisitLayerObjects(l, slot, apply);
    }
    commandsApplied_.fetch_add(1);
    lastCommandCode_.store(code);
  });
}

namespace {

// Transport reaches only players.
template <typename Action>
zeBHRender::LayerCommand ForPlayers(Action action) {
  return [action](zeTexObj* object) {
    if (auto* player = dynamic_cast<zeBasePlayer*>(object)) action(*player);
  };
}

}  // namespace

void zeBHRender::Play(int layer, int slot, double time) {
  QueueLayerCommand(0, layer, slot, time, ForPlayers([](zeBasePlayer& p) { p.Play(); }));
}
void zeBHRender::Pause(int layer, int slot, double time) {
  QueueLayerCommand(1, layer, slot, time, ForPlayers([](zeBasePlayer& p) { p.Pause(); }));
}
void zeBHRender::TogglePlayback(int layer, int slot, double time) {
  QueueLayerCommand(2, layer, slot, time, ForPlayers([](zeBasePlayer& p) { p.TogglePlayback(); }));
}
void zeBHRender::Rewind(int layer, int slot, double time) { QueueLayerCommand(3, layer, slot, time, [](zeTexObj*) {}); }
void zeBHRender::FastForward(int layer, int slot, double time) {
  QueueLayerCommand(4, layer, slot, time, [](zeTexObj*) {});
}
void zeBHRender::Skip(double seconds, int layer, int slot, double time) {
  QueueLayerCommand(5, layer, slot, time,
                    ForPlayers([seconds](zeBasePlayer& p) { p.Seek(p.GetPlaybackPosition() + seconds, true); }));
}
void zeBHRender::GoToBeginning(double seconds, int layer, int slot, double time) {
  QueueLayerCommand(6, layer, slot, time, ForPlayers([seconds](zeBasePlayer& p) { p.Seek(seconds, true); }));
}
void zeBHRender::GoToEnd(double seconds, int layer, int slot, double time) {
  QueueLayerCommand(7, layer, slot, time,
                    ForPlayers([seconds](zeBasePlayer& p) { p.Seek(p.GetPlaybackDuration() - seconds, true); }));
}
void zeBHRender::StepByCount(int count, int layer, int slot, double time) {
  QueueLayerCommand(8, layer, slot, time, ForPlayers([count](zeBasePlayer& p) { p.StepByCount(count); }));
}
void zeBHRender::SeekToTime(double seconds, int layer, int slot, double time) {
  QueueLayerCommand(9, layer, slot, time, ForPlayers([seconds](zeBasePlayer& p) { p.Seek(seconds, true); }));
}
void zeBHRender::SeekToPercent(double fraction, int layer, int slot, double time) {
  QueueLayerCommand(10, layer, slot, time,
                    ForPlayers([fraction](zeBasePlayer& p) { p.Seek(p.GetPlaybackDuration() * fraction, true); }));
}
void zeBHRender::SetPlayRate(float rate, int layer, int slot, double time) {
  QueueLayerCommand(14, layer, slot, time, ForPlayers([rate](zeBasePlayer& p) { p.SetPlayRate(rate); }));
}
void zeBHRender::SetAudioChannelInfo(_audioChannelInfo const* records, int count, int layer, int slot, double time) {
  auto channels = std::make_shared<std::array<_audioChannelInfo, 64>>();
  if (records && count > 0) std::copy_n(records, std::min(count, 64), channels->begin());
  QueueLayerCommand(18, layer, slot, time, ForPlayers([channels](zeBasePlayer& p) { p.SetChannelInfo(channels->data(), 64); }));
}
void zeBHRender::SetNativeRotation(int degrees, int layer, int slot, double time) {
  QueueLayerCommand(19, layer, slot, time, [degrees](zeTexObj* object) { object->ChangeNativeRotation(degrees); });
}
void zeBHRender::SetAlphaType(zeAlphaType type, int layer, int slot, double time) {
  // The media player reads its alpha mode from the file; it keeps no mode to switch yet.
  (void)type;
  QueueLayerCommand(20, layer, slot, time, [](zeTexObj*) {});
}
void zeBHRender::SetFlipMode(zeFlipMode mode, int layer, int slot, double time) {
  QueueLayerCommand(21, layer, slot, time, [mode](zeTexObj* object) { object->flipMode = mode; });
}
void zeBHRender::SetScaleMode(zeScaleMode, zePositionAlignment, int layer, int slot, double time) {
  QueueLayerCommand(22, layer, slot, time, [](zeTexObj*) {
    zeMessage(kMessageTypeWarning, "Setting scale mode not supported");
  });
}
void zeBHRender::BeginScrub(double seconds, int layer, int slot, double time) {
  QueueLayerCommand(23, layer, slot, time, ForPlayers([seconds](zeBasePlayer& p) { p.BeginScrub(seconds); }));
}
void zeBHRender::EndScrub(double seconds, int layer, int slot, double time) {
  QueueLayerCommand(24, layer, slot, time, ForPlayers([seconds](zeBasePlayer& p) { p.EndScrub(seconds); }));
}
void zeBHRender::SetEffects(std::vector<zeEffect> const& effects, int layer, int slot, double time) {
  const auto found = effectDurations_.find(layer);
  const float duration = found != effectDurations_.end() ? found->second : 1.0f;
  if (!compositor_) return;
  zeTexObjRenderer* compositor = compositor_.get();
  // The lists belong to the layer, the workspace (-1) or the inspector (-2), not to its objects.
  compositor->QueueCommand(time == 0.0 ? compositor->GetRenderTime() : time, [compositor, effects, layer, duration] {
    if (layer == -1) {
      compositor->SetWorkspaceFX(effects, duration);
    } else if (layer == -2) {
      compositor->SetInspectorFX(effects);
    } else if (layer >= 0 && layer < compositor->GetNumLayers()) {
      compositor->SetLayerFX(layer, effects, duration);
    }
  });
  (void)slot;
}
void zeBHRender::UpdateEffect(zeEffect const& effect, int layer, int, double time) {
  if (!compositor_) return;
  zeTexObjRenderer* compositor = compositor_.get();
  compositor->QueueCommand(time == 0.0 ? compositor->GetRenderTime() : time, [compositor, effect, layer] {
    if (layer == -1) {
      compositor->UpdateWorkspaceFX(effect);
    } else if (layer == -2) {
      compositor->UpdateInspectorFX(effect);
    } else if (layer >= 0 && layer < compositor->GetNumLayers()) {
      compositor->UpdateLayerFX(layer, effect);
    }
  });
}
void zeBHRender::SetAudioFade(double fadeIn, double fadeOut, int layer, int slot, double time) {
  QueueLayerCommand(30, layer, slot, time, ForPlayers([fadeIn, fadeOut](zeBasePlayer& p) { p.SetAudioFade(fadeIn, fadeOut); }));
}

void zeBHRender::SetInPoint(double seconds, int layer, int) {
  if (layer != -2 || !compositor_) {
    zeMessage(kMessageTypeError, "SetInPoint - currently only supported for inspector");
    return;
  }
  compositor_->SetInPointMarker(seconds);
}

void zeBHRender::SetOutPoint(double seconds, int layer, int) {
  if (layer != -2 || !compositor_) {
    zeMessage(kMessageTypeError, "SetOutPoint - currently only supported for inspector");
    return;
  }
  compositor_->SetOutPointMarker(seconds);
}

void zeBHRender::SetEffectTransitionDuration(double seconds, int layer) {
  effectDurations_[layer] = static_cast<float>(seconds);
}

void zeBHRender::SetTexObjFX(zeTexObj* object, std::vector<zeEffect> const& effects, float duration) {
  if (!compositor_ || !object || !compositor_->GfxDevice()) return;
  if (!compositor_->GfxDevice()->GetTrackedObject(object)) return;
  compositor_->SetTexObjFX(object, effects, duration);
}
