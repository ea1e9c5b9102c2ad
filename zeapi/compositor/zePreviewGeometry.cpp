#include "zeapi/compositor/zePreviewGeometry.h"

#include <algorithm>
#include <utility>

std::array<float, 20> zePreviewRect::Vertices(float cw, float ch) const {
  return {x1, y0, 0, uStart / cw, vEnd / ch,   x0, y0, 0, uEnd / cw, vEnd / ch,
          x1, y1, 0, uStart / cw, vStart / ch, x0, y1, 0, uEnd / cw, vStart / ch};
}

zePreviewRect zePreviewRectFor(float cw, float ch, float aw, float ah, int mode, int align, int flip) {
  zePreviewRect r;
  r.uEnd = cw, r.vEnd = ch;
  const float hw = ch / (cw / aw);  // content height at the area's width
  const float wh = cw / (ch / ah);  // content width at the area's height
  const int column = align % 3, row = align / 3;
  if (mode == 0) {
    if (ah >= hw) {
      const float k = hw / ah;
      if (row == 0) r.y0 = -1, r.y1 = -1 + 2 * k;
      else if (row == 2) r.y0 = 1 - 2 * k, r.y1 = 1;
      else r.y0 = -k, r.y1 = k;
    } else {
      const float k = wh / aw;
      if (column == 0) r.x0 = -1, r.x1 = 2 * k - 1;
      else if (column == 2) r.x0 = 1 - 2 * k, r.x1 = 1;
      else r.x0 = -k, r.x1 = k;
    }
  } else if (mode == 1 && align <= 8) {
    if (ah <= hw) {
      const float e = (cw / aw) * (hw - ah);
      if (row == 0) r.vStart = 0, r.vEnd = ch - e;
      else if (row == 1) r.vStart = e / 2, r.vEnd = ch - e / 2;
      else r.vStart = e, r.vEnd = ch;
    } else if (aw < wh) {
      const float e = (ch / ah) * (wh - aw);
      if (column == 0) r.uStart = 0, r.uEnd = cw - e;
      else if (column == 1) r.uStart = e / 2, r.uEnd = cw - e / 2;
      else r.uStart = e, r.uEnd = cw;
    }
  }
  if (flip == 0) {
    std::swap(r.uStart, r.uEnd);
    std::swap(r.vStart, r.vEnd);
  } else if (flip == 1) {
    std::swap(r.uStart, r.uEnd);
  } else if (flip == 2) {
    std::swap(r.vStart, r.vEnd);
  }
  return r;
}

std::array<float, 20> zeFittedPictureQuad(float cw, float ch, float aw, float ah) {
  const float scale = std::min(aw / cw, ah / ch);
  const float x = cw * scale / aw, y = ch * scale / ah;
  return {x, -y, 0, cw, 0, -x, -y, 0, 0, 0, x, y, 0, cw, ch, -x, y, 0, 0, ch};
}
