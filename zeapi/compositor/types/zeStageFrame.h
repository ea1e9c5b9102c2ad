#pragma once
// What the stage hands the mixer for one frame: the objects on the layers, layer by layer and slot
// by slot, with the layer count and whether every layer is hidden, the layer state its command
// table set since the last take, and the objects placed or replaced since then, whose targets the
// mixer builds when it takes the value. Taken under the stage's objects
// lock and read after it is let go: the layers change only on the render thread (frame start and
// end), which also does the drawing, so the objects named here live until the frame has drawn them.
#include <cstdint>
#include <vector>

class zeTexObj;

struct zeStageFrame {
  struct Placed {
    int32_t layer = 0;
    int32_t slot = 0;
    zeTexObj* object = nullptr;  // null while a slot is being emptied
  };
  // By layer, then slot, both ascending; layers above the count may still hold objects.
  std::vector<Placed> objects;
  int32_t layerCount = 0;  // with the spare top layer
  bool allHidden = false;

  // A layer's state as the stage keeps it, with the parts set since the last take: only those reach
  // the mixer's record (a new target list sets the layer's opacity too).
  struct LayerState {
    enum Part : uint8_t { kMuted = 1, kVolume = 2, kHidden = 4, kBlendMode = 8, kOpacity = 16 };
    int32_t layer = 0;
    bool muted = false;
    double volume = 1.0;
    bool hidden = false;
    int32_t blendMode = 0;
    float opacity = 1.0f;
    uint8_t set = 0;
  };
  std::vector<LayerState> layers;
  // In the order it happened: an object placed on a layer (its targets are the layer's), an object
  // replaced in a cross-fade (its targets built again for the way out), an object replaced that
  // draws into targets of its own from then on (the new one reads them).
  struct Placement {
    enum Kind : uint8_t { kPlaced, kReplaced, kOwnTargets };
    Kind kind = kPlaced;
    int32_t layer = 0;
    zeTexObj* object = nullptr;
    // For kOwnTargets: the replaced object's transition state and whether it was on its way out,
    // before the hand-over. A workspace update of the same frame start builds its targets as the
    // layer's object it was until then (which targets it draws follows from them), then again.
    int32_t stateBefore = 0;
    bool outBefore = false;
  };
  std::vector<Placement> placements;

  // The object of the layer's lowest slot (null when that slot is empty or the layer holds none).
  zeTexObj* First(int layer) const {
    for (const Placed& p : objects)
      if (p.layer == layer) return p.object;
    return nullptr;
  }
  zeTexObj* At(int layer, int slot) const {
    for (const Placed& p : objects)
      if (p.layer == layer && p.slot == slot) return p.object;
    return nullptr;
  }
  // Whether layers [first, last) hold an object.
  bool HasObjectsOn(int first, int last) const {
    for (const Placed& p : objects)
      if (p.layer >= first && p.layer < last && p.object) return true;
    return false;
  }
  // Every object of the layers below the count, bottom layer first or top layer first, slots ascending.
  template <class Visit>
  void ForEachObject(Visit&& visit, bool topDown = false) const {
    const auto layerOf = [&](int i) { return topDown ? layerCount - 1 - i : i; };
    for (int i = 0; i < layerCount; ++i) {
      const int layer = layerOf(i);
      for (const Placed& p : objects)
        if (p.layer == layer && p.object) visit(layer, p.object);
    }
  }
};
