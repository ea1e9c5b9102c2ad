// The polygon operations of the compositor's geometry: a target cut by a screen, fans cut by fans,
// duplicate removal at display-pixel precision and the carrying over of texture coordinates.
#include <algorithm>
#include <cmath>
#include <memory>

#include "zeapi/compositor/mixer/zeWorkspace.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"

namespace {

constexpr float kPi = 3.1415927f;
// Working polygons of the fan intersection; a clip of two fans of 24 points stays well inside.
constexpr int kWorkPoints = 48;
// Room behind a polygon for the points a split makes.
constexpr int kWorkRoom = kWorkPoints + 8;

void Rotate(float& x, float& y, float px, float py, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float dx = x - px, dy = y - py;
  x = px + (c * dx - s * dy);
  y = py + (s * dx + c * dy);
}

void ToSplit(const ze_vertex_ptt& from, SplitVertex* to, int pairs) {
  to->texCoordCount = pairs;
  to->x = from.x;
  to->y = from.y;
  std::copy(&from.tc[0][0], &from.tc[0][0] + 32, &to->texCoords[0][0]);
}

void FromSplit(const SplitVertex& from, ze_vertex_ptt* to) {
  to->numTexCoords = from.texCoordCount;
  to->x = from.x;
  to->y = from.y;
  to->z = 0.0;
  std::copy(&from.texCoords[0][0], &from.texCoords[0][0] + 32, &to->tc[0][0]);
}

}  // namespace

int zeWorkspace::TargetIntersectsScreen(const _targetProps* target, const _screenProps* screen, targetFan* fan,
                                        targetFan* previewFan) {
  if (!m_Device || !target || !screen) return 0;
  const zeRect<float>& wr = screen->workspaceRect;
  m_Device->SetClipRect(wr.left, wr.top, wr.left + wr.right, wr.top + wr.bottom);

  ClipVertex vertices[16];
  float corners[8];
  RectToVerts(&target->rect, corners);
  const float uL = target->srcRect.left / target->srcSize[0] - 0.5f;
  const float uR = (target->srcRect.left + target->srcRect.right) / target->srcSize[0] - 0.5f;
  const float vT = target->srcRect.top / target->srcSize[1] - 0.5f;
  const float vB = (target->srcRect.top + target->srcRect.bottom) / target->srcSize[1] - 0.5f;
  const float uv[4][2] = {{uL, vT}, {uR, vT}, {uR, vB}, {uL, vB}};
  const float targetAngle = static_cast<float>(target->rotation) / 180.0f * kPi;
  const float screenAngle = static_cast<float>(screen->rotation) / -180.0f * kPi;
  for (int k = 0; k < 4; ++k) {
    float x = corners[2 * k], y = corners[2 * k + 1];
    if (target->rotation != 0.0) Rotate(x, y, target->pivot[0], target->pivot[1], targetAngle);
    if (screen->rotation != 0.0) Rotate(x, y, screen->pivot[0], screen->pivot[1], screenAngle);
    vertices[k] = ClipVertex{};
    vertices[k].x = x;
    vertices[k].y = y;
    vertices[k].u = uv[k][0];
    vertices[k].v = uv[k][1];
  }
  ClipVertex** clipped = nullptr;
  const int n = std::min(m_Device->ClipPolygonToRect(&clipped, vertices, 4), targetFan::kMaxPoints);
  if (n <= 0) return 0;

  const zeRect<float>& r = screen->rect;
  const float dw = screen->displaySize[0], dh = screen->displaySize[1];
  const float back = static_cast<float>(screen->rotation) / 180.0f * kPi;
  for (int i = 0; i < n; ++i) {
    const ClipVertex& p = *clipped[i];
    ze_vertex_ptt& m = fan->points[i];
    m.numTexCoords = 1;
    const float px = ((p.screenX - wr.left) / wr.right * r.right + r.left) / dw - 0.5f;
    const float py = ((p.screenY - wr.top) / wr.bottom * r.bottom + r.top) / dh - 0.5f;
    m.x = 2.0 * static_cast<double>(px);
    m.y = 2.0 * static_cast<double>(py);
    m.z = 0.0;
    m.tc[0][0] = p.u, m.tc[0][1] = p.v;

    float wx = p.screenX, wy = p.screenY;
    Rotate(wx, wy, screen->pivot[0], screen->pivot[1], back);
    ze_vertex_ptt& q = previewFan->points[i];
    q.numTexCoords = 1;
    q.x = 2.0f * ((wx - m_WorkspaceRect.x) / m_WorkspaceRect.width - 0.5f);
    q.y = 2.0f * ((wy - m_WorkspaceRect.y) / m_WorkspaceRect.height - 0.5f);
    q.z = 0.0;
    q.tc[0][0] = p.u, q.tc[0][1] = p.v;
  }
  fan->numPoints = previewFan->numPoints = n;
  return 1;
}

int zeWorkspace::RemoveDuplicateVerts(ze_vertex_ptt* points, int count, int slot) {
  if (count < 1) return 0;
  const zeDisplaySlot& display = m_Displays[std::clamp(slot, 0, zecomp::kMaxDisplaySlots - 1)];
  const double hw = display.props.width * 0.5, hh = display.props.height * 0.5;
  auto key = [&](const ze_vertex_ptt& p) {
    return std::pair<long long, long long>(static_cast<long long>(p.x * hw + 0.5), static_cast<long long>(p.y * hh + 0.5));
  };
  int kept = 0;
  for (int j = 0; j < count; ++j) {
    const auto kj = key(points[j]);
    bool drop = false;
    if (j < count - 1) {
      for (int k = j + 1; k < count && !drop; ++k) drop = key(points[k]) == kj;
    } else {
      drop = kept > 0 && key(points[0]) == kj;
    }
    if (!drop) {
      if (kept != j) points[kept] = points[j];
      ++kept;
    }
  }
  if (kept < 3) return 0;
  double area = 0.0;
  for (int i = 0; i < kept; ++i) {
    const ze_vertex_ptt& a = points[i];
    const ze_vertex_ptt& b = points[(i + 1) % kept];
    area += a.x * b.y - b.x * a.y;
  }
  area = std::fabs(0.5 * area);
  if (hw * area < 1.25e-7) return 0;
  return kept;
}

void zeWorkspace::TFanToVerts(const targetFan* fan, ze_vertex_ptt* points, int pairs) {
  for (int i = 0; i < fan->numPoints; ++i) {
    points[i] = fan->points[i];
    points[i].numTexCoords = pairs;
  }
}

int zeWorkspace::TargetFanIntersectsTargetFan(const targetFan* clip, const targetFan* subject, targetFan* result,
                                              targetFanList* outside, int slot, int /*flag*/) {
  // Per thread and made once: zeroing these on every call cost more than the clipping.
  struct Work {
    SplitVertex work[2][kWorkRoom];
    SplitVertex cut[kWorkRoom];
    ze_vertex_ptt scratch[kWorkRoom];
    ze_vertex_ptt pieces[kWorkRoom];
    ze_vertex_ptt final[kWorkRoom];
  };
  thread_local std::unique_ptr<Work> buffers;
  if (!buffers) buffers = std::make_unique<Work>();
  auto& work = buffers->work;
  auto& cut = buffers->cut;
  auto& scratch = buffers->scratch;
  int n = std::min(subject->numPoints, kWorkPoints - 1);
  const int pairs = subject->numPoints > 0 ? subject->points[0].numTexCoords : 1;
  for (int i = 0; i < n; ++i) ToSplit(subject->points[i], &work[0][i], pairs);
  int current = 0;
  for (int k = 0; k < clip->numPoints && n > 0; ++k) {
    SplitVertex o, e;
    o.x = clip->points[k].x, o.y = clip->points[k].y;
    e.x = clip->points[(k + 1) % clip->numPoints].x, e.y = clip->points[(k + 1) % clip->numPoints].y;
    SplitVertex** inside = nullptr;
    int cutCount = 0;
    const int kept = m_Device->SplitPolygon(&inside, cut, &cutCount, work[current], n, &e, &o);
    for (int i = 0; i < kept; ++i) FromSplit(*inside[i], &scratch[i]);
    n = kept > 0 ? RemoveDuplicateVerts(scratch, kept, slot) : 0;
    n = std::min(n, kWorkPoints - 1);
    const int next = 1 - current;
    for (int i = 0; i < n; ++i) ToSplit(scratch[i], &work[next][i], scratch[i].numTexCoords);
    current = next;
    if (cutCount > 0 && outside) {
      ze_vertex_ptt* pieces = buffers->pieces;
      for (int i = 0; i < cutCount; ++i) FromSplit(cut[i], &pieces[i]);
      const int m = std::min(RemoveDuplicateVerts(pieces, cutCount, slot), static_cast<int>(targetFan::kMaxPoints));
      if (m > 0) {
        outside->Append(*subject);
        targetFan& piece = outside->fans.back();
        piece.numPoints = m;
        std::copy(pieces, pieces + m, piece.points);
      }
    }
  }
  n = std::min(n, static_cast<int>(targetFan::kMaxPoints));
  ze_vertex_ptt* final = buffers->final;
  for (int i = 0; i < n; ++i) FromSplit(work[current][i], &final[i]);
  if (clip->numPoints == 0) {
    // No clip edge: the result is the whole subject.
    for (int i = 0; i < n; ++i) final[i] = subject->points[i];
  }
  const int m = n > 0 ? RemoveDuplicateVerts(final, n, slot) : 0;
  zeReleaseFan(result);
  std::copy(final, final + m, result->points);
  result->numPoints = m;
  result->targetIndex = subject->targetIndex;
  result->screenIndex = subject->screenIndex;
  result->layer = subject->layer;
  return m;
}

int zeWorkspace::TargetListIntersectsTargetList(const targetFanList* subjects, const targetFanList* clips,
                                                targetFanList* intersections, targetFanList* remainder, int slot,
                                                int transfer) {
  if (!subjects || !clips || subjects->empty() || clips->empty()) return 0;
  intersections->Reset();
  remainder->Reset();
  targetFanList work(*subjects);
  targetFan result;
  for (const targetFan& c : clips->fans) {
    targetFanList next;
    for (const targetFan& p : work.fans) {
      targetFanList pieces;
      if (TargetFanIntersectsTargetFan(&c, &p, &result, &pieces, slot, 0) != 0) {
        if (transfer) TransferTextureCoordinates(&result, &c);
        intersections->Append(result);
        for (const targetFan& piece : pieces.fans) next.Append(piece);
      } else {
        next.Append(p);
      }
    }
    work = std::move(next);
  }
  for (const targetFan& fan : work.fans) remainder->Append(fan);
  zeReleaseFan(&result);
  return intersections->numFans();
}

void zeWorkspace::RemoveTargets(const targetFanList* cutter, targetFanList* targets, int slot) {
  targetFanList inside, rest;
  if (TargetListIntersectsTargetList(targets, cutter, &inside, &rest, slot, 0) != 0) *targets = std::move(rest);
}

int zeWorkspace::TransferTextureCoordinates(targetFan* destination, const targetFan* source) {
  const int count = source->numPoints;
  if (count < 3) return -1;
  constexpr double kSeparation = 0.0150125;
  auto distance = [&](int a, int b) {
    return std::fabs(source->points[a].x - source->points[b].x) + std::fabs(source->points[a].y - source->points[b].y);
  };
  int a = 0, b = 1;
  for (int i = 1; i < count; ++i) {
    if (distance(i, 0) > kSeparation) {
      b = i;
      break;
    }
  }
  const int start = b + 1 < count ? b + 1 : 0;
  int h = start;
  for (int i = start; i < count; ++i) {
    if (distance(i, b) > kSeparation) {
      h = i;
      break;
    }
  }
  auto det = [&](int ia, int ib, int ih) {
    const ze_vertex_ptt &A = source->points[ia], &B = source->points[ib], &H = source->points[ih];
    return (A.x - H.x) * (B.y - H.y) + (A.y - H.y) * (H.x - B.x);
  };
  double d = det(a, b, h);
  if (std::fabs(d) < 0.0001) {
    // The fallback corners; without them, or when they span no triangle either, nothing is carried.
    if (count < 4) return -1;
    a = 1, b = 2, h = 3;
    d = det(a, b, h);
    if (std::fabs(d) < 1e-12) return -1;
  }
  const ze_vertex_ptt &A = source->points[a], &B = source->points[b], &H = source->points[h];
  for (int i = 0; i < destination->numPoints; ++i) {
    ze_vertex_ptt& P = destination->points[i];
    if (P.numTexCoords > 15) continue;
    const double lA = ((B.y - H.y) * (P.x - H.x) + (H.x - B.x) * (P.y - H.y)) / d;
    const double lB = ((H.y - A.y) * (P.x - H.x) + (A.x - H.x) * (P.y - H.y)) / d;
    const double lH = 1.0 - lA - lB;
    P.tc[P.numTexCoords][0] = static_cast<float>(A.tc[0][0] * lA + B.tc[0][0] * lB + H.tc[0][0] * lH);
    P.tc[P.numTexCoords][1] = static_cast<float>(A.tc[0][1] * lA + B.tc[0][1] * lB + H.tc[0][1] * lH);
    ++P.numTexCoords;
  }
  return 0;
}

void zeWorkspace::CreateNewPreviewFans(targetFanList* previewFans, const targetFanList* fans, int slot) {
  previewFans->Reset();
  if (!fans || fans->empty()) return;
  const zeDisplaySlot& display = m_Displays[std::clamp(slot, 0, zecomp::kMaxDisplaySlots - 1)];
  for (const targetFan& f : fans->fans) {
    previewFans->Append(f);
    targetFan& out = previewFans->fans.back();
    if (f.screenIndex < 0 || f.screenIndex >= display.numScreens || !display.screens[f.screenIndex]) continue;
    const _screenProps& s = *display.screens[f.screenIndex];
    const float Dw = s.displaySize[0], Dh = s.displaySize[1];
    const float cx = ((s.rect.left + s.rect.right) / Dw * 2 - 1 + s.rect.left / Dw * 2 - 1) * 0.5f;
    const float cy = ((s.rect.top + s.rect.bottom) / Dh * 2 - 1 + s.rect.top / Dh * 2 - 1) * 0.5f;
    const float kx = Dw / s.rect.right, ky = Dh / s.rect.bottom;
    const float halfW = s.workspaceRect.right * 0.5f, halfH = s.workspaceRect.bottom * 0.5f;
    const float wHalfW = m_WorkspaceRect.width * 0.5f, wHalfH = m_WorkspaceRect.height * 0.5f;
    const float angle = static_cast<float>(s.rotation / 180.0 * 3.1415927);
    const float c = std::cos(angle), sn = std::sin(angle), aspect = s.rect.right / s.rect.bottom;
    for (int i = 0; i < out.numPoints; ++i) {
      ze_vertex_ptt& p = out.points[i];
      float qx = (static_cast<float>(p.x) - cx) * kx, qy = (static_cast<float>(p.y) - cy) * ky;
      if (s.rotation != 0.0) {
        const float rx = c * qx - sn * qy / aspect, ry = c * qy + sn * qx * aspect;
        qx = rx, qy = ry;
      }
      const float wx = s.workspaceRect.left + (qx + 1) * halfW, wy = s.workspaceRect.top + (qy + 1) * halfH;
      p.x = (wx - m_WorkspaceRect.x - wHalfW) / wHalfW;
      p.y = (wy - m_WorkspaceRect.y - wHalfH) / wHalfH;
    }
  }
}

int zeWorkspace::ScreenIntersectsScreen(const _screenProps* other, const _screenProps* screen, targetFan* fan) {
  _targetProps area;
  area.rect = other->workspaceRect;
  area.pivot[0] = other->pivot[0], area.pivot[1] = other->pivot[1];
  area.rotation = other->rotation;
  area.srcRect = {0, 0, 1, 1};
  area.srcSize[0] = area.srcSize[1] = 1;
  targetFan preview;
  if (!TargetIntersectsScreen(&area, screen, fan, &preview)) return 0;
  for (int i = 0; i < fan->numPoints; ++i) {
    ze_vertex_ptt& p = fan->points[i];
    p.numTexCoords = 2;
    const float u = static_cast<float>((p.x + 1) / 2), v = static_cast<float>((p.y + 1) / 2);
    p.tc[0][0] = p.tc[1][0] = u;
    p.tc[0][1] = p.tc[1][1] = v;
  }
  return 1;
}

void zeWorkspace::BuildVertsForScreen(const _screenProps* screen, targetFan* fan, float* minX, float* maxX,
                                      float* minY, float* maxY) {
  *minX = *minY = 99999.0f;
  *maxX = *maxY = -999999.0f;
  const int n = fan->numPoints;
  for (int i = 0; i < n; ++i) {
    *minX = std::min(*minX, static_cast<float>(fan->points[i].x));
    *maxX = std::max(*maxX, static_cast<float>(fan->points[i].x));
    *minY = std::min(*minY, static_cast<float>(fan->points[i].y));
    *maxY = std::max(*maxY, static_cast<float>(fan->points[i].y));
  }
  if (!m_Device || n < 3 || n > targetFan::kMaxPoints) return;
  const float ySign = m_Device->GetYAxisSign();
  float vertices[targetFan::kMaxPoints * 5];
  for (int k = 0; k < n; ++k) {
    const ze_vertex_ptt& p = fan->points[k % 2 == 0 ? k / 2 : n - 1 - k / 2];
    float* v = &vertices[k * 5];
    v[0] = static_cast<float>(p.x), v[1] = static_cast<float>(p.y) * ySign, v[2] = 0.0f;
    v[3] = p.tc[0][0] * screen->displaySize[0], v[4] = p.tc[0][1] * screen->displaySize[1];
  }
  if (!fan->primitive) fan->primitive = zePrimitive::Alloc(kPrimitiveTriangleStrip, m_Device, "BuildVertsForScreen", __LINE__);
  if (fan->primitive) fan->primitive->Create("", zePrimitive::kVertexPosTex, vertices, n, 1, nullptr);
}
