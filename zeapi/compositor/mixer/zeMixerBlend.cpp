// Drawing blend groups: one generated blend program per distinct member structure, kept in a small
// cache that shares each program with the groups using it; per fan the members' textures and
// texture windows. Also the output program set-up of one ordinary target fan, and the layer stack:
// fans of one shape over a cleared display held back and drawn as one pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "zeapi/compositor/mixer/zeMixer.h"
#include "zeapi/gfx/blend/zeBlendShader.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeQuadGeometry.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/texobj/zeTexObj.h"

zeCOLOR zeMixer::DisplayColour(int slot, bool finishFade) {
  _displayProps& d = m_Workspace.m_Displays[std::clamp(slot, 0, zecomp::kMaxDisplaySlots - 1)].props;
  if (!d.fadeActive) return d.currentColor;
  const double remaining = d.fadeStart + d.fadeDuration - RenderTime();
  if (remaining <= 0.0) {
    if (finishFade) {
      d.fadeActive = 0;
      d.currentColor = d.targetColor;
    }
    return d.targetColor;
  }
  const double f = d.fadeDuration > 0.0 ? remaining / d.fadeDuration : 0.0;
  auto mix = [&](float target, float current) {
    return static_cast<float>(target * (1.0 - f) + current * f);
  };
  return {mix(d.targetColor.r, d.currentColor.r), mix(d.targetColor.g, d.currentColor.g),
          mix(d.targetColor.b, d.currentColor.b), mix(d.targetColor.a, d.currentColor.a)};
}

int zeMixer::CheckBlendShaderCache(_targetBlendGroup* group, int kind) {
  const BlendShaderCache& cache = m_BlendShaderCache[kind];
  for (int i = 0; i < cache.count; ++i) {
    if (zeWorkspace::CompareBlendGroup(&cache.entries[i], group)) {
      group->shaders[kind] = cache.entries[i].shaders[kind];
      return 1;
    }
  }
  return 0;
}

void zeMixer::LoadBlendShader(_targetBlendGroup* group, int slot, int kind) {
  if (kind < 0 || kind > 1 || CheckBlendShaderCache(group, kind)) return;
  const zeCOLOR colour = DisplayColour(slot, false);
  std::shared_ptr<zeBlendShader> shader(zeBlendShader::Alloc(m_Device, &colour, "LoadBlendShader", __LINE__));
  if (shader) {
    shader->Configure(group->numMembers - 2, group->memberBlendModes, group->memberOpacities,
                      group->exactTexels);
    shader->UseProgram();
  }
  group->shaders[kind] = shader;
  // Entries are reused from the start after the 64th; a replaced program lives on while a group
  // still draws with it.
  BlendShaderCache& cache = m_BlendShaderCache[kind];
  const int index = cache.count;
  cache.count = index < zecomp::kBlendShaderCacheSize - 1 ? index + 1 : 0;
  _targetBlendGroup& entry = cache.entries[index];
  entry.numMembers = group->numMembers;
  entry.seedLayer = group->seedLayer;
  entry.displaySlot = group->displaySlot;
  entry.seedTarget = group->seedTarget;
  entry.exactTexels = group->exactTexels;
  std::copy(std::begin(group->memberLayers), std::end(group->memberLayers), entry.memberLayers);
  std::copy(std::begin(group->memberTargets), std::end(group->memberTargets), entry.memberTargets);
  std::copy(std::begin(group->memberBlendModes), std::end(group->memberBlendModes), entry.memberBlendModes);
  std::copy(std::begin(group->memberOpacities), std::end(group->memberOpacities), entry.memberOpacities);
  entry.shaders[kind] = shader;
}

int zeMixer::GetLayerTextureScales(int layer, int target, _targetScales& scales) {
  scales = _targetScales();
  zeTexObj* object = m_Frame.First(layer);
  if (!object) return 0;
  const layerProps& record = m_Workspace.Layer(layer);
  const int flip = target >= 0 && target < static_cast<int>(record.targets.size())
                       ? record.targets[target].props.flipMode
                       : 0;
  return object->GetAdjustedTC(target, static_cast<zeFlipMode>(flip), scales);
}

zeTexture* zeMixer::GetLayerTexture(int layer, int slot, int target) {
  zeTexObj* object = m_Frame.At(layer, slot);
  if (object && target >= 0 && target < static_cast<int>(object->targetTextures.size()) &&
      object->targetTextures[target].texture) {
    return object->targetTextures[target].texture;
  }
  return m_ClearTexture;
}

void zeMixer::BuildBlendGroupFan(_targetBlendGroup* group, targetFan* fan, const std::pair<int, int>* sizes,
                                 int targetWidth, int targetHeight, bool* exact) {
  const int m = std::clamp(group->numMembers, 0, zecomp::kMaxGroupMembers);
  const int p = std::min(fan->numPoints, static_cast<int>(targetFan::kMaxPoints));
  const int stride = 3 + 2 * m;
  std::vector<float> data(static_cast<size_t>(p * stride));
  _targetScales scales[zecomp::kMaxGroupMembers];
  int found = 0;
  for (int i = 0; i < m; ++i)
    found += GetLayerTextureScales(group->memberLayers[i], group->memberTargets[i], scales[i]);
  for (int k = 0; k < p; ++k) {
    const ze_vertex_ptt& point = fan->points[k % 2 == 0 ? k / 2 : p - 1 - k / 2];
    float* v = &data[static_cast<size_t>(k * stride)];
    v[0] = static_cast<float>(point.x), v[1] = static_cast<float>(point.y),
    v[2] = static_cast<float>(point.z);
    for (int i = 0; i < m; ++i) {
      const float* tc = point.tc[std::clamp(m - 1 - i, 0, 15)];
      v[3 + 2 * i] = tc[0] * scales[i].scaleU + scales[i].centreU;
      v[4 + 2 * i] = tc[1] * scales[i].scaleV + scales[i].centreV;
    }
  }
  if (exact && *exact) {
    *exact = sizes && targetWidth > 0 && targetHeight > 0;
    for (int i = 0; i < m - 1 && *exact; ++i) {
      const auto [w, h] = sizes[i];
      if (w == 0 && h == 0) continue;
      *exact = ze::TexelsOnPixels(data.data(), stride, p, 3 + 2 * i, w, h, targetWidth, targetHeight);
    }
  }
  if (!fan->primitive) {
    fan->primitive = zePrimitive::Alloc(kPrimitiveTriangleStrip, m_Device, "BlendGroupFan", __LINE__);
  } else if (found == 0) {
    return;  // no member has an object: the last vertices stay
  }
  if (fan->primitive) fan->primitive->Create("", zePrimitive::kVertexPosTexN, data.data(), p, m, nullptr);
}

void zeMixer::RenderBlendGroup(int slot, _targetBlendGroup* group, int kind, int targetWidth,
                               int targetHeight) {
  std::lock_guard lock(m_Workspace.m_LayersLock);
  const int inputs = std::clamp(group->numMembers - 1, 0, zecomp::kMaxGroupMembers);
  zeTexture* textures[zecomp::kMaxGroupMembers] = {};
  std::pair<int, int> sizes[zecomp::kMaxGroupMembers] = {};
  for (int i = 0; i < inputs; ++i) {
    textures[i] = GetLayerTexture(group->memberLayers[i], 0, group->memberTargets[i]);
    // The blank texture is zero everywhere: any texel of it is what filtering would give.
    if (textures[i] && textures[i] != m_ClearTexture)
      sizes[i] = {textures[i]->desc.width, textures[i]->desc.height};
  }
  targetFanList& fans = kind == 0 ? group->fans : group->previewFans;
  const int count = std::min(group->fans.numFans(), fans.numFans());
  bool exact = kind == 0 && count > 0;
  for (int f = 0; f < count; ++f)
    BuildBlendGroupFan(group, &fans.fans[f], sizes, targetWidth, targetHeight, &exact);
  if (exact != group->exactTexels) {
    // The other program of this structure, from the cache or made now.
    group->exactTexels = exact;
    group->shaders[kind].reset();
  }
  if (!group->shaders[kind]) LoadBlendShader(group, slot, kind);
  zeBlendShader* shader = group->shaders[kind].get();
  if (!shader) return;
  shader->UseProgram();
  const zeCOLOR colour = DisplayColour(slot, true);
  const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
  shader->SetScreenColor(rgba);
  for (int f = 0; f < count; ++f) {
    targetFan& fan = fans.fans[f];
    shader->UseProgram();
    bool any = false;
    for (int i = 0; i < inputs; ++i) {
      const int layer = group->memberLayers[i], target = group->memberTargets[i];
      zeTexture* texture = textures[i];
      const layerProps& record = m_Workspace.Layer(layer);
      float alpha = 0.0f;
      if (!record.hidden && !m_Frame.allHidden) {
        const bool valid = target >= 0 && target < static_cast<int>(record.targets.size());
        const _targetProps* props = valid ? &record.targets[target].props : nullptr;
        alpha = props && props->blendMode > 27
                    ? 1.0f
                    : record.opacity * static_cast<float>(props ? props->transitionOpacity : 0.0);
      }
      shader->SetOpacity(i, alpha);
      m_Device->BindTexture(texture, i, static_cast<textureShaderPath>(3));
      // A picture stretched over its target keeps its own edge colour instead of fading into the
      // transparent border; the wrap is given back after the draw.
      if (texture) texture->SetWrapMode(zeTextureWrapClamp);
      any = any || texture != m_ClearTexture;
    }
    if (any && fan.primitive) {
      shader->UseProgram();
      m_Device->DrawPrimitive(fan.primitive);
    }
    for (int i = 0; i < inputs; ++i) {
      zeTexture* texture = textures[i];
      if (!texture) continue;
      m_Device->BindTexture(texture, i, static_cast<textureShaderPath>(3));
      texture->SetWrapMode(zeTextureWrapBorder);
    }
  }
}

void zeMixer::RenderBlendGroups(int slot, int kind, int targetWidth, int targetHeight) {
  for (int i = 0; i < m_Workspace.m_BlendGroupCount; ++i) {
    _targetBlendGroup* group = m_Workspace.m_BlendGroups[i].get();
    if (group && group->displaySlot == slot) RenderBlendGroup(slot, group, kind, targetWidth, targetHeight);
  }
}

float zeMixer::FanOpacity(const targetFan* fan) {
  if (fan->layer < 0 || fan->layer >= m_Workspace.m_NumLayers) return 1.0f;
  const layerProps& record = m_Workspace.Layer(fan->layer);
  const bool valid = fan->targetIndex >= 0 && fan->targetIndex < static_cast<int>(record.targets.size());
  if (record.hidden || m_Frame.allHidden) return 0.0f;
  return record.opacity *
         static_cast<float>(valid ? record.targets[fan->targetIndex].props.transitionOpacity : 0.0);
}

namespace {

// Whether a layer fan's strip (vertex type 0) covers its whole target.
bool CoversTarget(const zePrimitive* strip) {
  return strip && strip->vertexType == zePrimitive::kVertexPosTex2 &&
         strip->kind == kPrimitiveTriangleStrip &&
         ze::StripCoversViewport(strip->Vertices(), 7, strip->m_NumVertices);
}

}  // namespace

bool zeMixer::SetTargetShader(targetFan* fan, int slot, int output, int hasTexture, int alphaMode,
                              const zeTexture* texture) {
  if (!fan || slot < 0 || slot >= m_Workspace.NumDisplays()) return false;
  const float opacity = FanOpacity(fan);
  if (output < 0 || output >= kMaxOutputs) return false;
  if (!m_OutputShaders[output] && m_Device) m_OutputShaders[output].reset(zeOutputShader::Alloc(m_Device));
  zeOutputShader* shader = m_OutputShaders[output].get();
  if (!shader) return false;
  // The program hands on premultiplied colour, so blending takes it as it is: the opacity and a
  // straight picture's alpha are applied once, in the program.
  // The first fan over a transparent clear: blending would add nothing to it, and costs a software
  // rasteriser a read and a blend of every pixel.
  const int blend = alphaMode == 0 || m_TargetUntouched ? 0 : 2;
  m_TargetUntouched = false;
  const int set = hasTexture ? 1 : alphaMode == 1 ? 0 : 2;
  const bool texels = texture && shader->LaysTexelsOnPixels(fan->primitive, set, texture);
  const bool result =
      shader->UseProgram(texels ? zeOutputShader::kCopyOpacityTexels : zeOutputShader::kCopyOpacity, blend);
  shader->SetOpacity(opacity, set);
  if (result && fan->primitive) {
    // Written without blending over every pixel, the fan leaves nothing of a clear before it.
    SettleClear(blend == 0 && CoversTarget(fan->primitive));
    m_TexelLayers += texels ? 1 : 0;
  }
  return result;
}

void zeMixer::SettleClear(bool covered) {
  zeBaseOutput* output = std::exchange(m_HeldClear, nullptr);
  if (!output) return;
  if (covered) {
    ++m_ClearsLeftOut;
  } else {
    output->ClearStarted(m_HeldClearColour);
  }
}

void zeMixer::OpenStack(bool clearedWithColour, const zeCOLOR& clear) {
  m_StackCount = 0;
  const float levels[4] = {clear.r, clear.g, clear.b, clear.a};
  // Levels 0 and 1 are the only clear colours every target stores without rounding.
  m_StackOpen =
      m_LayerStacking && clearedWithColour &&
      std::all_of(std::begin(levels), std::end(levels), [](float v) { return v == 0.0f || v == 1.0f; });
  for (int c = 0; c < 4; ++c) m_StackBackground[c] = levels[c] * 255.0f;
}

bool zeMixer::JoinsStack(const targetFan* fan, int output) const {
  const zePrimitive* strip = fan ? fan->primitive : nullptr;
  if (!strip || !strip->Vertices() || strip->vertexType != zePrimitive::kVertexPosTex2 ||
      strip->kind != kPrimitiveTriangleStrip || m_StackCount >= zeOutputShader::kMaxStack)
    return false;
  if (m_StackCount == 0) return true;
  const StackedFan& first = m_Stacked[0];
  const zePrimitive* base = first.fan->primitive;
  if (output != first.output || strip->m_NumVertices != base->m_NumVertices) return false;
  // Every position the same, bit for bit (xyz of each 7-float vertex): the rasteriser then covers
  // the same pixels and interpolates each layer's coordinates as in a draw of its own.
  const float* a = strip->Vertices();
  const float* b = base->Vertices();
  for (int i = 0; i < strip->m_NumVertices; ++i) {
    if (std::memcmp(a + 7 * i, b + 7 * i, 3 * sizeof(float)) != 0) return false;
  }
  return true;
}

void zeMixer::DrawTargetFan(targetFan* fan, int slot, int output, int hasTexture, int alphaMode,
                            zeTexture* texture) {
  if (m_StackOpen && texture && JoinsStack(fan, output)) {
    m_Stacked[static_cast<size_t>(m_StackCount++)] = {fan, slot, output, hasTexture, alphaMode, texture};
    return;
  }
  if (m_StackOpen && m_StackCount > 0) {
    FlushStack();
    // The stack's textures took the units: this fan's goes back on unit 0.
    if (m_Device && texture) m_Device->BindTexture(texture, 0, textureShaderPath3);
  }
  m_StackOpen = false;
  if (SetTargetShader(fan, slot, output, hasTexture, alphaMode, texture) && fan->primitive)
    fan->primitive->Draw();
}

void zeMixer::FlushStack() {
  if (!m_StackOpen) return;
  m_StackOpen = false;
  const int count = std::exchange(m_StackCount, 0);
  if (count == 0) return;
  const StackedFan& first = m_Stacked[0];
  if (count >= 2 && first.output >= 0 && first.output < kMaxOutputs && first.slot >= 0 &&
      first.slot < m_Workspace.NumDisplays()) {
    if (!m_OutputShaders[first.output] && m_Device)
      m_OutputShaders[first.output].reset(zeOutputShader::Alloc(m_Device));
    zeOutputShader::StackLayer layers[zeOutputShader::kMaxStack];
    for (int k = 0; k < count; ++k) {
      const StackedFan& held = m_Stacked[static_cast<size_t>(k)];
      layers[k] = {held.fan->primitive, held.texture, FanOpacity(held.fan),
                   held.hasTexture       ? 1
                   : held.alphaMode == 1 ? 0
                                         : 2,
                   held.alphaMode == 0};
    }
    zeOutputShader* shader = m_OutputShaders[first.output].get();
    // The stack writes the background itself wherever it covers.
    const bool covers = CoversTarget(first.fan->primitive);
    if (shader && !covers) SettleClear(false);
    int texels = 0;
    if (shader && shader->DrawStack(layers, count, m_StackBackground, &texels)) {
      SettleClear(true);
      m_TargetUntouched = false;
      ++m_StackPasses;
      m_TexelLayers += texels;
      return;
    }
  }
  // One by one, as without the stack: each texture back on unit 0 for its draw.
  for (int k = 0; k < count; ++k) {
    const StackedFan& held = m_Stacked[static_cast<size_t>(k)];
    if (m_Device) m_Device->BindTexture(held.texture, 0, textureShaderPath3);
    if (SetTargetShader(held.fan, held.slot, held.output, held.hasTexture, held.alphaMode, held.texture) &&
        held.fan->primitive)
      held.fan->primitive->Draw();
  }
}

bool zeMixer::ObjectDrawer::ShouldClearTarget(int layer, const _targetProps& target) {
  return m_Mixer.ShouldClearTarget(layer, target);
}

bool zeMixer::ObjectDrawer::SetTargetShader(targetFan* fan, int row, int textureFlag, int blendMode) {
  return m_Mixer.SetTargetShader(fan, row, m_Mixer.OutputOf(row), textureFlag, blendMode);
}

void zeMixer::ObjectDrawer::DrawTargetFan(targetFan* fan, int row, int textureFlag, int blendMode,
                                          zeTexture* texture) {
  m_Mixer.DrawTargetFan(fan, row, m_Mixer.OutputOf(row), textureFlag, blendMode, texture);
}
