#pragma once
// The geometry records that connect the compositor's output targets with the scene objects drawn
// into them: a target's properties, the convex fans a target is cut into per screen, the
// intermediate texture of one target, and a texture-coordinate window.
#include <cstdint>
#include <memory>
#include <vector>

#include "zeapi/public/zeFacadeTypes.h"
#include "zeapi/public/zeRect.h"
#include "zeapi/public/zeScreenRecords.h"
#include "zeapi/gfx/fx/zeBHFX.h"

class zePrimitive;
class zeRenderTexture;
class zeTexture;


// One output target of a layer. Equality (the compositor's AreEqual) covers the source and
// target rectangles, rotation, blend mode, opacity, source size and the buffer.
struct _targetProps {
  zeRect<float> srcRect;
  zeRect<float> rect;
  float pivot[2] = {0, 0};
  double rotation = 0.0;
  float scale = 1.0f;
  int32_t flipMode = 0;
  float srcSize[2] = {0, 0};
  std::vector<uint32_t> buffer;
  int32_t bufferWidth = 0, bufferHeight = 0;
  int32_t blendMode = 0;
  float opacity = 1.0f;
  // From when the target shows its source: activeStart + activeDelay seconds of render time; a
  // target with keepActive set is left as it is by an out trigger.
  double activeStart = 0.0;
  double activeDelay = 0.0;
  int32_t keepActive = 0;
  double transitionOpacity = 0.0;
  int32_t targetState = 0;

  static bool AreEqual(const _targetProps& a, const _targetProps& b) {
    return a.srcRect == b.srcRect && a.rect == b.rect && a.blendMode == b.blendMode && a.opacity == b.opacity &&
           a.rotation == b.rotation && a.srcSize[0] == b.srcSize[0] && a.srcSize[1] == b.srcSize[1] &&
           a.buffer == b.buffer;
  }
};

// The intermediate texture of one target, as a texture object keeps it.
struct _targetTexture {
  int32_t width = 0, height = 0;            // fans drawing it get their window for this size
  int32_t windowWidth = 0, windowHeight = 0;  // handed to effect shaders
  int32_t txWidth = 0, txHeight = 0;        // the transition quad's window size
  zePrimitive* primitive = nullptr;         // the transition quad
  std::shared_ptr<zeRenderTexture> target;  // where the transition draws
  zeTexture* mask = nullptr;
  void* copied = nullptr;
  zeTexture* texture = nullptr;  // what this target produced last
  zeMATRIX matrix;
  _targetProps props;
  bool active = true;
  bool texelExact = false;  // the transition quad lays the picture 1:1 over the target
};

// A texture-coordinate window: scale (u, v) and centre (u, v).
struct _targetScales {
  float scaleU = 1.0f, scaleV = 1.0f, centreU = 0.5f, centreV = 0.5f;
};

// What the compositor tells its objects of its outputs.
struct zeRendererProps {
  float frameRate = 60.0f;
  int32_t width = 2048, height = 2048, width2 = 2048;
  int32_t height2 = 0;
};
