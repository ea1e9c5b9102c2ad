// What an output's frame does per screen: background colours and their fades, the edge-blending
// and corner-pinning passes over the composed picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "zeapi/compositor/mixer/zeCornerPin.h"
#include "zeapi/compositor/mixer/zeMixer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeOutputShader.h"

namespace {

bool SameRect(const zeRect<float>& a, const zeRect<float>& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void zeMixer::SetScreenBackgroundColor(const std::string& name, zeCOLOR colour, double start, double duration) {
  std::lock_guard layers(m_Workspace.m_LayersLock);
  for (int i = 0; i < m_Workspace.m_ScreenCount && i < zecomp::kMaxScreens; ++i) {
    _screenProps& screen = m_Workspace.m_Screens[static_cast<size_t>(i)];
    if (name != screen.identifier) continue;
    screen.backgroundColor = colour;
    screen.fadeStart = start;
    screen.fadeDuration = duration;
  }
}

void zeMixer::RestoreScreenColours(const std::vector<_screenProps>& before) {
  // A colour set for a screen outlives a new screen list that names the screen again.
  for (int i = 0; i < m_Workspace.m_RealScreenCount; ++i) {
    _screenProps& screen = m_Workspace.m_Screens[static_cast<size_t>(i)];
    for (const _screenProps& old : before) {
      if (std::strncmp(old.identifier, screen.identifier, sizeof(old.identifier)) != 0) continue;
      screen.backgroundColor = old.backgroundColor;
      screen.fadeStart = old.fadeStart;
      screen.fadeDuration = old.fadeDuration;
      break;
    }
  }
}

zeCOLOR zeMixer::ScreenColour(_screenProps& screen, double t) {
  const double start = screen.fadeStart, duration = screen.fadeDuration;
  if (start > t) return screen.currentColor;
  // A fade of no length is over at once (no 0 / 0 mix).
  if (duration > 0.0 && t <= start + duration) {
    const double p = (start + duration - t) / duration;
    auto mix = [p](float current, float target) {
      return static_cast<float>(static_cast<double>(current) * p + static_cast<double>(target) * (1.0 - p));
    };
    const zeCOLOR& c = screen.currentColor;
    const zeCOLOR& g = screen.backgroundColor;
    return {mix(c.r, g.r), mix(c.g, g.g), mix(c.b, g.b), mix(c.a, g.a)};
  }
  screen.currentColor = screen.backgroundColor;
  screen.fadeStart = zecomp::kNoFade;
  return screen.currentColor;
}

zeCOLOR zeMixer::PrepareScreenBackgrounds(int d, bool secondPass, bool* clearedWithColour) {
  *clearedWithColour = false;
  zeCOLOR clear{0, 0, 0, 0};
  if (d < 0 || d >= m_Workspace.NumDisplays()) return clear;
  zeDisplaySlot& slot = m_Workspace.m_Displays[static_cast<size_t>(d)];
  const int count = std::min(slot.numScreens, zecomp::kMaxScreensUsed);
  for (int s = 0; s < count; ++s) {
    _screenProps& screen = *slot.screens[static_cast<size_t>(s)];
    const double now = RenderTime();
    const bool fading = screen.fadeStart <= now;
    const zeCOLOR c = ScreenColour(screen, now);
    // Judged by where the screen shows on the display: a screen on part of it must not colour all.
    const zeRect<float>& r = screen.rect;
    const bool covers = slot.props.width == 0 ||
                        (r.left <= 0.0f && r.top <= 0.0f && r.left + r.right >= static_cast<float>(slot.props.width) &&
                         r.top + r.bottom >= static_cast<float>(slot.props.height));
    if (count == 1 && !secondPass && covers) {
      clear = c;
      *clearedWithColour = true;
    }
    (*m_Workspace.m_ScreenBackgrounds)[static_cast<size_t>(d)][static_cast<size_t>(s)].UpdateProperties(nullptr, &c,
                                                                                                        m_Device);
    if (!fading) continue;
    // A screen shown on several displays fades alike on all of them.
    for (int j = 0; j < m_Workspace.m_ScreenCount && j < zecomp::kMaxScreens; ++j) {
      _screenProps& other = m_Workspace.m_Screens[static_cast<size_t>(j)];
      if (&other != &screen && SameRect(other.workspaceRect, screen.workspaceRect)) other.currentColor = c;
    }
  }
  return clear;
}

void zeMixer::DrawScreenBackgrounds(int d) {
  if (!m_Device || d < 0 || d >= m_Workspace.NumDisplays()) return;
  const zeDisplaySlot& slot = m_Workspace.m_Displays[static_cast<size_t>(d)];
  m_Device->SetBlendMode(0);
  for (int s = 0; s < std::min(slot.numScreens, zecomp::kMaxScreensUsed); ++s)
    (*m_Workspace.m_ScreenBackgrounds)[static_cast<size_t>(d)][static_cast<size_t>(s)].Draw(m_Device);
}

zeOutputShader* zeMixer::OutputShader(int i) {
  if (i < 0 || i >= kMaxOutputs) return nullptr;
  if (!m_OutputShaders[i] && m_Device) m_OutputShaders[i].reset(zeOutputShader::Alloc(m_Device));
  return m_OutputShaders[i].get();
}

void zeMixer::InitOutput(int i) {
  // The overlay fonts come with the overlays that draw them; the shader is what the passes need.
  OutputShader(i);
  m_OutputInitDone[static_cast<size_t>(i)] = true;
}

const zeDisplaySlot* zeMixer::BeginScreenPass(int i, int d, zeBaseOutput* output, zeOutputShader** shader) {
  *shader = OutputShader(i);
  if (!*shader || !output || d < 0 || d >= m_Workspace.NumDisplays()) return nullptr;
  // The pass reads what the previous one finished.
  m_Device->BindTexture(output->GetLastFinishedTexture(), 0, static_cast<textureShaderPath>(3));
  return &m_Workspace.m_Displays[static_cast<size_t>(d)];
}

void zeMixer::DoEdgeBlend(int i, int d, zeBaseOutput* output) {
  zeOutputShader* shader = nullptr;
  const zeDisplaySlot* pass = BeginScreenPass(i, d, output, &shader);
  if (!pass) return;
  const zeDisplaySlot& slot = *pass;
  for (int s = 0; s < std::min(slot.numScreens, zecomp::kMaxScreensUsed); ++s) {
    const _screenProps& screen = *slot.screens[static_cast<size_t>(s)];
    if (shader->UseProgram(zeOutputShader::kEdgeBlend, 0)) {
      shader->SetEdgeBlendBlackLevel(screen.blackLevel);
      if (screen.regionFan.primitive) m_Device->DrawPrimitive(screen.regionFan.primitive);
    }
    for (const edgeBlendFan& fan : screen.edgeBlendFans) {
      // A ramp along x is drawn by the program that reads the picture across its width.
      const int program = fan.orientation == 0 ? zeOutputShader::kEdgeBlendHorizontal : zeOutputShader::kEdgeBlendVertical;
      if (!shader->UseProgram(program, 0)) continue;
      // The record's ramp, side + (start - x) * scale over clip space x = 2t - 1, as the
      // program's t * scale + offset - start over the picture's 0 to 1.
      shader->SetEdgeBlendVars(static_cast<BlendEdgeCurve>(fan.curve), fan.radius, fan.intensity, fan.invGamma, 0.0f,
                               -2.0f * fan.scale, fan.side + fan.scale * (fan.start + 1.0f));
      if (fan.fan.primitive) m_Device->DrawPrimitive(fan.fan.primitive);
    }
  }
}

void zeMixer::BuildCornerPinStrip(_screenProps* screen) {
  if (!screen || !m_Device) return;
  float vertices[20];
  zeCornerPin::StripVertices(*screen, vertices);
  if (!screen->cornerPinStrip)
    screen->cornerPinStrip = zePrimitive::Alloc(kPrimitiveTriangleStrip, m_Device, "CornerPinStrip", __LINE__);
  if (screen->cornerPinStrip)
    screen->cornerPinStrip->Create("", zePrimitive::kVertexPos2Tex3, vertices, 4, 1, nullptr);
}

void zeMixer::DoCornerPin(int i, int d, zeBaseOutput* output) {
  zeOutputShader* shader = nullptr;
  const zeDisplaySlot* pass = BeginScreenPass(i, d, output, &shader);
  if (!pass) return;
  const zeDisplaySlot& slot = *pass;
  for (int s = 0; s < std::min(slot.numScreens, zecomp::kMaxScreensUsed); ++s) {
    _screenProps* screen = slot.screens[static_cast<size_t>(s)];
    if (!shader->UseProgram(zeOutputShader::kPerspectiveQuad, 0)) break;
    shader->SetColorLevels(&screen->colorLevels);
    if (!screen->cornerPinStrip) BuildCornerPinStrip(screen);
    // Rows count from the top in the output's textures, as the screen's rectangle does.
    m_Device->SetViewport(screen->rect.left, screen->rect.top, screen->rect.right, screen->rect.bottom);
    if (screen->cornerPinStrip) m_Device->DrawPrimitive(screen->cornerPinStrip);
  }
  m_Device->SetViewport(0, 0, static_cast<float>(slot.props.width), static_cast<float>(slot.props.height));
}
