// Blend groups: the regions where targets of several layers meet, found once per workspace change
// on temporary copies of the layer targets; joined layers take part through their overlaps.
#include <algorithm>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/mixer/zeWorkspace.h"

void zeWorkspace::AddJoin(int layer, int mode) {
  std::lock_guard lock(m_LayersLock);
  auto join = std::make_shared<joinProps>();
  join->layers = {layer, layer - 1};
  join->blendMode = mode;
  Layer(layer).join = join;
  Layer(layer - 1).join = join;
}

void zeWorkspace::RemoveJoin(const std::shared_ptr<joinProps>& join) {
  if (!join) return;
  std::lock_guard lock(m_LayersLock);
  const std::vector<int32_t> layers = join->layers;  // the last reference may go below
  for (int32_t layer : layers) Layer(layer).join.reset();
}

void zeWorkspace::InitBlendGroup(_targetBlendGroup* group, int slot, int layer, int target) {
  layerProps& record = Layer(layer);
  group->numMembers = 1;
  group->seedLayer = layer;
  group->seedTarget = target;
  group->displaySlot = slot;
  group->memberLayers[0] = layer;
  group->memberTargets[0] = target;
  group->memberBlendModes[0] = record.targets.empty() ? 0 : record.targets[0].props.blendMode;
  group->memberOpacities[0] = record.targets.empty() ? 1.0f : record.targets[0].props.opacity;
  group->fans.fans.clear();
  group->previewFans.fans.clear();
}

void zeWorkspace::CopyBlendGroup(_targetBlendGroup* to, const _targetBlendGroup* from) {
  if (to == from) return;
  to->numMembers = from->numMembers;
  to->seedLayer = from->seedLayer;
  to->displaySlot = from->displaySlot;
  to->seedTarget = from->seedTarget;
  const int n = std::clamp(from->numMembers, 0, zecomp::kMaxGroupMembers);
  std::copy(from->memberLayers, from->memberLayers + n, to->memberLayers);
  std::copy(from->memberTargets, from->memberTargets + n, to->memberTargets);
  std::copy(from->memberBlendModes, from->memberBlendModes + n, to->memberBlendModes);
  std::copy(from->memberOpacities, from->memberOpacities + n, to->memberOpacities);
  to->fans.CopyFrom(from->fans);
}

int zeWorkspace::CompareBlendGroup(const _targetBlendGroup* a, const _targetBlendGroup* b) {
  if (a->numMembers != b->numMembers || a->seedTarget != b->seedTarget || a->seedLayer != b->seedLayer ||
      a->displaySlot != b->displaySlot || a->exactTexels != b->exactTexels) {
    return 0;
  }
  const int n = std::clamp(a->numMembers, 0, zecomp::kMaxGroupMembers);
  for (int i = 0; i < n; ++i) {
    if (a->memberLayers[i] != b->memberLayers[i] || a->memberBlendModes[i] != b->memberBlendModes[i]) return 0;
  }
  return 1;
}

void zeWorkspace::AppendBlendGroup(_targetBlendGroup* group, int layer, int target, const targetFanList* region) {
  // The member arrays hold 16, whatever the device would take.
  const int limit = std::min(maxLayersPerTargetSet ? maxLayersPerTargetSet() : 0, zecomp::kMaxGroupMembers);
  if (group->numMembers >= limit) {
    zeMessage(kMessageTypeError, "Ignoring blend group... too many already %d", group->numMembers);
    return;
  }
  for (int i = group->numMembers; i > 0; --i) {
    group->memberLayers[i] = group->memberLayers[i - 1];
    group->memberTargets[i] = group->memberTargets[i - 1];
    group->memberBlendModes[i] = group->memberBlendModes[i - 1];
    group->memberOpacities[i] = group->memberOpacities[i - 1];
  }
  ++group->numMembers;
  layerProps& record = Layer(layer);
  group->memberLayers[0] = layer;
  group->memberTargets[0] = target;
  group->memberBlendModes[0] = record.targets.empty() ? 0 : record.targets[0].props.blendMode;
  group->memberOpacities[0] = record.targets.empty() ? 1.0f : record.targets[0].props.opacity;
  group->fans.CopyFrom(*region);
}

void zeWorkspace::RefreshGroup(_targetBlendGroup* group) {
  group->shaders[0].reset();
  group->shaders[1].reset();
  CreateNewPreviewFans(&group->previewFans, &group->fans, group->displaySlot);
  for (targetFan& fan : group->fans.fans) zeReleaseFan(&fan);
}

bool zeWorkspace::AddGroup(const _targetBlendGroup& group) {
  if (m_BlendGroupCount >= zecomp::kMaxBlendGroups) {
    if (!m_GroupLimitLogged) {
      zeMessage(kMessageTypeError, "Blend group limit %d reached, further groups ignored", zecomp::kMaxBlendGroups);
      m_GroupLimitLogged = true;
    }
    return false;
  }
  auto copy = std::make_unique<_targetBlendGroup>();
  InitBlendGroup(copy.get(), group.displaySlot, group.seedLayer, group.seedTarget);
  CopyBlendGroup(copy.get(), &group);
  RefreshGroup(copy.get());
  m_BlendGroups[m_BlendGroupCount++] = std::move(copy);
  return true;
}

void zeWorkspace::ReleaseBlendGroups() {
  for (auto& group : m_BlendGroups) {
    if (!group) continue;
    group->fans.Reset();
    group->previewFans.Reset();
    group.reset();
  }
  m_BlendGroupCount = 0;
}

void zeWorkspace::FindBlendGroups() {
  std::lock_guard lock(m_LayersLock);
  m_GroupLimitLogged = false;
  CopyTargetsToTmp();
  const int K = m_NumLayers;
  if (K >= 1) {
    const int seedLayer = K - 1;
    for (int t = 0; t < m_TmpTargetCounts[seedLayer]; ++t) {
      for (int d = 0; d < NumDisplays(); ++d) {
        _targetBlendGroup scratch;
        InitBlendGroup(&scratch, d, seedLayer, m_TmpTargetIndices[seedLayer][t]);
        scratch.fans.CopyFrom(m_TmpTargets[seedLayer][t][d]);
        AddGroup(scratch);
      }
    }
    for (int L = K - 2; L >= 0; --L) {
      for (int i = 0; i < m_BlendGroupCount; ++i) {
        _targetBlendGroup* g = m_BlendGroups[i].get();
        const int d = g->displaySlot;
        if (d >= NumDisplays()) continue;
        for (int k = 0; k < m_TmpTargetCounts[L]; ++k) {
          _targetBlendGroup scratch;
          InitBlendGroup(&scratch, g->displaySlot, g->seedLayer, g->seedTarget);
          targetFanList intersections, remainder;
          if (TargetListIntersectsTargetList(&g->fans, &m_TmpTargets[L][k][d], &intersections, &remainder, d, 1)) {
            CopyBlendGroup(&scratch, g);
            scratch.fans = std::move(remainder);
            AppendBlendGroup(g, L, m_TmpTargetIndices[L][k], &intersections);
            RemoveTargets(&intersections, &m_TmpTargets[L][k][d], d);
          }
          RefreshGroup(g);
          // Adding may not move g: the set is an array of pointers.
          if (!scratch.fans.empty()) AddGroup(scratch);
        }
      }
    }
  }
  ReleaseTmpTargets();
}

void zeWorkspace::RemoveBlendGroup(const targetFanList* region, int lastLayer) {
  if (lastLayer < 0) return;
  for (int i = 0; i < NumDisplays(); ++i) {
    for (int layer = lastLayer; layer >= 0; --layer) {
      for (zeLayerTarget& target : Layer(layer).targets) {
        RemoveTargets(region, &target.fanLists[i], i);
        CreateNewPreviewFans(&target.previewFanLists[i], &target.fanLists[i], i);
      }
    }
  }
}

void zeWorkspace::CopyTargetsToTmp() {
  std::lock_guard layers(m_LayersLock);
  std::lock_guard targets(m_TargetsLock);
  m_TmpTargets.resize(std::max(m_NumLayers, 0));
  m_TmpTargetIndices.resize(std::max(m_NumLayers, 0));
  const int slots = NumDisplays();
  for (int L = m_NumLayers - 1; L >= 0; --L) {
    layerProps& record = Layer(L);
    auto& tmp = m_TmpTargets[L];
    auto& indices = m_TmpTargetIndices[L];
    if (record.join && record.join->layers.size() > 1) {
      const std::vector<int32_t>& members = record.join->layers;
      const int other = L == members[1] ? members[0] : members[1];
      layerProps& partner = Layer(other);
      const int nL = static_cast<int>(record.targets.size()), nO = static_cast<int>(partner.targets.size());
      m_TmpTargetCounts[L] = nL * nO;
      tmp.assign(nL * nO, {});
      indices.assign(nL * nO, 0);
      for (int j = 0; j < nL; ++j) {
        for (int m = 0; m < nO; ++m) {
          const int i = nO * j + m;
          indices[i] = j;
          tmp[i].resize(slots);
          for (int d = 0; d < slots; ++d) {
            targetFanList inside, rest;
            if (TargetListIntersectsTargetList(&record.targets[j].fanLists[d], &partner.targets[m].fanLists[d],
                                               &inside, &rest, d, 1)) {
              // Only the joined layer's own pair remains.
              for (targetFan& fan : inside.fans)
                for (int p = 0; p < fan.numPoints; ++p) fan.points[p].numTexCoords = 1;
              tmp[i][d] = std::move(inside);
            }
          }
        }
      }
    } else {
      const int n = static_cast<int>(record.targets.size());
      m_TmpTargetCounts[L] = n;
      tmp.assign(n, {});
      indices.resize(n);
      for (int t = 0; t < n; ++t) {
        indices[t] = t;
        tmp[t].resize(slots);
        for (int d = 0; d < slots; ++d) tmp[t][d].CopyFrom(record.targets[t].fanLists[d]);
      }
    }
  }
}

void zeWorkspace::ReleaseTmpTargets() {
  m_TmpTargets.clear();
  m_TmpTargetIndices.clear();
}
