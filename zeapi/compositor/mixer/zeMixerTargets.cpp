// Layer targets: lists handed over on any thread wait for the next frame start, which replaces a
// layer's targets at once or cross-fades the old ones out and the new ones in; targets that have
// faded out leave at the end of the frame.
#include <algorithm>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/mixer/zeMixer.h"

void zeMixer::SetLayerTargets(int layer, const std::vector<_targetProps>& targets, double duration) {
  std::lock_guard lock(m_LayerTargetsLock);
  auto found = std::find_if(m_PendingTargets.begin(), m_PendingTargets.end(),
                            [&](const AddTargetInfo& info) { return info.layer == layer; });
  // Only the last list of a layer before a frame start counts.
  if (found == m_PendingTargets.end()) found = m_PendingTargets.insert(m_PendingTargets.end(), {layer, {}, 0.0});
  found->targets = targets;
  found->duration = duration;
}

void zeMixer::ApplyQueuedTargets() {
  std::vector<AddTargetInfo> pending;
  {
    std::lock_guard lock(m_LayerTargetsLock);
    pending.swap(m_PendingTargets);
  }
  for (const AddTargetInfo& info : pending) {
    SetLayerTargetsActual(info);
    m_ListedLayers.push_back(info.layer);
  }
}

void zeMixer::SetLayerTargetsActual(const AddTargetInfo& given) {
  AddTargetInfo info{given.layer, zeWorkspace::BoundedTargets(given.layer, given.targets), given.duration};
  std::lock_guard layers(m_Workspace.m_LayersLock);
  std::lock_guard targets(m_Workspace.m_TargetsLock);
  layerProps& record = m_Workspace.Layer(info.layer);
  const double t0 = RenderTime();
  const double D = info.duration;
  auto fresh = [&](zeLayerTarget& target, const _targetProps& props, int state, double start) {
    target = zeLayerTarget{};
    target.props = props;
    target.props.targetState = state;
    target.props.transitionOpacity = state == 1 ? 1.0 : 0.0;
    target.fadeStart = start;
    target.fadeDuration = state == 1 ? 0.0 : D;
  };
  if (D == 0.0) {
    record.targets.clear();
    record.targets.resize(info.targets.size());
    for (size_t i = 0; i < info.targets.size(); ++i) fresh(record.targets[i], info.targets[i], 1, t0);
    record.needsClear.assign(info.targets.size(), 1);
  } else {
    const size_t oldCount = record.targets.size();
    std::vector<bool> newMatched(info.targets.size()), oldMatched(oldCount);
    bool& changed = m_TargetsChanged[info.layer];
    for (size_t j = 0; j < info.targets.size(); ++j) {
      for (size_t k = 0; k < oldCount; ++k) {
        const bool equal = _targetProps::AreEqual(info.targets[j], record.targets[k].props);
        if (equal) newMatched[j] = oldMatched[k] = true;
        changed = !equal;
      }
    }
    for (size_t k = 0; k < oldCount; ++k) {
      zeLayerTarget& target = record.targets[k];
      int& state = target.props.targetState;
      // Where its fade had got to, so that turning round goes on from the same mix.
      const double d = target.fadeDuration;
      const double shown = d > 0.0 ? std::clamp((t0 - target.fadeStart) / d, 0.0, 1.0) : 1.0;
      const double turned = t0 - (1.0 - shown) * D;
      if (oldMatched[k]) {
        if (state == 2) target.fadeStart = turned, target.fadeDuration = D, state = 0;
      } else if (state == 1) {
        target.fadeStart = t0, target.fadeDuration = D, state = 2;
      } else if (state == 0) {
        target.fadeStart = turned, target.fadeDuration = D, state = 2;
      }
    }
    for (size_t j = 0; j < info.targets.size(); ++j) {
      if (newMatched[j]) continue;
      fresh(record.targets.emplace_back(), info.targets[j], 0, t0);
    }
    record.needsClear.resize(record.targets.size(), 0);
    std::fill(record.needsClear.begin() + static_cast<std::ptrdiff_t>(oldCount), record.needsClear.end(), 1);
  }
  record.opacity = info.targets.empty() ? 1.0f : info.targets.front().opacity;
  MarkDirty();
}

void zeMixer::ReplaceLayerTargets(int layer, const std::vector<_targetProps>& targets) {
  SetLayerTargetsActual({layer, targets, 0.0});
}

void zeMixer::ReleaseTargetsOnLayer(int layer) {
  if (layer < 0) return;
  std::lock_guard layers(m_Workspace.m_LayersLock);
  std::lock_guard targets(m_Workspace.m_TargetsLock);
  layerProps& record = m_Workspace.Layer(layer);
  record.targets.clear();
  record.needsClear.clear();
}

void zeMixer::RemoveGoneTargets(int layer) {
  std::lock_guard layers(m_Workspace.m_LayersLock);
  std::lock_guard targets(m_Workspace.m_TargetsLock);
  layerProps& record = m_Workspace.Layer(layer);
  const auto gone = std::count_if(record.targets.begin(), record.targets.end(),
                                  [](const zeLayerTarget& t) { return t.props.targetState == 3; });
  if (gone == 0) return;
  zeMessage(kMessageTypeDebug, "%d targets need to be removed", static_cast<int>(gone));
  std::erase_if(record.targets, [](const zeLayerTarget& t) { return t.props.targetState == 3; });
  record.needsClear.assign(record.targets.size(), 1);
  zeMessage(kMessageTypeDebug, "%d targets now on layer", static_cast<int>(record.targets.size()));
  MarkDirty();
}

bool zeMixer::ShouldClearTarget(int layer, const _targetProps& target) {
  // Only the first draw into a target in a frame clears it.
  std::lock_guard targets(m_Workspace.m_TargetsLock);
  layerProps& record = m_Workspace.Layer(layer);
  for (size_t i = 0; i < record.targets.size() && i < record.needsClear.size(); ++i) {
    if (!_targetProps::AreEqual(record.targets[i].props, target)) continue;
    const bool clear = record.needsClear[i] != 0;
    record.needsClear[i] = 0;
    return clear;
  }
  return true;
}

void zeMixer::ResetTargets(int layer) {
  std::lock_guard targets(m_Workspace.m_TargetsLock);
  layerProps& record = m_Workspace.Layer(layer);
  record.needsClear.assign(record.targets.size(), 1);
}

bool zeMixer::TargetsChanged(int layer) {
  const auto found = m_TargetsChanged.find(layer);
  return found != m_TargetsChanged.end() && found->second;
}

void zeMixer::ClearTargetsChanged() {
  for (auto& [layer, changed] : m_TargetsChanged) changed = false;
}

void zeMixer::AdvanceTargetFades(int layer, double t) {
  for (zeLayerTarget& target : m_Workspace.Layer(layer).targets) {
    _targetProps& props = target.props;
    if (props.targetState == 1) {
      props.transitionOpacity = 1.0;
      continue;
    }
    if (props.targetState != 0 && props.targetState != 2) continue;
    // A fade of no length ends at once instead of dividing by zero.
    double p = target.fadeDuration > 0.0 ? (t - target.fadeStart) / target.fadeDuration : 2.0;
    if (p > 1.0) {
      p = 1.0;
      props.targetState = props.targetState == 0 ? 1 : 3;
    }
    props.transitionOpacity = props.targetState == 0 || props.targetState == 1 ? p : 1.0 - p;
  }
}
