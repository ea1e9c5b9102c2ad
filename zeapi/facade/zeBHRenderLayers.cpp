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

void zeBHRender::GroupEnd() { GroupEndAt(0.0); }

void zeBHRender::GroupEndAt(double renderTime) {
  if (compositor_) {
    for (const auto& [layer, list] : pendingTargets_) compositor_->SetLayerTargets(layer, list, pendingTargetDuration_);
  }
  pendingTargets_.clear();
  const int32_t group = groupNumber_.fetch_add(1);
  if (compositor_) compositor_->SetCurrentGroup(group, renderTime);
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

namespace zefacade {

// The transport codes on a media or audio player; the compositor has checked the payload's kind.
bool RunPlayerCommand(zeTexObj* object, const zeTexObjRenderer::ControlCommand::Entry& command) {
  auto* player = dynamic_cast<zeBasePlayer*>(object);
  if (!player) return false;
  const auto number = [&] { return std::get<double>(command.payload); };
  switch (command.code) {
    case 0: player->Play(); break;
    case 1: player->Pause(); break;
    case 2: player->TogglePlayback(); break;
    // Positions and durations count from the in point, as the transport statuses do: each of these
    // goes through SeekToTime, which adds the in point and keeps the target within the playback.
    case 5: player->SeekToTime(player->GetPlaybackPosition() + number()); break;
    case 6: case 9: player->SeekToTime(number()); break;
    case 7: player->SeekToTime(player->GetPlaybackDuration() - number()); break;
    case 8: player->StepByCount(std::get<int32_t>(command.payload)); break;
    case 10: player->SeekToTime(player->GetPlaybackDuration() * number()); break;
    case 14: player->SetPlayRate(std::get<float>(command.payload)); break;
    case 23: player->BeginScrub(number()); break;
    case 24: player->EndScrub(number()); break;
    case 30: {
      const auto& fade = std::get<zeTexObjRenderer::ControlCommand::AudioFade>(command.payload);
      player->SetAudioFade(fade.fadeIn, fade.fadeOut);
      break;
    }
    // Rewind and fast forward do nothing; the media player reads its alpha mode from the file.
    default: break;
  }
  return true;
}

}  // namespace zefacade

namespace {

using ControlCommand = zeTexObjRenderer::ControlCommand;
using Payload = ControlCommand::Payload;
using ChannelInfos = ControlCommand::ChannelInfos;
constexpr std::in_place_index_t<4> kNoPayload{};

// One command record, copied once into the compositor's queue.
void Queue(zeTexObjRenderer* compositor, int code, Payload payload, int layer, int slot, double time) {
  if (!compositor) return;
  ControlCommand::Entry command;
  command.code = code;
  command.payload = std::move(payload);
  command.layer = layer;
  command.slot = slot;
  command.time = time;
  compositor->AddCommand(command);
}

}  // namespace

void zeBHRender::Play(int layer, int slot, double time) { Queue(compositor_.get(), 0, Payload{kNoPayload}, layer, slot, time); }
void zeBHRender::Pause(int layer, int slot, double time) { Queue(compositor_.get(), 1, Payload{kNoPayload}, layer, slot, time); }
void zeBHRender::TogglePlayback(int layer, int slot, double time) {
  Queue(compositor_.get(), 2, Payload{kNoPayload}, layer, slot, time);
}
void zeBHRender::Rewind(int layer, int slot, double time) { Queue(compositor_.get(), 3, Payload{kNoPayload}, layer, slot, time); }
void zeBHRender::FastForward(int layer, int slot, double time) {
  Queue(compositor_.get(), 4, Payload{kNoPayload}, layer, slot, time);
}
void zeBHRender::Skip(double seconds, int layer, int slot, double time) { Queue(compositor_.get(), 5, seconds, layer, slot, time); }
void zeBHRender::GoToBeginning(double seconds, int layer, int slot, double time) {
  Queue(compositor_.get(), 6, seconds, layer, slot, time);
}
void zeBHRender::GoToEnd(double seconds, int layer, int slot, double time) {
  Queue(compositor_.get(), 7, seconds, layer, slot, time);
}
void zeBHRender::StepByCount(int count, int layer, int slot, double time) {
  Queue(compositor_.get(), 8, int32_t{count}, layer, slot, time);
}
void zeBHRender::SeekToTime(double seconds, int layer, int slot, double time) {
  Queue(compositor_.get(), 9, seconds, layer, slot, time);
}
void zeBHRender::SeekToPercent(double fraction, int layer, int slot, double time) {
  Queue(compositor_.get(), 10, fraction, layer, slot, time);
}
void zeBHRender::SetPlayRate(float rate, int layer, int slot, double time) {
  Queue(compositor_.get(), 14, rate, layer, slot, time);
}
void zeBHRender::SetMuted(bool muted, int layer, int slot, double time) {
  Queue(compositor_.get(), 15, muted, layer, slot, time);
}
void zeBHRender::SetHidden(bool hidden, int layer, int slot, double time) {
  Queue(compositor_.get(), 17, hidden, layer, slot, time);
}
void zeBHRender::SetAudioChannelInfo(_audioChannelInfo const* records, int count, int layer, int slot, double time) {
  Payload payload{std::in_place_type<ChannelInfos>};
  if (records && count > 0) std::copy_n(records, std::min(count, 64), std::get<ChannelInfos>(payload).begin());
  Queue(compositor_.get(), 18, std::move(payload), layer, slot, time);
}
void zeBHRender::SetNativeRotation(int degrees, int layer, int slot, double time) {
  Queue(compositor_.get(), 19, int32_t{degrees}, layer, slot, time);
}
void zeBHRender::SetAlphaType(zeAlphaType type, int layer, int slot, double time) {
  Queue(compositor_.get(), 20, ControlCommand::AlphaType{static_cast<int32_t>(type)}, layer, slot, time);
}
void zeBHRender::SetFlipMode(zeFlipMode mode, int layer, int slot, double time) {
  Queue(compositor_.get(), 21, ControlCommand::FlipMode{static_cast<int32_t>(mode)}, layer, slot, time);
}
void zeBHRender::SetScaleMode(zeScaleMode mode, zePositionAlignment anchor, int layer, int slot, double time) {
  Queue(compositor_.get(), 22, ControlCommand::ScaleAndAnchor{mode, static_cast<int32_t>(anchor)}, layer, slot, time);
}
void zeBHRender::BeginScrub(double seconds, int layer, int slot, double time) {
  Queue(compositor_.get(), 23, seconds, layer, slot, time);
}
void zeBHRender::EndScrub(double seconds, int layer, int slot, double time) {
  Queue(compositor_.get(), 24, seconds, layer, slot, time);
}
// The layer-level commands have no slot of their own.
void zeBHRender::SetBlendMode(zeBlendMode mode, int layer, double time) {
  Queue(compositor_.get(), 25, ControlCommand::BlendMode{mode}, layer, 0, time);
}
void zeBHRender::SetOpacity(float opacity, int layer, double time) { Queue(compositor_.get(), 26, opacity, layer, 0, time); }
void zeBHRender::SetBlendMode(zeBlendMode mode, float opacity, int layer, double time) {
  Queue(compositor_.get(), 27, ControlCommand::BlendWithOpacity{mode, opacity}, layer, 0, time);
}
void zeBHRender::SetEffects(std::vector<zeEffect> const& effects, int layer, int slot, double time) {
  const auto found = effectDurations_.find(layer);
  const float duration = found != effectDurations_.end() ? found->second : 1.0f;
  Queue(compositor_.get(), 28, ControlCommand::Effects{effects, duration}, layer, slot, time);
}
void zeBHRender::UpdateEffect(zeEffect const& effect, int layer, int slot, double time) {
  Queue(compositor_.get(), 29, effect, layer, slot, time);
}
void zeBHRender::SetAudioFade(double fadeIn, double fadeOut, int layer, int slot, double time) {
  Queue(compositor_.get(), 30, ControlCommand::AudioFade{fadeIn, fadeOut}, layer, slot, time);
}

void zeBHRender::SetVolume(double volume, int layer, int) {
  if (layer == -1) {
    std::printf("SetVolume Workspace\n");
  } else {
    std::printf("SetVolume %f\t Layer: %i\n", volume, layer);
  }
}

void zeBHRender::GetSnapshot(int layer, double, void* pixels, int width, int height, zeINSETSf const* insets) {
  if (compositor_) compositor_->GetSnapshot(layer, pixels, width, height, insets);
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
