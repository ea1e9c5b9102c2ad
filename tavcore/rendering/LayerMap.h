#pragma once
// The engine composes one flat list of numbered layers; the core thinks in layer kinds and screens.
// The map gives every shared kind one engine layer and every per-screen kind a block of sixteen
// that screens hold for as long as they exist. Entries are never removed, so a screen keeps its
// layers (and their object counters) across rebuilds. No lock of its own: callers hold the render
// lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/rendering/LayerKinds.h"

namespace rendering {

struct LayerMapEntry {
  TavLayerIndex kind = TavLayerIndexLiveVideo;
  TavUUID screen{};          // nil for a shared layer and for a per-screen layer no screen holds
  int32_t nextObjectIndex = 0;  // the slot the next new object on this layer takes
};

class LayerMap {
 public:
  static constexpr int32_t kScreenBlock = 16;
  static constexpr size_t kLayerCount = 106;

  // Screens in configuration order; new screens take the free layers of a block in that order.
  void Build(const std::vector<TavUUID>& screens);

  // The entry of kind and screen, and its engine layer. The inspector gives its engine layer and
  // no entry: it has no object counter.
  LayerMapEntry* Find(TavLayerIndex kind, const TavUUID& screen, int32_t* engineLayer);
  // The shared layer of a kind (for per-screen-only kinds the first free one); the inspector's
  // engine number for the inspector.
  std::optional<int32_t> EngineLayerFor(TavLayerIndex kind) const;
  LayerMapEntry* At(int32_t engineLayer);

  std::map<int32_t, LayerMapEntry>& Entries() { return entries_; }
  const std::map<int32_t, LayerMapEntry>& Entries() const { return entries_; }
  size_t Size() const { return entries_.size(); }

 private:
  void Shared(int32_t* counter, TavLayerIndex kind);
  void ScreenBlock(int32_t* counter, TavLayerIndex kind, const std::vector<TavUUID>& screens);

  std::map<int32_t, LayerMapEntry> entries_;
};

}  // namespace rendering
