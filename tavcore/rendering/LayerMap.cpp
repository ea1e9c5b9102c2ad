#include "tavcore/rendering/LayerMap.h"

#include <algorithm>

#include "tavcore/runtime/Uuid.h"

namespace rendering {

void LayerMap::Shared(int32_t* counter, TavLayerIndex kind) {
  LayerMapEntry& entry = entries_[(*counter)++];
  entry.kind = kind;
  entry.screen = tav::uuid::Null();
}

void LayerMap::ScreenBlock(int32_t* counter, TavLayerIndex kind, const std::vector<TavUUID>& screens) {
  std::vector<TavUUID> left = screens;
  auto take = [&left](const TavUUID& uuid) {
    auto it = std::find(left.begin(), left.end(), uuid);
    if (it == left.end()) return false;
    left.erase(it);
    return true;
  };
  for (int32_t i = 0; i < kScreenBlock; ++i) {
    LayerMapEntry& entry = entries_[*counter + i];
    // A nil screen is a free layer, never one a screen holds.
    if (entry.screen == tav::uuid::Null() || !take(entry.screen)) entry.screen = tav::uuid::Null();
    entry.kind = kind;
  }
  for (int32_t i = 0; i < kScreenBlock && !left.empty(); ++i) {
    LayerMapEntry& entry = entries_[*counter + i];
    if (entry.screen == tav::uuid::Null()) {
      entry.screen = left.front();
      // Every copy of a UUID goes with it: two screens of one UUID share the layers.
      left.erase(std::remove(left.begin(), left.end(), entry.screen), left.end());
    }
  }
  *counter += kScreenBlock;
}

void LayerMap::Build(const std::vector<TavUUID>& screens) {
  std::vector<TavUUID> unique;
  for (const TavUUID& uuid : screens) {
    if (uuid == tav::uuid::Null()) continue;
    if (std::find(unique.begin(), unique.end(), uuid) == unique.end()) unique.push_back(uuid);
  }
  int32_t counter = 0;
  Shared(&counter, TavLayerIndexLiveVideo);
  Shared(&counter, TavLayerIndexMedia);
  Shared(&counter, TavLayerIndexPresentation);
  ScreenBlock(&counter, TavLayerIndexPresentation, unique);
  Shared(&counter, TavLayerIndexAnnouncementMedia);
  Shared(&counter, TavLayerIndexAnnouncements);
  ScreenBlock(&counter, TavLayerIndexAnnouncements, unique);
  for (TavLayerIndex kind : {TavLayerIndexProps, TavLayerIndexMessages, TavLayerIndexAudio, TavLayerIndexSoundEffects}) {
    Shared(&counter, kind);
  }
  for (TavLayerIndex kind :
       {TavLayerIndexMask, TavLayerIndexStage, TavLayerIndexTestPattern, TavLayerIndexIdentification}) {
    ScreenBlock(&counter, kind, unique);
  }
  Shared(&counter, TavLayerIndexInspector);
}

LayerMapEntry* LayerMap::Find(TavLayerIndex kind, const TavUUID& screen, int32_t* engineLayer) {
  if (kind == TavLayerIndexInspector) {
    for (const auto& [index, entry] : entries_) {
      if (entry.kind == kind) {
        if (engineLayer) *engineLayer = kInspectorEngineLayer;
        break;
      }
    }
    return nullptr;
  }
  for (auto& [index, entry] : entries_) {
    if (entry.kind == kind && entry.screen == screen) {
      if (engineLayer) *engineLayer = index;
      return &entry;
    }
  }
  return nullptr;
}

std::optional<int32_t> LayerMap::EngineLayerFor(TavLayerIndex kind) const {
  if (kind == TavLayerIndexInspector) return kInspectorEngineLayer;
  for (const auto& [index, entry] : entries_) {
    if (entry.kind == kind && entry.screen == tav::uuid::Null()) return index;
  }
  return std::nullopt;
}

LayerMapEntry* LayerMap::At(int32_t engineLayer) {
  auto it = entries_.find(engineLayer);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace rendering
