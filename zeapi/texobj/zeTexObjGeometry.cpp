// Placement of a texture object: positions live in a space where the canvas spans -1..1 on both
// axes; Ysign (the device's y-axis direction) is multiplied into every vertical term.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeQuadGeometry.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {

constexpr const char* kGeometrySourceName = "Sources\\gfx\\zeTexObj";
constexpr float kPi = 3.1415927f;

float YSign(zeGfxDevice* device) { return device ? device->GetYAxisSign() : 1.0f; }

// An interval [lo, hi] of `size` showing `visible` of it, placed by a stored column or row
// (0 start, 1 centre, 2 end).
void Place(int stored, float size, float visible, float* lo, float* hi) {
  if (stored == 0) {
    *lo = 0, *hi = visible;
  } else if (stored == 1) {
    *lo = (size - visible) / 2, *hi = (size + visible) / 2;
  } else {
    *lo = size - visible, *hi = size;
  }
}

struct Window {
  float loU, loV, hiU, hiV;
};

Window Corners(const _targetScales& s) {
  return {s.centreU - 0.5f * s.scaleU, s.centreV - 0.5f * s.scaleV, s.centreU + 0.5f * s.scaleU,
          s.centreV + 0.5f * s.scaleV};
}

// Rotation by theta with the aspect correction, as a 4 x 4 matrix of row vectors.
zeMATRIX Rotation(float theta, double aspect) {
  zeMATRIX r;
  zeTexObj::UnitMatrix(&r);
  const float c = std::cos(theta), s = std::sin(theta);
  r.m[0] = c;
  r.m[1] = static_cast<float>(static_cast<double>(s) * aspect);
  r.m[4] = static_cast<float>(-static_cast<double>(s) / aspect);
  r.m[5] = c;
  return r;
}

zeMATRIX Translation(float x, float y) {
  zeMATRIX t;
  zeTexObj::UnitMatrix(&t);
  t.m[12] = x;
  t.m[13] = y;
  return t;
}

zeMATRIX Product(std::initializer_list<zeMATRIX> factors) {
  zeMATRIX out;
  zeTexObj::UnitMatrix(&out);
  for (const zeMATRIX& f : factors) {
    zeMATRIX next;
    zeTexObj::MulMatrix(&next, &out, &f);
    out = next;
  }
  return out;
}

}  // namespace

void zeTexObj::UnitMatrix(zeMATRIX* m) {
  std::fill(std::begin(m->m), std::end(m->m), 0.0f);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

void zeTexObj::MatrixInit(zeMATRIX* m, const float values[4][4]) { std::memcpy(m->m, values, sizeof(m->m)); }

void zeTexObj::MulMatrix(zeMATRIX* out, const zeMATRIX* a, const zeMATRIX* b) {
  zeMATRIX result;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a->m[i * 4 + k] * b->m[k * 4 + j];
      result.m[i * 4 + j] = sum;
    }
  }
  *out = result;
}

void zeTexObj::Frustum(zeMATRIX* m, float, float, float, float, float nearPlane, float farPlane) {
  m->m[0] = 1.0f / (0.41421357f * 1.7777778f);
  m->m[5] = 1.0f / 0.41421357f;
  m->m[10] = -(nearPlane + farPlane) / (farPlane - nearPlane);
  m->m[11] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
  m->m[14] = -1.0f;
  m->m[15] = 0.0f;
}

void zeTexObj::CalcPlacement(int anchor, int W, int H, int w, int h, int* x, int* y) {
  if (anchor < 0 || anchor > 8) return;
  const int dx = W - w, dy = H - h;
  const int column = anchor % 3;
  *x = column == 0 ? 0 : (column == 1 ? dx / 2 : dx);
  *y = anchor <= 2 ? dy : (anchor <= 5 ? dy / 2 : 0);
}

_targetScales zeTexObj::RectToTargetScales(const zeRect<float>& r) {
  return {r.right - r.left, r.bottom - r.top, (r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

zeRect<float> zeTexObj::ScaleRect(const zeRect<float>& r, const _targetScales& s) {
  return {r.left * s.scaleU + s.centreU, r.top * s.scaleV + s.centreV, r.right * s.scaleU + s.centreU,
          r.bottom * s.scaleV + s.centreV};
}

void zeTexObj::FlipRect(zeRect<float>& r, zeFlipMode mode) {
  if (mode == 2 || mode == 3) std::swap(r.left, r.right);
  if (mode == 1 || mode == 3) std::swap(r.top, r.bottom);
}

void zeTexObj::FlipTargetScales(_targetScales& s, zeFlipMode mode) {
  if (mode == 2 || mode == 3) s.scaleU = -s.scaleU;
  if (mode == 1 || mode == 3) s.scaleV = -s.scaleV;
}

void zeTexObj::AddQuad(float* out, float xa, float ya, float xb, float yb, float ua, float va, float ub, float vb) {
  const float corners[6][4] = {{xa, ya, ua, va}, {xb, ya, ub, va}, {xb, yb, ub, vb},
                               {xb, yb, ub, vb}, {xa, yb, ua, vb}, {xa, ya, ua, va}};
  for (const auto& c : corners) {
    out[0] = c[0], out[1] = c[1], out[2] = 0.0f, out[3] = c[2], out[4] = c[3];
    out += 5;
  }
}

void zeTexObj::SetPositionMode(zePositionAlignment anchor) {
  static const int kStored[9] = {6, 7, 8, 3, 4, 5, 0, 1, 2};
  if (anchor >= 0 && anchor <= 8) positionAlignment = kStored[anchor];
}

// A host call: the frame reads the offset while it builds the geometry, under the same lock.
void zeTexObj::SetOffset(float x, float y) {
  std::lock_guard<zeCriticalSection> guard(geometryLock);
  offsetX = -x / static_cast<float>(baseWidth);
  offsetY = YSign(device) * y / static_cast<float>(baseHeight);
}

void zeTexObj::SetCustomScale(const zeRect<float>* rect, float rot) {
  if (rect) customScaleRect = *rect;
  customScaleRotation = rot;
}

void zeTexObj::SetSrcRect(const zeRect<float>* rect) {
  delete srcRect;
  srcRect = nullptr;
  if (!rect) return;
  zeRect<float> copy = *rect;
  if (hasScaledSize && mediaWidth > 0) {
    const float k = static_cast<float>(scaledWidth) / static_cast<float>(mediaWidth);
    for (float* v : {&copy.left, &copy.top, &copy.right, &copy.bottom})
      *v = static_cast<float>(static_cast<int>(*v * k + 0.5f));
  }
  srcRect = new zeRect<float>(copy);
}

void zeTexObj::ChangeFlipMode(zeFlipMode mode) {
  std::lock_guard<zeCriticalSection> guard(geometryLock);
  flipMode = mode;
  geometryDirty = 1;
}

void zeTexObj::ChangeNativeRotation(int value) {
  std::lock_guard<zeCriticalSection> guard(geometryLock);
  requestedNativeRotation = value;
  geometryDirty = 1;
}

void zeTexObj::BuildMatrix(zeMATRIX* m, float tx, float ty, float sx, float sy, float rot, double aspect, float ox,
                           float oy, const zeCustomScaleParams* cs) {
  const float ys = YSign(device);
  zeMATRIX scale;
  UnitMatrix(&scale);
  scale.m[0] = sx;
  scale.m[5] = sy * ys;
  const zeMATRIX r = Rotation(rot / 180.0f * kPi * ys, aspect);
  const zeMATRIX toTarget = Translation(tx - ox, ty * ys - oy);
  if (!cs) {
    *m = Product({scale, Translation(ox, oy), r, toTarget});
    return;
  }
  const zeMATRIX r2 = Rotation(cs->rotation / 180.0f * kPi * ys, aspect);
  const float W = static_cast<float>(cs->objectWidth), H = static_cast<float>(cs->objectHeight);
  const float CW = static_cast<float>(cs->canvasWidth), CH = static_cast<float>(cs->canvasHeight);
  const float px = (W / 2 - (cs->x + cs->width / 2)) / (CW / 2) - ox;
  const float py = -((H / 2 - (cs->y + cs->height / 2)) / (CH / 2)) * ys - oy;
  *m = Product({scale, Translation(ox + px, oy + py), r2, Translation(-px, -py), r, toTarget});
}

void zeTexObj::BuildVerts() {
  float tw = static_cast<float>(m_TWidth), th = static_cast<float>(m_THeight);
  if (srcRect && (scaleMode == 0 || scaleMode == 1) && (nativeRotation == 90 || nativeRotation == 270))
    std::swap(tw, th);
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const float bw = static_cast<float>(baseWidth), bh = static_cast<float>(baseHeight);
  const float ys = YSign(device);
  float qw = W, qh = H, qx = static_cast<float>(posX), qy = static_cast<float>(posY);
  float ox, oy;
  {
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    ox = offsetX, oy = offsetY;
  }
  float uL = 0, uR = tw, vT = 0, vB = th;
  float left = -1, right = 1, top = 1, bottom = -1;
  const bool anchored = positionAlignment >= 0 && positionAlignment <= 8;
  const int column = anchored ? positionAlignment % 3 : 1;
  const int row = anchored ? positionAlignment / 3 : 1;
  if (scaleMode == 0) {
    const float M = (flipMode & 2) ? -1.0f : 1.0f, L = (flipMode & 1) ? -1.0f : 1.0f;
    const float fittedH = th * W / tw;
    if (H >= fittedH) {
      qh = fittedH;
      float K = 0.5f;
      if (row == 0) {
        K = 0.5f * L + 0.5f;
        oy -= ys * L * (H - fittedH) / bh;
      } else if (row == 2) {
        K = 0.5f - 0.5f * L;
        oy += ys * L * (H - fittedH) / bh;
      }
      qy += (H - fittedH) * K;
    } else {
      const float fittedW = tw * H / th, excess = W - fittedW;
      qw = fittedW;
      float J = 0.5f;
      if (column == 0) {
        J = 0.5f - 0.5f * M;
        ox -= M * excess / bw;
      } else if (column == 2) {
        J = 0.5f * M + 0.5f;
        ox += M * excess / bw;
      }
      qx += excess * J;
    }
  } else if (scaleMode == 1) {
    if (!anchored) {
      uL = uR = vT = vB = 0;
    } else {
      const float m = std::max(W / tw, H / th);
      Place(column, tw, (W / tw) * tw / m, &uL, &uR);
      Place(row, th, (H / th) * th / m, &vT, &vB);
    }
  } else if (scaleMode == 2) {
    const zeRect<float>& r = customScaleRect;  // x, y, width, height
    left = 2 * r.left / W - 1;
    right = 2 * (r.left + r.right) / W - 1;
    top = 2 * (r.top + r.bottom) / H - 1;
    bottom = 2 * r.top / H - 1;
    if (!maskValid) {
      if (right > 1) {
        uR = (1 - left) * tw / (right - left);
        right = 1;
      }
      if (left < -1) {
        uL = uR - (-1 - right) * tw / (left - right);
        left = -1;
      }
      if (bottom < -1) {
        vB = (-1 - top) * th / (bottom - top);
        bottom = -1;
      }
      if (top > 1) {
        vT = th - (1 - bottom) * th / (top - bottom);
        top = 1;
      }
    }
  }
  // A slide's child is drawn into the slide's buffer, whose rows run up from the bottom as OpenGL
  // renders them: a picture kept bottom row first (sourceFlip) goes in as it is, and a turn
  // clockwise as shown is the other way round in that space. Objects drawn straight into a target
  // keep their own convention.
  const int intoSlide = isChild ? 1 : 0;
  const float turn = isChild ? -1.0f : 1.0f;
  const int f = sourceFlip ^ flipMode ^ intoSlide;
  const float uLeft = ((f & 2) ? uR : uL) / tw, uRight = ((f & 2) ? uL : uR) / tw;
  const float vTop = ((f & 1) ? vB : vT) / th, vBottom = ((f & 1) ? vT : vB) / th;
  zeRect<float> st;
  if (!targetSourceRects.empty()) st = targetSourceRects[0];
  const float vertices[4][9] = {
      {left, top, zOffset, uLeft, vTop, st.left, st.top, 0, 0},
      {right, top, zOffset, uRight, vTop, st.right, st.top, 1, 0},
      {left, bottom, zOffset, uLeft, vBottom, st.left, st.bottom, 0, 1},
      {right, bottom, zOffset, uRight, vBottom, st.right, st.bottom, 1, 1},
  };
  if (!mainPrimitive) mainPrimitive = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "MainTexObj", 0);
  if (mainPrimitive)
    mainPrimitive->Create("", zePrimitive::kVertexPosTex3, const_cast<float*>(&vertices[0][0]), 4, 3, nullptr);
  const float V0 = qw / bw, V1 = -qh / bh, V2 = qx / bw, V3 = qy / bh;
  zeCustomScaleParams cs{customScaleRect.left, customScaleRect.top, customScaleRect.right, customScaleRect.bottom,
                         turn * customScaleRotation, width, height, baseWidth, baseHeight};
  BuildMatrix(&matrix, 2 * V2 - 1 + V0, 1 - 2 * V3 + V1, V0, V1, turn * rotation,
              static_cast<double>(baseWidth) / static_cast<double>(baseHeight), ox, oy,
              scaleMode == 2 ? &cs : nullptr);
}

_targetScales zeTexObj::CalcScaleUV(zeTexScaleMode mode, float w, float h) const {
  const float tw = static_cast<float>(m_TWidth), th = static_cast<float>(m_THeight);
  _targetScales s{0, 0, 0, 0};
  if (mode == 0 || mode == 1) {
    if (positionAlignment < 0 || positionAlignment > 8) return s;
    const float m = mode == 0 ? std::min(w / tw, h / th) : std::max(w / tw, h / th);
    float loU, hiU, loV, hiV;
    Place(positionAlignment % 3, tw, w / m, &loU, &hiU);
    Place(positionAlignment / 3, th, h / m, &loV, &hiV);
    s = {(hiU - loU) / tw, (hiV - loV) / th, (loU + hiU) / (2 * tw), (loV + hiV) / (2 * th)};
  } else if (mode == 2) {
    // The trigger record's crop: edges in texture pixels, rows from the top.
    const float* crop = triggerProps.cropRect;
    const float loU = crop[0] / tw, hiU = crop[2] / tw;
    const float loV = 1 - crop[3] / th, hiV = 1 - crop[1] / th;
    s = {hiU - loU, hiV - loV, (loU + hiU) / 2, (loV + hiV) / 2};
  } else if (mode == 3 || mode == 4) {
    s = {1, 1, 0.5f, 0.5f};
  } else {
    return s;
  }
  FlipTargetScales(s, sourceFlip ^ flipMode);
  return s;
}

void zeTexObj::BuildVertsForTargetAdjustedGeneric(targetFan* fan, int w, int h,
                                                  std::optional<zeTexScaleMode> mode) {
  if (!fan || fan->numPoints > 23) return;
  const int n = fan->numPoints;
  const _targetScales s = CalcScaleUV(mode.value_or(scaleMode), static_cast<float>(w), static_cast<float>(h));
  const double ys = YSign(device);
  std::vector<float> vertices(static_cast<size_t>(n) * 7);
  for (int i = 0; i < n; ++i) {
    const ze_vertex_ptt& p = fan->points[(i & 1) ? n - 1 - i / 2 : i / 2];
    float* v = &vertices[static_cast<size_t>(i) * 7];
    v[0] = static_cast<float>(p.x);
    v[1] = static_cast<float>(ys * p.y);
    v[2] = zOffset;
    v[3] = p.tc[0][0] * s.scaleU + s.centreU;
    v[4] = p.tc[0][1] * s.scaleV + s.centreV;
    v[5] = p.tc[0][0] + 0.5f;
    v[6] = p.tc[0][1] + 0.5f;
  }
  if (!fan->primitive) fan->primitive = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, kGeometrySourceName, 0);
  if (fan->primitive) fan->primitive->Create("", zePrimitive::kVertexPosTex2, vertices.data(), n, 2, nullptr);
}

void zeTexObj::BuildVertsForTargetAdjusted(targetFan* fan) {
  if (!fan || fan->targetIndex < 0 || fan->targetIndex >= static_cast<int>(targetTextures.size())) return;
  const _targetTexture& entry = targetTextures[static_cast<size_t>(fan->targetIndex)];
  BuildVertsForTargetAdjustedGeneric(fan, entry.width, entry.height, std::nullopt);
}

void zeTexObj::BuildVertsForTarget(zeGfxDevice* device, targetFan* fan, bool fullRange) {
  if (!fan || fan->numPoints > 23) return;
  const int n = fan->numPoints;
  const double ys = YSign(device);
  std::vector<float> vertices(static_cast<size_t>(n) * 5);
  for (int i = 0; i < n; ++i) {
    const ze_vertex_ptt& p = fan->points[(i & 1) ? n - 1 - i / 2 : i / 2];
    float* v = &vertices[static_cast<size_t>(i) * 5];
    v[0] = static_cast<float>(p.x);
    v[1] = static_cast<float>(ys * p.y);
    v[2] = 0.0f;
    v[3] = fullRange ? (p.tc[0][0] + 1) * 0.5f : p.tc[0][0] + 0.5f;
    v[4] = fullRange ? (p.tc[0][1] + 1) * 0.5f : p.tc[0][1] + 0.5f;
  }
  if (!fan->primitive) fan->primitive = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, kGeometrySourceName, 0);
  if (fan->primitive) fan->primitive->Create("", zePrimitive::kVertexPosTex, vertices.data(), n, 1, nullptr);
}

void zeTexObj::BuildTXVerts(int i, _targetTexture* tt, bool withPartner) {
  if (!tt) return;
  const bool valid = i >= 0 && i < static_cast<int>(targetTextures.size());
  _targetScales a;
  if (valid) a = CalcScaleUV(scaleMode, static_cast<float>(tt->txWidth), static_cast<float>(tt->txHeight));
  _targetScales b;
  if (partner && i >= 0 && i < static_cast<int>(partner->targetTextures.size())) {
    const _targetTexture& theirs = partner->targetTextures[static_cast<size_t>(i)];
    b = partner->CalcScaleUV(partner->scaleMode, static_cast<float>(theirs.txWidth),
                             static_cast<float>(theirs.txHeight));
  }
  const bool swap = withPartner && partner;
  const Window w1 = Corners(swap ? b : a), w3 = Corners(swap ? a : b);
  zeRect<float> st;
  if (valid && static_cast<size_t>(i) < targetSourceRects.size()) st = targetSourceRects[static_cast<size_t>(i)];
  const float vertices[4][9] = {
      {1, 1, zOffset, w1.hiU, w1.hiV, st.right, st.bottom, w3.hiU, w3.hiV},
      {-1, 1, zOffset, w1.loU, w1.hiV, st.left, st.bottom, w3.loU, w3.hiV},
      {1, -1, zOffset, w1.hiU, w1.loV, st.right, st.top, w3.hiU, w3.loV},
      {-1, -1, zOffset, w1.loU, w1.loV, st.left, st.top, w3.loU, w3.loV},
  };
  if (!tt->primitive) tt->primitive = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, kGeometrySourceName, 0);
  if (tt->primitive)
    tt->primitive->Create("", zePrimitive::kVertexPosTex3, const_cast<float*>(&vertices[0][0]), 4, 2, nullptr);
  BuildMatrix(&tt->matrix, 0, 0, 1, 1, rotation, static_cast<double>(baseWidth) / static_cast<double>(baseHeight), 0,
              0, nullptr);
  tt->texelExact = ze::MapsWindowOntoViewport(&vertices[0][0], 9, 4, tt->matrix.m);
}

void zeTexObj::BuildVertsForTarget(_targetTexture* tt) {
  if (!tt) return;
  const int f = sourceFlip ^ flipMode;
  const float loU = (f & 2) ? 1.0f : 0.0f, loV = (f & 1) ? 1.0f : 0.0f, hiU = 1 - loU, hiV = 1 - loV;
  const float midU = 0.5f * (loU + hiU);
  // The whole quad, then its left and right halves; drawn as a list, the whole quad alone.
  float vertices[18][5];
  const float quads[3][4] = {{-1, 1, loU, hiU}, {-1, 0, loU, midU}, {0, 1, midU, hiU}};
  for (int q = 0; q < 3; ++q) {
    const float x0 = quads[q][0], x1 = quads[q][1], u0 = quads[q][2], u1 = quads[q][3];
    const float corners[6][4] = {{x0, -1, u0, loV}, {x1, -1, u1, loV}, {x1, 1, u1, hiV},
                                 {x1, 1, u1, hiV},  {x0, 1, u0, hiV},  {x0, -1, u0, loV}};
    for (int c = 0; c < 6; ++c) {
      float* v = vertices[q * 6 + c];
      v[0] = corners[c][0], v[1] = corners[c][1], v[2] = zOffset, v[3] = corners[c][2], v[4] = corners[c][3];
    }
  }
  if (!tt->primitive) tt->primitive = zePrimitive::Alloc(kPrimitiveTriangleList, device, kGeometrySourceName, 0);
  if (tt->primitive) tt->primitive->Create("", zePrimitive::kVertexPosTexN, &vertices[0][0], 18, 1, nullptr);
  BuildMatrix(&tt->matrix, 0, 0, 1, 1, 0, static_cast<double>(baseWidth) / static_cast<double>(baseHeight), 1, 1,
              nullptr);
  tt->texelExact = ze::MapsWindowOntoViewport(&vertices[0][0], 5, 18, tt->matrix.m);
}

int zeTexObj::GetAdjustedTC(int i, zeFlipMode flip, _targetScales& scales) {
  if (i < 0 || i >= static_cast<int>(targetTextures.size())) return 0;
  const _targetTexture& entry = targetTextures[static_cast<size_t>(i)];
  if (entry.texture == currentTexture)
    scales = CalcScaleUV(scaleMode, static_cast<float>(entry.txWidth), static_cast<float>(entry.txHeight));
  FlipTargetScales(scales, flip);
  return 1;
}

void zeTexObj::GetTXAdjustedTC(int i, _targetScales& scales) {
  if (i < 0 || i >= static_cast<int>(targetTextures.size())) return;
  const _targetTexture& entry = targetTextures[static_cast<size_t>(i)];
  scales = CalcScaleUV(scaleMode, static_cast<float>(entry.txWidth), static_cast<float>(entry.txHeight));
}

bool zeTexObj::GetActiveState(const _targetProps& props, bool& active) {
  for (const _targetTexture& entry : targetTextures) {
    if (_targetProps::AreEqual(entry.props, props)) {
      active = entry.active;
      return true;
    }
  }
  return false;
}

void zeTexObj::SetNumTargetTextures(int n) {
  n = std::max(n, 0);
  for (size_t i = static_cast<size_t>(n); i < targetTextures.size(); ++i) {
    delete targetTextures[i].primitive;
    targetTextures[i].primitive = nullptr;
  }
  for (size_t i = static_cast<size_t>(n); i < scaleBlurTargets.size(); ++i) {
    delete scaleBlurTargets[i].primitive;
    scaleBlurTargets[i].primitive = nullptr;
  }
  numTargetTextures = n;
  targetTextures.resize(static_cast<size_t>(n));
  targetSourceRects.resize(static_cast<size_t>(n));
  scaleBlurTargets.resize(static_cast<size_t>(n));
}

void zeTexObj::SetTargetTexture(int i, const _targetTexture* tt, const zeRect<float>& source) {
  if (!tt || i < 0 || i >= static_cast<int>(targetTextures.size())) return;
  targetSourceRects[static_cast<size_t>(i)] = source;
  _targetTexture& entry = targetTextures[static_cast<size_t>(i)];
  delete entry.primitive;
  entry = *tt;
  entry.primitive = nullptr;
  BuildTargetQuads(i);
}

void zeTexObj::BuildTargetQuads(int i) {
  _targetTexture& entry = targetTextures[static_cast<size_t>(i)];
  BuildTXVerts(i, &entry, false);
  if (scaleMode == 4)
    BuildScaleBlurTargetTexture(i, entry.width, entry.height, m_TWidth, m_THeight,
                                targetSourceRects[static_cast<size_t>(i)]);
}

void zeTexObj::UpdateTargets(int row, int mainCount, int previewCount) {
  if (row < 0 || row >= kRows) return;
  DeleteFans(row);
  mainFanCount[row] = std::max(mainCount, 0);
  previewFanCount[row] = std::max(previewCount, 0);
  mainFans[row] = mainFanCount[row] ? new targetFan[static_cast<size_t>(mainFanCount[row])] : nullptr;
  previewFans[row] = previewFanCount[row] ? new targetFan[static_cast<size_t>(previewFanCount[row])] : nullptr;
  fansDirty[row] = 1;
  std::lock_guard<zeCriticalSection> guard(geometryLock);
  geometryDirty = 1;
}

bool zeTexObj::TextureResized(int w, int h) {
  {
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    if (w == m_TWidth && h == m_THeight) return false;
    m_TWidth = w, m_THeight = h;
    geometryDirty = 1;
  }
  // The targets' quads and fans map the texture by its size: those made before it had one (targets set
  // up while a clip's sound plays ahead of its first picture) sample one texel for the whole picture.
  {
    std::lock_guard<zeCriticalSection> guard(targetLock);
    for (size_t i = 0; i < targetTextures.size(); ++i) BuildTargetQuads(static_cast<int>(i));
  }
  for (int& dirty : fansDirty) dirty = 1;
  return true;
}

void zeTexObj::SetMainTarget(int row, int i, targetFan* fan, int) {
  if (!fan || row < 0 || row >= kRows) return;
  if (i >= 0 && i < mainFanCount[row]) CopyTarget(&mainFans[row][i], fan);
  if (i >= 0 && i < previewFanCount[row]) CopyTarget(&previewFans[row][i], fan);
}

void zeTexObj::SetPreviewTarget(int row, int i, targetFan* fan, int) {
  if (!fan || row < 0 || row >= kRows) return;
  if (i >= 0 && i < previewFanCount[row]) CopyTarget(&previewFans[row][i], fan);
}

void zeTexObj::CopyTarget(targetFan* to, const targetFan* from) {
  if (!to || !from) return;
  ReleaseTargetObjects(to);
  std::copy(std::begin(from->points), std::end(from->points), std::begin(to->points));
  to->numPoints = from->numPoints;
  to->targetIndex = from->targetIndex;
  to->screenIndex = from->screenIndex;
  to->layer = from->layer;
}

void zeTexObj::ReleaseTargetObjects(targetFan* fan) {
  if (!fan) return;
  delete fan->primitive;
  fan->primitive = nullptr;
}

void zeTexObj::BuildTargetsForDisplay(int row) {
  if (row < 0 || row >= kRows) return;
  for (int i = 0; i < mainFanCount[row]; ++i) BuildVertsForTargetAdjusted(&mainFans[row][i]);
  for (int i = 0; i < previewFanCount[row]; ++i) BuildVertsForTargetAdjusted(&previewFans[row][i]);
  fansDirty[row] = 0;
}

void zeBuildPlacedMaskQuad(zeRenderTexture& buffer, const zeTexObj& object, float picture[4]) {
  const int maskW = object.maskWidth > 0 ? object.maskWidth : object.m_TWidth;
  const int maskH = object.maskHeight > 0 ? object.maskHeight : object.m_THeight;
  // A free placement covers only its rectangle of the element (x, y, width, height in the element's units),
  // so the picture reads only that part of the element's mask (stretched over the picture, the whole mask
  // cut a picture placed in a corner). The mask's rows count from the bottom here.
  float placed[4];
  const float* custom = nullptr;
  const zeRect<float>& r = object.customScaleRect;
  if (object.scaleMode == kScaleFree && r.right > 0 && r.bottom > 0 && object.width > 0 && object.height > 0) {
    const float kx = static_cast<float>(maskW) / static_cast<float>(object.width);
    const float ky = static_cast<float>(maskH) / static_cast<float>(object.height);
    placed[0] = r.left * kx, placed[1] = static_cast<float>(maskH) - (r.top + r.bottom) * ky;
    placed[2] = r.right * kx, placed[3] = r.bottom * ky;
    custom = placed;
  }
  // Unmirrored: a mirror flag breaks the free mode's placement (its default height is then 0); the program
  // turns the mask's rows round instead.
  buffer.BuildPlacedQuad(picture, object.scaleMode, object.positionAlignment, object.m_TWidth, object.m_THeight,
                         object.nativeRotation, maskW, maskH, 0, custom, 0.0f);
}
