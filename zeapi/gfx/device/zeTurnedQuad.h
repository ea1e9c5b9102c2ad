#pragma once
// The four corners of a full-target quad whose source rectangle is turned by a quarter turn: seven
// floats a corner (position x, y, z; source u, v; placement s, t), in the order the quad is drawn.
// yLow/yHigh are the target's lower and upper clip-space rows; sLow/sHigh and tLow/tHigh the
// placement coordinates at the quad's left/right and lower/upper edges.

inline void zeFillTurnedQuad(float (&v)[28], int rotation, const float rect[4], float yLow, float yHigh,
                             float sLeft, float sRight, float tLow, float tHigh) {
  const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  auto set = [&](int i, float x, float y, float u, float vv, float s, float t) {
    float* p = v + i * 7;
    p[0] = x, p[1] = y, p[2] = 0, p[3] = u, p[4] = vv, p[5] = s, p[6] = t;
  };
  switch (rotation) {
    case 90:
      set(0, 1, yHigh, y1, x0, sRight, tHigh), set(1, 1, yLow, y0, x0, sRight, tLow);
      set(2, -1, yHigh, y1, x1, sLeft, tHigh), set(3, -1, yLow, y0, x1, sLeft, tLow);
      break;
    case 180:
      set(0, -1, yHigh, x1, y0, sLeft, tHigh), set(1, 1, yHigh, x0, y0, sRight, tHigh);
      set(2, -1, yLow, x1, y1, sLeft, tLow), set(3, 1, yLow, x0, y1, sRight, tLow);
      break;
    case 270:
      set(0, -1, yLow, y1, x0, sLeft, tLow), set(1, -1, yHigh, y0, x0, sLeft, tHigh);
      set(2, 1, yLow, y1, x1, sRight, tLow), set(3, 1, yHigh, y0, x1, sRight, tHigh);
      break;
    default:
      set(0, 1, yLow, x1, y0, sRight, tLow), set(1, -1, yLow, x0, y0, sLeft, tLow);
      set(2, 1, yHigh, x1, y1, sRight, tHigh), set(3, -1, yHigh, x0, y1, sLeft, tHigh);
      break;
  }
}
