// The workspace drawn into an output that shows it rather than a display.
#include <algorithm>

#include "zeapi/compositor/mixer/zeMixer.h"
#include "zeapi/compositor/mixer/zeWorkspaceFit.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

zeWorkspaceFit zeFitWorkspace(float aspect, int width, int height, int margin) {
  if (aspect <= 0.0f || width <= 0 || height <= 0) return {};
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const float drawnHeight = std::min(H, W / aspect);
  const float drawnWidth = H < W / aspect ? aspect * H : W;
  zeWorkspaceFit fit;
  fit.x = margin + static_cast<int>((W - drawnWidth) / 2.0f);
  fit.y = margin + static_cast<int>((H - drawnHeight) / 2.0f);
  fit.width = std::max(0, static_cast<int>(drawnWidth) - 2 * margin);
  fit.height = std::max(0, static_cast<int>(drawnHeight) - 2 * margin);
  return fit;
}

int zeMixer::DrawWorkspacePreview(zeBaseOutput* output, int width, int height, int margin,
                                  const std::function<void()>& overlays) {
  if (!output || !m_Device) return 0;
  if (!output->StartRender(0, zeCOLOR{0.2f, 0.2f, 0.2f, 1.0f}, true, 0, "DrawWorkspacePreview")) return 0;
  const int cw = m_CanvasWidth, ch = m_CanvasHeight;
  const zeWorkspaceFit fit =
      zeFitWorkspace(ch > 0 ? static_cast<float>(cw) / static_cast<float>(ch) : 0.0f, width, height, margin);
  if (fit.width > 0 && fit.height > 0) {
    m_Device->SetViewport(static_cast<float>(fit.x), static_cast<float>(fit.y), static_cast<float>(fit.width),
                          static_cast<float>(fit.height));
    m_Device->SetBlendMode(1);
    const int displays = std::min(m_Workspace.NumDisplays(), kMaxOutputs);
    m_Frame.ForEachObject([&](int, zeTexObj* object) {
      for (int d = 0; d < displays; ++d) object->RenderPreviewTargets(d, m_Drawer);
    });
    m_Device->SetBlendMode(0);
    m_Device->SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
  }
  if (overlays) overlays();
  output->FinishRender(0, RenderTime());
  return 0;
}
