#pragma once
// The screen and display records the facade's workspace operations take (SetScreens, SetDisplays):
// the description the host fills, and beside it the fans the compositor keeps in the same record.
#include <cstdint>
#include <memory>
#include <vector>

#include "zeapi/public/zeCOLOR.h"
#include "zeapi/public/zeOutputRecords.h"
#include "zeapi/public/zeRect.h"

class zePrimitive;

namespace zecomp {
// "No fade pending": the largest float.
inline constexpr double kNoFade = 3.4028234663852886e38;
}  // namespace zecomp

// One fan point: position in -1..1 of its display slot and up to 16 texture-coordinate pairs
// (pair 0 centred on 0).
struct ze_vertex_ptt {
  int32_t numTexCoords = 1;
  double x = 0, y = 0, z = 0;
  float tc[16][2] = {};
};

// One convex piece of a target on one screen. The primitive is owned and never copied.
struct targetFan {
  static constexpr int kMaxPoints = 24;
  ze_vertex_ptt points[kMaxPoints];
  int32_t numPoints = 0;
  zePrimitive* primitive = nullptr;
  int32_t targetIndex = 0;
  int32_t screenIndex = 0;
  int32_t layer = 0;
};

// A screen's colour levels as the compositor passes them: a leading value the shader ignores, then
// red, green, blue, alpha, black level and gamma.
struct zeColorLevels {
  int32_t reserved = 0;
  float red = 1, green = 1, blue = 1, alpha = 1, black = 0, gamma = 1;
};

struct zeBlendEdge {
  bool enabled = false;
  int32_t curve = 0;
  float intensity = 0.0f;
  float radius = 0.0f;
  float gamma = 0.0f;
};

// The ramp of one overlap of two edge-blend screens.
struct edgeBlendFan {
  int32_t curve = 0;
  int32_t orientation = 0;  // 0: the ramp runs along x (left or right edge), 1: along y
  targetFan fan;
  float start = 0.0f;
  float scale = 0.0f;
  float radius = 0.0f;
  float intensity = 0.0f;
  float side = 0.0f;  // 0 left or top, 1 right or bottom
  float invGamma = 0.0f;
};

// One screen: a rectangle of the workspace shown on a pixel rectangle of its display. Rectangles
// are origin and size (left, top, right, bottom read as x, y, width, height).
struct _screenProps {
  zeRect<float> rect;
  zeRect<float> workspaceRect;
  float pivot[2] = {0, 0};
  float displaySize[2] = {0, 0};
  double rotation = 0.0;
  zeCOLOR outlineColor;
  // The background: the colour shown, the colour it fades to (seconds of render time).
  zeCOLOR currentColor;
  zeCOLOR backgroundColor;
  double fadeStart = zecomp::kNoFade;
  double fadeDuration = 0.0;
  char name[256] = {};        // the display's
  char identifier[256] = {};  // the screen's own
  bool isEdgeBlend = false;
  float blackLevel = 0.0f;  // the edge-blend pass lifts black to it
  zeBlendEdge blendEdges[4];  // right, left, top, bottom
  // Corner pinning: top left, top right, bottom left, bottom right as x, y in pixels of the
  // screen's rectangle (y down). Levels whose mode (`reserved`, low byte) is 1 need the same pass.
  bool isCornerPin = false;
  float cornerPoints[8] = {};
  zeColorLevels colorLevels;

  // Owned by the compositor, rebuilt by the workspace update; never taken from the caller's copy.
  targetFan regionFan;
  std::vector<edgeBlendFan> edgeBlendFans;
  zePrimitive* cornerPinStrip = nullptr;

  // Takes the description of `from`, keeping this record's own fans.
  void AssignDescription(const _screenProps& from);
};

// The description of one display.
struct _displayProps {
  char name[256] = {};
  int32_t width = 0;
  int32_t height = 0;
  std::shared_ptr<const IDisplayDeviceProps> deviceProps;
  zeCOLOR currentColor;
  zeCOLOR targetColor;
  int32_t fadeActive = 0;
  double fadeStart = 0.0;
  double fadeDuration = 0.0;
};
