#pragma once
// The core's layer kinds. The host uses the same numbers when it clears a layer; 17 there means
// every layer. Values outside the names pass through unchanged.
#include <cstdint>

enum TavLayerIndex : int32_t {
  TavLayerIndexLiveVideo = 0,
  TavLayerIndexMedia = 1,
  TavLayerIndexPresentation = 2,
  TavLayerIndexAnnouncementMedia = 3,
  TavLayerIndexAnnouncements = 4,
  TavLayerIndexProps = 5,
  TavLayerIndexMessages = 6,
  TavLayerIndexAudio = 7,
  TavLayerIndexSoundEffects = 8,
  TavLayerIndexMask = 9,
  TavLayerIndexStage = 10,
  TavLayerIndexInspector = 11,
  TavLayerIndexAudienceLook = 12,
  TavLayerIndexTimers = 13,
  TavLayerIndexTestPattern = 14,
  TavLayerIndexVideoInputPreview = 15,
  TavLayerIndexIdentification = 16,
  TavLayerIndexAll = 17,
};

namespace rendering {
// The engine's number of the inspector layer, outside the numbered list.
inline constexpr int32_t kInspectorEngineLayer = -2;
}  // namespace rendering
