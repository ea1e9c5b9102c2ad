// The device's software clipper and polygon splitter. Every operation works on the caller's vertex
// array, which has room after the polygon for the vertices a clip creates, and hands back a list of
// pointers that stays valid until the thread's next clip; nothing is allocated.
#include <algorithm>
#include <cmath>

#include "zeapi/gfx/device/zeGfxDevice.h"

namespace {

// Working lists of vertex pointers: at most 47 vertices may be in flight in a pass.
constexpr int kListEntries = 48;

// Per thread, so two renderers' threads never share lists.
template <typename Vertex>
struct Lists {
  Vertex* a[kListEntries];
  Vertex* b[kListEntries];
};

template <typename Vertex>
Lists<Vertex>& ThreadLists() {
  thread_local Lists<Vertex> lists;
  return lists;
}

// One pass against one boundary. `inside(p)` tells whether p is inside; `make(p, q)` creates the
// boundary vertex on edge p-q. Returns the output length, or -1 when the output would not fit.
template <typename Vertex, typename Inside, typename Make>
int ClipPass(Vertex** in, int count, Vertex** out, Inside inside, Make make) {
  int length = 0;
  for (int i = 0; i < count; ++i) {
    Vertex* p = in[i];
    Vertex* q = in[(i + 1) % count];
    const bool pIn = inside(p), qIn = inside(q);
    if (pIn) {
      if (length >= kListEntries - 1) return -1;
      out[length++] = p;
    }
    if (pIn != qIn) {
      if (length >= kListEntries - 1) return -1;
      out[length++] = make(p, q);
    }
  }
  return length;
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The four passes against the clip rectangle on the screen position (left, right, top, bottom),
// then every vertex clamped into it. `in` holds the result afterwards; -1 when a pass overflows.
int RectPasses(zeGfxDevice* device, ClipVertex**& in, ClipVertex**& next, int length, ClipVertex*& fresh,
               bool texCoords) {
  struct Pass {
    int bit;
    bool vertical;  // the boundary is a value of x
    float value;
  };
  const Pass passes[] = {{4, true, device->clipLeft},
                         {8, true, device->clipRight},
                         {1, false, device->clipTop},
                         {2, false, device->clipBottom}};
  for (int pass = 0; pass < 4 && length > 0; ++pass) {
    const Pass& b = passes[pass];
    length = ClipPass(
        in, length, next, [&](ClipVertex* v) { return (v->outcode & b.bit) == 0; },
        [&](ClipVertex* p, ClipVertex* q) {
          const float from = b.vertical ? p->screenX : p->screenY;
          const float to = b.vertical ? q->screenX : q->screenY;
          const float t = (b.value - from) / (to - from);
          ClipVertex* r = fresh++;
          *r = *p;
          r->screenX = b.vertical ? b.value : Lerp(p->screenX, q->screenX, t);
          r->screenY = b.vertical ? Lerp(p->screenY, q->screenY, t) : b.value;
          if (texCoords) {
            r->u = Lerp(p->u, q->u, t);
            r->v = Lerp(p->v, q->v, t);
          }
          r->outcode = pass == 3 ? 0 : device->RectOutcodeY(r);
          return r;
        });
    if (length < 0) return -1;
    std::swap(in, next);
  }
  for (int i = 0; i < length; ++i) {
    in[i]->screenX = std::clamp(in[i]->screenX, device->clipLeft, device->clipRight);
    in[i]->screenY = std::clamp(in[i]->screenY, device->clipTop, device->clipBottom);
  }
  return length;
}

}  // namespace

int zeGfxDevice::ClipPolygonToRect(ClipVertex*** out, ClipVertex* vertices, int count) {
  if (count < 1 || count >= kListEntries) return 0;
  auto& lists = ThreadLists<ClipVertex>();
  ClipVertex** in = lists.a;
  ClipVertex** next = lists.b;
  ClipVertex* fresh = vertices + count;
  for (int i = 0; i < count; ++i) {
    ClipVertex* v = &vertices[i];
    v->screenX = v->x;
    v->screenY = v->y;
    v->outcode = RectOutcodeY(v) + RectOutcodeX(v);
    in[i] = v;
  }
  const int length = RectPasses(this, in, next, count, fresh, true);
  if (length < 0) return 0;
  *out = in;
  return length;
}

namespace {

// Signed distance of a homogeneous vertex to a clip plane; inside when >= 0.
float PlaneDistance(const ClipVertex* v, int bit) {
  switch (bit) {
    case 16: return v->z + v->w;
    case 4: return v->x + v->w;
    case 8: return v->w - v->x;
    case 1: return v->y + v->w;
    default: return v->w - v->y;
  }
}

}  // namespace

int zeGfxDevice::ClipPolygonHomogeneous(ClipVertex*** out, ClipVertex* vertices, int count) {
  if (count < 1 || count >= kListEntries) return 0;
  auto& lists = ThreadLists<ClipVertex>();
  ClipVertex** in = lists.a;
  ClipVertex** next = lists.b;
  ClipVertex* fresh = vertices + count;
  for (int i = 0; i < count; ++i) in[i] = &vertices[i];
  const int bits[] = {16, 4, 8, 1, 2};
  int length = count;
  for (int pass = 0; pass < 5 && length > 0; ++pass) {
    const int bit = bits[pass];
    length = ClipPass(
        in, length, next, [&](ClipVertex* v) { return (v->outcode & bit) == 0; },
        [&](ClipVertex* p, ClipVertex* q) {
          const float dp = PlaneDistance(p, bit), dq = PlaneDistance(q, bit);
          const float t = dp / (dp - dq);
          ClipVertex* r = fresh++;
          *r = *p;
          r->x = Lerp(p->x, q->x, t);
          r->y = Lerp(p->y, q->y, t);
          r->z = Lerp(p->z, q->z, t);
          r->w = Lerp(p->w, q->w, t);
          r->u = Lerp(p->u, q->u, t);
          r->v = Lerp(p->v, q->v, t);
          r->outcode = pass == 0 ? ClipOutcodeX(r) + ClipOutcodeY(r) : (pass == 4 ? 0 : ClipOutcodeY(r));
          return r;
        });
    if (length < 0) return 0;
    std::swap(in, next);
  }
  for (int i = 0; i < length; ++i) {
    ClipVertex* v = in[i];
    if (v->w == 0.0f) return 0;
    v->invW = 1.0f / v->w;
    v->screenX = std::clamp(v->x * v->invW, clipLeft, clipRight) * viewportScaleX + viewportOffsetX;
    v->screenY = std::clamp(v->y * v->invW, clipTop, clipBottom) * viewportScaleY + viewportOffsetY;
    v->screenZ = v->z * v->invW;
  }
  *out = in;
  return length;
}

int zeGfxDevice::ClipPolygonNearAndRect(ClipVertex*** out, ClipVertex* vertices, int count) {
  if (count < 1 || count >= kListEntries) return 0;
  auto& lists = ThreadLists<ClipVertex>();
  ClipVertex** in = lists.a;
  ClipVertex** next = lists.b;
  ClipVertex* fresh = vertices + count;
  for (int i = 0; i < count; ++i) in[i] = &vertices[i];
  int length = ClipPass(
      in, count, next, [](ClipVertex* v) { return (v->outcode & 16) == 0; },
      [&](ClipVertex* p, ClipVertex* q) {
        const float dp = PlaneDistance(p, 16), dq = PlaneDistance(q, 16);
        const float t = dp / (dp - dq);
        ClipVertex* r = fresh++;
        *r = *p;  // the attributes come from one endpoint
        r->x = Lerp(p->x, q->x, t);
        r->y = Lerp(p->y, q->y, t);
        r->z = Lerp(p->z, q->z, t);
        r->w = -r->z;
        return r;
      });
  if (length < 0) return 0;
  std::swap(in, next);
  for (int i = 0; i < length; ++i) {
    ClipVertex* v = in[i];
    if (v->w == 0.0f) return 0;
    v->invW = 1.0f / v->w;
    v->screenX = v->x * v->invW;
    v->screenY = v->y * v->invW;
    v->screenZ = v->z * v->invW;
    v->outcode = RectOutcodeY(v) + RectOutcodeX(v);
  }
  length = RectPasses(this, in, next, length, fresh, false);
  if (length < 0) return 0;
  for (int i = 0; i < length; ++i) {
    in[i]->screenX = in[i]->screenX * viewportScaleX + viewportOffsetX;
    in[i]->screenY = in[i]->screenY * viewportScaleY + viewportOffsetY;
  }
  *out = in;
  return length;
}

int zeGfxDevice::SplitPolygon(SplitVertex*** out, SplitVertex* cut, int* cutCount, SplitVertex* vertices, int count,
                              const SplitVertex* lineStart, const SplitVertex* lineEnd) {
  if (cutCount) *cutCount = 0;
  if (count < 1 || count >= kListEntries) return 0;
  auto& lists = ThreadLists<SplitVertex>();
  SplitVertex** in = lists.a;
  SplitVertex* fresh = vertices + count;
  for (int i = 0; i < count; ++i) in[i] = &vertices[i];
  const double dx = lineEnd->x - lineStart->x, dy = lineEnd->y - lineStart->y;
  auto side = [&](const SplitVertex* p) { return dy * (p->x - lineStart->x) - dx * (p->y - lineStart->y); };
  int cuts = 0;
  int length = 0;
  for (int i = 0; i < count; ++i) {
    SplitVertex* p = in[i];
    SplitVertex* q = in[(i + 1) % count];
    const bool pIn = side(p) >= 0.0, qIn = side(q) >= 0.0;
    if (pIn) {
      if (length >= kListEntries - 1) return 0;
      lists.b[length++] = p;
    } else if (cut) {
      cut[cuts++] = *p;
    }
    if (pIn == qIn) continue;
    if (length >= kListEntries - 1) return 0;
    const SplitVertex* inner = pIn ? p : q;
    const SplitVertex* outer = pIn ? q : p;
    const double si = side(inner), so = side(outer);
    const double s = si / (si - so);  // from the inside vertex along the edge
    SplitVertex* r = fresh++;
    *r = *outer;
    r->x = inner->x + (outer->x - inner->x) * s;
    r->y = inner->y + (outer->y - inner->y) * s;
    // t = distance(intersection, outside) / distance(inside, outside) = 1 - s.
    const float t = static_cast<float>(1.0 - s);
    for (int k = 0; k < outer->texCoordCount && k < 16; ++k) {
      for (int c = 0; c < 2; ++c) {
        r->texCoords[k][c] = outer->texCoords[k][c] * (1.0f - t) + inner->texCoords[k][c] * t;
      }
    }
    lists.b[length++] = r;
    if (cut) cut[cuts++] = *r;
  }
  if (cutCount) *cutCount = cuts;
  *out = lists.b;
  return length;
}
