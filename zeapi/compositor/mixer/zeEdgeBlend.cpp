// Edge blending: per screen, its own region and one ramp record per overlapping edge-blend screen.
#include <algorithm>

#include "zeapi/compositor/mixer/zeWorkspace.h"

void zeWorkspace::ReleaseEdgeBlendFansForScreen(_screenProps* screen) {
  for (edgeBlendFan& record : screen->edgeBlendFans) zeReleaseFan(&record.fan);
  screen->edgeBlendFans.clear();
}

void zeWorkspace::BuildEdgeBlendFansForScreen(_screenProps* screen) {
  ReleaseEdgeBlendFansForScreen(screen);
  targetFan scratch;
  for (int j = 0; j < std::min(m_DisplayCount, zecomp::kMaxDisplaySlots); ++j) {
    const zeDisplaySlot& slot = m_Displays[j];
    for (int k = 0; k < slot.numScreens && k < zecomp::kMaxScreensUsed; ++k) {
      _screenProps* s = slot.screens[k];
      scratch.numPoints = 0;
      if (s == screen) {
        if (ScreenIntersectsScreen(screen, screen, &scratch)) {
          zeCopyFan(&screen->regionFan, scratch);
          float minX, maxX, minY, maxY;
          BuildVertsForScreen(screen, &screen->regionFan, &minX, &maxX, &minY, &maxY);
        }
        continue;
      }
      if (!ScreenIntersectsScreen(s, screen, &scratch) || !screen->isEdgeBlend || !s->isEdgeBlend) continue;
      edgeBlendFan& record = screen->edgeBlendFans.emplace_back();
      zeCopyFan(&record.fan, scratch);
      float minX, maxX, minY, maxY;
      BuildVertsForScreen(screen, &record.fan, &minX, &maxX, &minY, &maxY);
      const float w = maxX - minX, h = maxY - minY;
      const zeBlendEdge* edge;
      if (h > w) {
        record.orientation = 0;
        const float cx = (screen->rect.left + screen->rect.right * 0.5f) / screen->displaySize[0] * 2 - 1;
        const bool left = cx > (maxX + minX) * 0.5f;
        edge = &screen->blendEdges[left ? 1 : 0];
        if (edge->enabled) {
          record.side = left ? 0.0f : 1.0f;
          record.scale = (left ? -1.0f : 1.0f) / w;
          record.start = minX;
        }
      } else {
        record.orientation = 1;
        const double cy = (screen->rect.top + screen->rect.bottom * 0.5) / screen->displaySize[1] * 2 - 1;
        const bool top = cy > (maxY + minY) * 0.5;
        edge = &screen->blendEdges[top ? 2 : 3];
        if (edge->enabled) {
          record.side = top ? 0.0f : 1.0f;
          record.scale = (top ? -1.0f : 1.0f) / h;
          record.start = minY;
        }
      }
      if (edge->enabled) {
        record.invGamma = static_cast<float>(1.0 / std::max(static_cast<double>(edge->gamma) + 1.0, 0.001));
        record.radius = edge->radius;
        record.intensity = edge->intensity;
        record.curve = edge->curve;
      }
    }
  }
  zeReleaseFan(&scratch);
}
