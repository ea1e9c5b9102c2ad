#pragma once
// The compositor's geometry records: fan lists, screens and display slots, layer records with
// their targets, joins, blend groups and edge-blend records. Targets themselves (_targetProps,
// _targetTexture) are shared with the scene objects (zeapi/gfx/fx/zeTargetTypes.h); fans, screens
// and displays are the facade's public records (zeapi/public/zeScreenRecords.h).
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zeapi/gfx/fx/zeTargetTypes.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/output/zeOutputTypes.h"
#include "zeapi/public/zeCOLOR.h"
#include "zeapi/public/zeScreenRecords.h"

class zeBlendShader;
class zePrimitive;
class zeTexture;

namespace zecomp {
inline constexpr int kMaxDisplaySlots = 32;
inline constexpr int kMaxScreens = 64;
inline constexpr int kMaxScreensUsed = 63;
inline constexpr int kMaxBlendGroups = 256;
inline constexpr int kMaxGroupMembers = 16;
inline constexpr int kBlendShaderCacheSize = 64;
}  // namespace zecomp

// Releases a fan's vertex buffer; fans are plain records otherwise.
void zeReleaseFan(targetFan* fan);
// Copies points, count and indices; the destination's vertex buffer is released, never shared.
void zeCopyFan(targetFan* to, const targetFan& from);

// A list of fans that owns their vertex buffers. Copies never share a vertex buffer.
class targetFanList {
 public:
  targetFanList() = default;
  ~targetFanList() { Reset(); }
  targetFanList(const targetFanList& other) { CopyFrom(other); }
  targetFanList& operator=(const targetFanList& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  targetFanList(targetFanList&& other) noexcept : fans(std::move(other.fans)) { other.fans.clear(); }
  targetFanList& operator=(targetFanList&& other) noexcept {
    if (this != &other) {
      Reset();
      fans = std::move(other.fans);
      other.fans.clear();
    }
    return *this;
  }

  int32_t numFans() const { return static_cast<int32_t>(fans.size()); }
  bool empty() const { return fans.empty(); }
  // Appends a copy that starts without a vertex buffer.
  void Append(const targetFan& fan);
  void Reset();
  void CopyFrom(const targetFanList& other);

  std::vector<targetFan> fans;
};

// A display slot: the display's description and the screens shown on it.
struct zeDisplaySlot {
  _displayProps props;
  int32_t numScreens = 0;
  std::array<_screenProps*, zecomp::kMaxScreens> screens{};
};

// Two layers joined by a matte mode: the joining layer first, the layer below second.
struct joinProps {
  std::vector<int32_t> layers;
  int32_t blendMode = 0;
};

// One target of a layer with the fans it is cut into per display slot.
struct zeLayerTarget {
  _targetProps props;
  std::array<targetFanList, zecomp::kMaxDisplaySlots> fanLists;
  std::array<targetFanList, zecomp::kMaxDisplaySlots> previewFanLists;
  // An identification or mask picture, R, G, B, A bytes, until it is uploaded into imageTexture.
  std::vector<uint8_t> imageData;
  int32_t imageWidth = 0, imageHeight = 0;
  std::shared_ptr<zeTexture> imageTexture;
  // The target's cross-fade in seconds of render time; its state and mix live in props
  // (targetState: 0 fading in, 1 shown, 2 fading out, 3 gone; transitionOpacity: the mix).
  double fadeStart = 0.0, fadeDuration = 0.0;
};

// The intermediate texture of one layer target: the record handed to objects, and its sizes.
struct zeLayerTargetTexture {
  _targetTexture record;                  // width, height: wanted size; txWidth, txHeight: allocated size
  int32_t fullWidth = 0, fullHeight = 0;  // the whole source at the target's scale
  int32_t cropWidth = 0, cropHeight = 0;
};

struct layerProps {
  std::shared_ptr<joinProps> join;
  int32_t blendMode = 0;
  // Set from the frame's value (the stage's layer state) and by target lists; hosts read them.
  std::atomic<float> opacity{1.0f};
  std::atomic<bool> hidden{false};
  std::vector<zeLayerTarget> targets;
  // Per target: the first draw into it in this frame clears it.
  std::vector<uint8_t> needsClear;
  std::vector<zeLayerTargetTexture> targetTextures;
};

// A region where targets of several layers meet, drawn in one pass. Member 0 is the lowest layer,
// the last member the seed (the highest layer).
struct _targetBlendGroup {
  int32_t numMembers = 0;
  int32_t seedLayer = 0;
  int32_t displaySlot = 0;
  int32_t seedTarget = 0;
  targetFanList fans;
  targetFanList previewFans;
  int32_t memberLayers[zecomp::kMaxGroupMembers] = {};
  int32_t memberTargets[zecomp::kMaxGroupMembers] = {};
  int32_t memberBlendModes[zecomp::kMaxGroupMembers] = {};
  float memberOpacities[zecomp::kMaxGroupMembers] = {};
  // Every member's texels land one on one target pixel: its program fetches texels unfiltered.
  bool exactTexels = false;
  // 0 main outputs, 1 previews; shared with the shader cache, so a shader lives while either holds it.
  std::shared_ptr<zeBlendShader> shaders[2];
};
