#pragma once
// Builders of screens, displays and targets for the geometry tests, on a drawing-less device.
#include <cstring>
#include <memory>
#include <string>

#include "zeapi/compositor/mixer/zeWorkspace.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"

namespace geomtest {

inline std::unique_ptr<zeGfxDevice> BaseDevice() {
  return std::unique_ptr<zeGfxDevice>(zeGfxObjectFactory::GetFactory(kGfxDeviceBase)->CreateDevice("", 64, 64, nullptr));
}

inline _screenProps Screen(const char* display, zeRect<float> rect, zeRect<float> workspace, double rotation = 0.0,
                           float pivotX = -1, float pivotY = -1) {
  _screenProps s;
  std::strncpy(s.name, display, sizeof(s.name) - 1);
  s.rect = rect;
  s.workspaceRect = workspace;
  s.rotation = rotation;
  s.pivot[0] = pivotX >= 0 ? pivotX : workspace.left + workspace.right / 2;
  s.pivot[1] = pivotY >= 0 ? pivotY : workspace.top + workspace.bottom / 2;
  return s;
}

inline _displayProps Display(const char* name, int width, int height) {
  _displayProps d;
  std::strncpy(d.name, name, sizeof(d.name) - 1);
  d.width = width;
  d.height = height;
  return d;
}

inline _targetProps Target(zeRect<float> rect, double rotation = 0.0, zeRect<float> src = {0, 0, 100, 100},
                           float srcW = 100, float srcH = 100) {
  _targetProps t;
  t.rect = rect;
  t.rotation = rotation;
  t.pivot[0] = rect.left + rect.right / 2;
  t.pivot[1] = rect.top + rect.bottom / 2;
  t.srcRect = src;
  t.srcSize[0] = srcW;
  t.srcSize[1] = srcH;
  return t;
}

// A workspace of one display with the given screens (all on that display).
inline void OneDisplay(zeWorkspace& ws, int width, int height, std::initializer_list<_screenProps> screens) {
  const _displayProps display = Display("D0", width, height);
  ws.SetDisplays(1, &display);
  std::vector<_screenProps> list(screens);
  for (auto& s : list) std::strncpy(s.name, "D0", sizeof(s.name) - 1);
  ws.SetScreens(static_cast<int>(list.size()), list.data(), static_cast<int>(list.size()));
}

}  // namespace geomtest
