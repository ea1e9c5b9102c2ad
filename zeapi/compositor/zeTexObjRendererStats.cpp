// What is drawn over an output's frame: the identity of its display and screens when asked, a
// hardware output's frame rates and adapter, a record output's encoder figures, and the advanced
// statistics (device allocations, the mixer, each layer's first object).
#include <algorithm>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/clock/zeRenderClock.h"
#include "zeapi/compositor/zeIdentifyOverlays.h"
#include "zeapi/compositor/zeOutputStats.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::DrawStatsOverlays(int i) {
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!output) return;
  if (m_StatsEnabled && m_OutputSet.IsHardwareSlot(i) && m_OutputFont && device) {
    zeOutputStatsFigures figures;
    figures.internalFps = GetFPS();
    figures.outputFps = GetRowRate(i + 1);
    if (m_RenderClock) figures.clockSource = m_RenderClock->GetSourceName();
    if (m_AdvancedStatsMask & 2u) {
      figures.objects = m_Stage.ObjectCount();
      figures.persistentMedia = GetNumPersistentMedia();
    }
    figures.adapter = device->name;
    constexpr uint32_t kColour = (0x7Fu << 24) | 0xD0D0D0u;
    device->SetBlendMode(1);
    const std::vector<std::string> lines = zeOutputStatsLines(figures);
    const float h = static_cast<float>(m_OutputFont->GetHeight());
    for (size_t k = 0; k + 1 < lines.size(); ++k)
      m_OutputFont->DrawShadowedText(20.0f, 10.0f + h * static_cast<float>(k), kColour, lines[k].c_str(), 1.0f);
    m_OutputFont->DrawText(0.0f, static_cast<float>(output->Height()) - 2.0f * h, kColour, lines.back().c_str(), 1.0f);
    device->SetBlendMode(0);
  }
  // Only outputs with statistics of their own (recordings) draw anything here.
  if (!m_OutputSet.IsHardwareSlot(i) && m_StatsEnabled) output->DrawStats(GetFPS(), m_RenderTime);
  ShowAdvanceStats(i);
}

void zeTexObjRenderer::ShowAdvanceStats(int) {
  const unsigned mask = m_AdvancedStatsMask;
  if ((mask & 7u) == 0 || !m_OutputFont || !device) return;
  int x = 20, y = 80;
  device->SetBlendMode(1);
  if (mask & 4u) device->DrawAllocationStats(&m_OutputFont, &x, &y);
  if ((mask & 1u) && m_MainAudio) {
    zeFont* font = m_OutputFont.get();
    m_MainAudio->DrawStats(&x, &y, &font);
  }
  if (mask & 2u) m_Stage.ShowFirstObjectStats(x, y, m_OutputFont);
  device->SetBlendMode(0);
}

int zeTexObjRenderer::GetNumPersistentMedia() const {
  std::lock_guard lock(m_PersistentCounterLock);
  return m_PersistentMediaCounter ? m_PersistentMediaCounter() : 0;
}

void zeTexObjRenderer::SetPersistentMediaCounter(std::function<int()> counter) {
  std::lock_guard lock(m_PersistentCounterLock);
  m_PersistentMediaCounter = std::move(counter);
}

void zeTexObjRenderer::DrawOverlays(int i, int d) {
  if (m_OutputSet.IsHardwareSlot(i) && d >= 0 && d < m_Mixer.DisplayCount()) {
    if (m_Mixer.DisplayIdentification()) ShowDisplayID(i, d);
    if (m_Mixer.ScreenIdentification()) ShowScreenID(i, d);
  }
  DrawStatsOverlays(i);
  DrawSidebarMeter(i);
}

namespace {

// What display d of output i identifies itself with; the display's size is the output's when the
// display does not say.
zeDisplayIdentity IdentityOfDisplay(zeBaseOutput& output, const zeDisplaySlot& slot, const zeGfxDevice& device) {
  zeDisplayIdentity id;
  id.kindPrefix = zeOutputKindPrefix(output.GetOutputType());
  id.outputName = output.GetName();
  id.adapter = device.name;
  if (const zeIOMode* mode = output.GetMode(output.GetCurrentModeIndex())) {
    id.width = mode->width, id.height = mode->height;
    id.interlaced = ze::IsInterlaced(mode->fieldDominance);
    id.frameRate = mode->frameRate;
  }
  id.displayWidth = static_cast<float>(slot.props.width > 0 ? slot.props.width : output.RenderTargetWidth());
  id.displayHeight = static_cast<float>(slot.props.height > 0 ? slot.props.height : output.RenderTargetHeight());
  if (device.width > 0 && device.height > 0) {
    id.referenceWidth = static_cast<float>(device.width), id.referenceHeight = static_cast<float>(device.height);
  }
  return id;
}

}  // namespace

void zeTexObjRenderer::ShowDisplayID(int i, int d) {
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!output || !device || d < 0 || d >= m_Mixer.DisplayCount()) return;
  if (!m_OverlayMediumFont) m_OverlayMediumFont = device->LoadFont("Lucida Grande30", "misc.ark");
  const zeDisplayIdentity id = IdentityOfDisplay(*output, Workspace().m_Displays[static_cast<size_t>(d)], *device);
  device->SetBlendMode(1);
  const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  zePrimitive* frame = m_DisplayFrames[static_cast<size_t>(i)].release();
  zeGfxDevice::MakeRectOutline(device.get(), &frame, 0.0f, 0.0f, id.displayWidth, id.displayHeight, 5.0f, grey,
                               2.0f / id.displayWidth, 2.0f / id.displayHeight);
  m_DisplayFrames[static_cast<size_t>(i)].reset(frame);
  if (frame) device->DrawPrimitive(frame);
  if (m_OverlayMediumFont) {
    zeOverlayDeviceFont font(m_OverlayMediumFont.get());
    zeDrawDisplayIdentity(font, id);
  }
  device->SetBlendMode(0);
}

void zeTexObjRenderer::ShowScreenID(int i, int d) {
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!output || !device || d < 0 || d >= m_Mixer.DisplayCount()) return;
  if (!m_OverlayMediumFont) m_OverlayMediumFont = device->LoadFont("Lucida Grande30", "misc.ark");
  if (!m_OverlayMediumFont || !m_OutputFont) return;
  zeWorkspace& workspace = Workspace();
  const zeDisplaySlot& slot = workspace.m_Displays[static_cast<size_t>(d)];
  const zeDisplayIdentity display = IdentityOfDisplay(*output, slot, *device);
  zeOverlayDeviceFont medium(m_OverlayMediumFont.get()), small(m_OutputFont.get());
  device->SetBlendMode(1);
  const int count = std::min(slot.numScreens, workspace.m_ScreenIdCount[static_cast<size_t>(d)]);
  for (int s = 0; s < count; ++s) {
    const _screenProps& props = *slot.screens[static_cast<size_t>(s)];
    for (zePrimitive* mark : {workspace.m_ScreenIdFill[static_cast<size_t>(d)][static_cast<size_t>(s)],
                              workspace.m_ScreenIdOutline[static_cast<size_t>(d)][static_cast<size_t>(s)]}) {
      if (mark) device->DrawPrimitive(mark);
    }
    zeScreenIdentity screen;
    screen.screenName = props.identifier;
    screen.kindPrefix = display.kindPrefix;
    screen.outputName = display.outputName;
    screen.x = props.rect.left, screen.y = props.rect.top, screen.width = props.rect.right,
    screen.height = props.rect.bottom;
    screen.colour = props.outlineColor;
    zeDrawScreenIdentity(medium, small, screen, display);
  }
  device->SetBlendMode(0);
}
