// Screens, display slots, layer records and the workspace update's geometry steps.
#include "zeapi/compositor/mixer/zeWorkspace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/texobj/zeTexObj.h"

void zeReleaseFan(targetFan* fan) { zeTexObj::ReleaseTargetObjects(fan); }

void zeCopyFan(targetFan* to, const targetFan& from) {
  if (to != &from) zeTexObj::CopyTarget(to, &from);
}

void targetFanList::Append(const targetFan& fan) {
  // One copy of the record; a copy never shares the vertex buffer.
  // Fans are large records: start with room for a few rather than growing one by one.
  if (fans.capacity() == 0) fans.reserve(4);
  fans.push_back(fan);
  fans.back().primitive = nullptr;
}

void targetFanList::Reset() {
  for (targetFan& fan : fans) zeReleaseFan(&fan);
  fans.clear();
}

void targetFanList::CopyFrom(const targetFanList& other) {
  Reset();
  fans.reserve(other.fans.size());
  for (const targetFan& fan : other.fans) Append(fan);
}

void _screenProps::AssignDescription(const _screenProps& from) {
  if (this == &from) return;
  const targetFan region = regionFan;
  std::vector<edgeBlendFan> records = std::move(edgeBlendFans);
  // Built from the old corners: made again for the new ones on first use.
  delete cornerPinStrip;
  *this = from;
  regionFan = region;
  edgeBlendFans = std::move(records);
  cornerPinStrip = nullptr;
}

zeScreenBackground::~zeScreenBackground() { delete m_Primitive; }

void zeScreenBackground::UpdateProperties(const Position* position, const zeCOLOR* colour, zeGfxDevice* device) {
  if (!position && !colour) return;
  bool changed = false;
  if (position) {
    // A NaN never equals, so it always counts as a change.
    const bool same = position->scaleX == m_Position.scaleX && position->scaleY == m_Position.scaleY &&
                      position->x == m_Position.x && position->width == m_Position.width &&
                      position->y == m_Position.y && position->height == m_Position.height;
    if (!same) {
      m_Position = *position;
      changed = true;
    }
  }
  if (colour && std::memcmp(colour, &m_Colour, sizeof(zeCOLOR)) != 0) {
    m_Colour = *colour;
    changed = true;
  }
  if (!device) {
    ZE_ASSERT(false, "attempted to update screen background properites without a valid graphics device!");
    return;
  }
  if (!changed) return;
  const float rgba[4] = {m_Colour.r, m_Colour.g, m_Colour.b, m_Colour.a};
  zeGfxDevice::MakeFilledRect(device, &m_Primitive, m_Position.x, m_Position.y, m_Position.x + m_Position.width,
                              m_Position.y + m_Position.height, rgba, m_Position.scaleX, m_Position.scaleY);
  ++m_Rebuilds;
}

void zeScreenBackground::Draw(zeGfxDevice* device) {
  if (m_Colour.a > 0.0f && device && m_Primitive) device->DrawPrimitive(m_Primitive);
}

zeWorkspace::zeWorkspace(zeGfxDevice* device)
    : m_Device(device),
      m_ScreenBackgrounds(
          std::make_unique<std::array<std::array<zeScreenBackground, zecomp::kMaxScreens>, zecomp::kMaxDisplaySlots>>()) {
  maxLayersPerTargetSet = [] { return 15; };
}

zeWorkspace::~zeWorkspace() { Release(); }

void zeWorkspace::Release() {
  ReleaseBlendGroups();
  ReleaseTmpTargets();
  for (auto& slot : m_ScreenIdFill)
    for (zePrimitive*& p : slot) delete std::exchange(p, nullptr);
  for (auto& slot : m_ScreenIdOutline)
    for (zePrimitive*& p : slot) delete std::exchange(p, nullptr);
  for (_screenProps& screen : m_Screens) {
    ReleaseEdgeBlendFansForScreen(&screen);
    zeReleaseFan(&screen.regionFan);
    delete std::exchange(screen.cornerPinStrip, nullptr);
  }
  for (auto& layer : m_LayerRecords) {
    for (zeLayerTarget& target : layer.second.targets) {
      for (auto& list : target.fanLists) list.Reset();
      for (auto& list : target.previewFanLists) list.Reset();
    }
    layer.second.targetTextures.clear();
  }
  m_ScreenBackgrounds = std::make_unique<std::array<std::array<zeScreenBackground, zecomp::kMaxScreens>, zecomp::kMaxDisplaySlots>>();
}

int zeWorkspace::NumDisplays() {
  const int sum = m_DisplayCount + m_TargetPreviewCount;
  if (sum > zecomp::kMaxDisplaySlots) {
    zeMessage(kMessageTypeWarning, "Display count: %d", sum);
    return zecomp::kMaxDisplaySlots;
  }
  return sum;
}

layerProps& zeWorkspace::Layer(int layer) { return m_LayerRecords[layer]; }

void zeWorkspace::SetScreens(int count, const _screenProps* screens, int realCount) {
  count = std::clamp(count, 0, zecomp::kMaxScreensUsed);
  for (int i = 0; i < count; ++i) m_Screens[i].AssignDescription(screens[i]);
  m_ScreenCount = count;
  m_RealScreenCount = std::clamp(realCount, 0, count);
}

void zeWorkspace::SetDisplays(int count, const _displayProps* displays) {
  count = std::clamp(count, 0, zecomp::kMaxDisplaySlots);
  for (int i = 0; i < count; ++i) m_Displays[i].props = displays[i];
  m_DisplayCount = count;
}

std::vector<_targetProps> zeWorkspace::BoundedTargets(int layer, const std::vector<_targetProps>& targets) {
  std::vector<_targetProps> kept;
  kept.reserve(std::min(targets.size(), kMaxLayerTargets));
  size_t again = 0;
  for (const _targetProps& target : targets) {
    const bool listed = std::any_of(kept.begin(), kept.end(), [&](const _targetProps& k) {
      return _targetProps::AreEqual(k, target) && k.flipMode == target.flipMode && k.scale == target.scale &&
             k.pivot[0] == target.pivot[0] && k.pivot[1] == target.pivot[1];
    });
    if (listed) {
      ++again;
    } else if (kept.size() < kMaxLayerTargets) {
      kept.push_back(target);
    } else {
      zeMessage(kMessageTypeWarning, "Layer %d: %d targets given, the first %d different ones kept", layer,
                static_cast<int>(targets.size()), static_cast<int>(kMaxLayerTargets));
      break;
    }
  }
  if (again > 0)
    zeMessage(kMessageTypeDebug, "Layer %d: %d targets listed again, kept once", layer, static_cast<int>(again));
  return kept;
}

void zeWorkspace::SetLayerTargets(int layer, const std::vector<_targetProps>& targets) {
  const std::vector<_targetProps> bounded = BoundedTargets(layer, targets);
  std::lock_guard layers(m_LayersLock);
  std::lock_guard lock(m_TargetsLock);
  layerProps& record = Layer(layer);
  record.targets.clear();
  record.targets.resize(bounded.size());
  for (size_t i = 0; i < bounded.size(); ++i) record.targets[i].props = bounded[i];
}

bool zeWorkspace::SetLayerBlendMode(int layer, int mode) {
  std::lock_guard lock(m_LayersLock);
  layerProps& record = Layer(layer);
  if (record.blendMode == mode) return false;
  record.blendMode = mode;
  if (record.join && !record.join->layers.empty() && record.join->layers[0] == layer) RemoveJoin(record.join);
  if (mode > 27) AddJoin(layer, mode);
  for (zeLayerTarget& target : record.targets) target.props.blendMode = mode;
  return true;
}

void zeWorkspace::RectToVerts(const zeRect<float>* rect, float* corners) {
  const float x = rect->left, y = rect->top, w = rect->right, h = rect->bottom;
  const float out[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
  std::copy(out, out + 8, corners);
}

void zeWorkspace::RotateVerts(int count, float* pairs, float angle, float cx, float cy, float aspect) {
  if (count < 1) return;
  const float radians = angle / 180.0f * 3.1415927f;
  const float c = std::cos(radians), s = std::sin(radians);
  for (int i = 0; i < count; ++i) {
    const float x = pairs[2 * i] - cx, y = pairs[2 * i + 1] - cy;
    pairs[2 * i] = c * x - s * y / aspect + cx;
    pairs[2 * i + 1] = c * y + s * x * aspect + cy;
  }
}

void zeWorkspace::TranslateVerts(int count, float* pairs, float dx, float dy) {
  for (int i = 0; i < count; ++i) {
    pairs[2 * i] += dx;
    pairs[2 * i + 1] += dy;
  }
}

void zeWorkspace::ComputeWorkspaceRect() {
  float minX = 999999.0f, minY = 999999.0f, maxX = -999999.0f, maxY = -999999.0f;
  for (int i = 0; i < m_ScreenCount; ++i) {
    const _screenProps& s = m_Screens[i];
    float corners[8];
    RectToVerts(&s.workspaceRect, corners);
    const float t = static_cast<float>(s.rotation) / 180.0f * 3.1415927f;
    const float c = std::cos(t), sn = std::sin(t);
    for (int k = 0; k < 4; ++k) {
      const float dx = corners[2 * k] - s.pivot[0], dy = corners[2 * k + 1] - s.pivot[1];
      const float x = s.pivot[0] + dx * c - dy * sn, y = s.pivot[1] + dx * sn + dy * c;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  float width = maxX - minX, height = maxY - minY, x = minX, y = minY;
  constexpr float kWide = 1.7777778f;
  if (kWide * height > width) {
    const float wider = kWide * height;
    x -= (wider - width) * 0.5f;
    width = wider;
  } else {
    const float taller = width / kWide;
    y -= (taller - height) * 0.5f;
    height = taller;
  }
  m_WorkspaceRect.width = width, m_WorkspaceRect.height = height, m_WorkspaceRect.x = x, m_WorkspaceRect.y = y;
}

void zeWorkspace::ResolveScreenColorsForPreviews() {
  const int first = m_RealScreenCount, n = m_ScreenCount;
  if (first <= 0 || first >= n) return;
  for (int i = first; i < n; ++i) {
    for (int j = 0; j < first; ++j) {
      const zeRect<float>& a = m_Screens[j].workspaceRect;
      const zeRect<float>& b = m_Screens[i].workspaceRect;
      if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom) {
        m_Screens[i].backgroundColor = m_Screens[j].backgroundColor;
        m_Screens[i].currentColor = m_Screens[j].backgroundColor;
        m_Screens[i].fadeStart = zecomp::kNoFade;
      }
    }
  }
}

void zeWorkspace::FindScreensForDisplay(int d) {
  zeDisplaySlot& slot = m_Displays[d];
  slot.numScreens = 0;
  m_ScreenIdCount[d] = 0;
  const float dw = static_cast<float>(slot.props.width), dh = static_cast<float>(slot.props.height);
  const int type = m_Device && m_Device->factory ? static_cast<int>(m_Device->factory->GetDeviceType()) : 0;
  for (int i = 0; i < m_ScreenCount; ++i) {
    _screenProps& screen = m_Screens[i];
    if (std::strncmp(screen.name, slot.props.name, sizeof(screen.name)) != 0) continue;
    slot.screens[slot.numScreens] = &screen;
    screen.fadeStart = zecomp::kNoFade;
    screen.displaySize[0] = dw, screen.displaySize[1] = dh;
    if (slot.numScreens >= zecomp::kMaxScreensUsed) continue;
    zeRect<float> r = screen.rect;
    if (type == kGfxDeviceOpenGL) {
      r.top = dh - r.top - r.bottom;
    } else if (type != kGfxDeviceBase && type != kGfxDeviceNone && type != kGfxDeviceDirect3D11) {
      r = {};
    }
    const float sx = dw != 0.0f ? 2.0f / dw : 0.0f, sy = dh != 0.0f ? 2.0f / dh : 0.0f;
    if (m_Device) {
      const float fill[4] = {1.0f, 1.0f, 1.0f, 0.08f};
      const float outline[4] = {screen.outlineColor.r, screen.outlineColor.g, screen.outlineColor.b,
                                screen.outlineColor.a};
      zeGfxDevice::MakeFilledRect(m_Device, &m_ScreenIdFill[d][slot.numScreens], r.left, r.top, r.left + r.right,
                                  r.top + r.bottom, fill, sx, sy);
      zeGfxDevice::MakeRectOutline(m_Device, &m_ScreenIdOutline[d][slot.numScreens], r.left, r.top,
                                   r.left + r.right, r.top + r.bottom, 5.0f, outline, sx, sy);
    }
    screen.currentColor = screen.backgroundColor;
    const zeScreenBackground::Position position{r.left, r.top, r.right, r.bottom, sx, sy};
    (*m_ScreenBackgrounds)[d][slot.numScreens].UpdateProperties(&position, &screen.currentColor, m_Device);
    ++m_ScreenIdCount[d];
    ++slot.numScreens;
  }
}

zeRenderTexture* zeWorkspace::AllocTargetTexture(zeGfxDevice* device, int width, int height) {
  renderTextureDesc record;
  record.desc.width = width;
  record.desc.pitch = width * 4;
  record.desc.height = height;
  record.desc.size = record.desc.pitch * height;
  record.desc.uploadFormat = record.desc.format = texturePixelFormatRGBA;
  record.desc.access = textureAccessRenderTarget;
  record.desc.sampleMode = 1;
  record.desc.wrapMode = 0;
  record.desc.hasAlpha = 0;
  record.desc.canCache = 0;
  record.count = 1;
  record.hasDepth = false;
  return zeRenderTexture::Alloc(device, &record, "zeTexObjRenderer::targetTexture", __LINE__);
}

void zeWorkspace::SizeTargetTexture(int layer, int t, const _screenProps& screen) {
  layerProps& record = Layer(layer);
  if (t >= static_cast<int>(record.targetTextures.size())) record.targetTextures.resize(t + 1);
  zeLayerTargetTexture& entry = record.targetTextures[t];
  _targetTexture& tt = entry.record;
  const double aspect = tt.height != 0 ? static_cast<double>(tt.width) / tt.height : 1.0;
  int needW, needH;
  if (tt.width > tt.height) {
    const float s = screen.rect.right / screen.workspaceRect.right;
    needW = static_cast<int>(static_cast<double>(tt.width) * s);
    needH = static_cast<int>(needW / aspect);
  } else {
    const float s = screen.rect.bottom / screen.workspaceRect.bottom;
    needH = static_cast<int>(static_cast<double>(tt.height) * s);
    needW = static_cast<int>(aspect * needH);
  }
  if (layer < m_NumLayers - 1) {
    if (tt.txWidth < needW || tt.txHeight < needH) {
      tt.txWidth = tt.windowWidth = needW;
      tt.txHeight = tt.windowHeight = needH;
      tt.target.reset();
    }
    if (!tt.target && m_Device && tt.txWidth > 0 && tt.txHeight > 0)
      tt.target.reset(AllocTargetTexture(m_Device, tt.txWidth, tt.txHeight));
  }
  m_MaxTargetWidth = std::max(m_MaxTargetWidth, tt.txWidth);
  m_MaxTargetHeight = std::max(m_MaxTargetHeight, tt.txHeight);
}

void zeWorkspace::BuildTargetsForLayer(int layer) {
  std::lock_guard lock(m_TargetsLock);
  layerProps& record = Layer(layer);
  if (record.targets.empty()) return;
  const int numTargets = static_cast<int>(record.targets.size());
  for (int d = 0; d < NumDisplays(); ++d) {
    for (zeLayerTarget& target : record.targets) {
      target.fanLists[d].Reset();
      target.previewFanLists[d].Reset();
    }
  }
  targetFan fan, preview;
  for (int d = 0; d < NumDisplays(); ++d) {
    const zeDisplaySlot& slot = m_Displays[d];
    for (int s = 0; s < slot.numScreens && s < zecomp::kMaxScreensUsed; ++s) {
      for (int t = 0; t < numTargets; ++t) {
        fan.numPoints = preview.numPoints = 0;
        zeLayerTarget& target = record.targets[t];
        if (!TargetIntersectsScreen(&target.props, slot.screens[s], &fan, &preview)) continue;
        SizeTargetTexture(layer, t, *slot.screens[s]);
        fan.targetIndex = preview.targetIndex = t;
        fan.screenIndex = preview.screenIndex = s;
        fan.layer = preview.layer = layer;
        target.fanLists[d].Append(fan);
        target.previewFanLists[d].Append(preview);
      }
    }
  }
}

void zeWorkspace::UpdateGeometry(bool blendGroups) {
  ReleaseBlendGroups();
  ComputeWorkspaceRect();
  ResolveScreenColorsForPreviews();
  for (int d = 0; d < NumDisplays(); ++d) FindScreensForDisplay(d);
  m_MaxTargetWidth = m_MaxTargetHeight = 2048;
  for (int layer = 0; layer < m_NumLayers; ++layer) {
    layerProps& record = Layer(layer);
    record.targetTextures.resize(record.targets.size());
    for (size_t t = 0; t < record.targets.size(); ++t) {
      const _targetProps& p = record.targets[t].props;
      zeLayerTargetTexture& entry = record.targetTextures[t];
      const int wantW = static_cast<int>(p.rect.right), wantH = static_cast<int>(p.rect.bottom);
      const int fullW = p.srcRect.right != 0.0f ? static_cast<int>(p.srcSize[0] * p.rect.right / p.srcRect.right) : 0;
      const int fullH = p.srcRect.bottom != 0.0f ? static_cast<int>(p.srcSize[1] * p.rect.bottom / p.srcRect.bottom) : 0;
      if (entry.record.width != wantW || entry.record.height != wantH || entry.fullWidth != fullW ||
          entry.fullHeight != fullH) {
        entry.record.width = wantW, entry.record.height = wantH;
        entry.fullWidth = fullW, entry.fullHeight = fullH;
        if (p.srcRect.right != p.srcSize[0] || p.srcRect.bottom != p.srcSize[1]) {
          entry.cropWidth = static_cast<int>(p.srcSize[0]), entry.cropHeight = static_cast<int>(p.srcSize[1]);
        }
        entry.record.target.reset();
      }
      entry.record.props = p;
    }
    BuildTargetsForLayer(layer);
  }
  if (blendGroups) FindBlendGroups();
  for (int d = 0; d < NumDisplays(); ++d) {
    for (int s = 0; s < m_Displays[d].numScreens && s < zecomp::kMaxScreensUsed; ++s) {
      BuildEdgeBlendFansForScreen(m_Displays[d].screens[s]);
    }
  }
}
