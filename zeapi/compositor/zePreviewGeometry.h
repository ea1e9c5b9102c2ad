#pragma once
// Where a layer preview shows its object: the clip rectangle and texture window of a picture of
// content size cw x ch fitted (0), filled (1) or stretched (2 and above) into an area of aw x ah.
#include <array>

class zePrimitive;
class zeTexObj;

// A layer preview: the object it shows and the quad it is drawn with.
struct previewObject {
  zeTexObj* object = nullptr;
  zePrimitive* primitive = nullptr;
};

struct zePreviewRect {
  float x0 = -1, x1 = 1, y0 = -1, y1 = 1;
  float uStart = 0, uEnd = 0, vStart = 0, vEnd = 0;  // pixels of the content
  // The quad in strip order: x, y, z, u, v (u and v from 0 to 1).
  std::array<float, 20> Vertices(float cw, float ch) const;
};

// `align` as the object stores it (rows mirrored); `flip` the object's two flip values XORed.
zePreviewRect zePreviewRectFor(float cw, float ch, float aw, float ah, int mode, int align, int flip);

// A picture of cw x ch texels fitted, centred, into a viewport of aw x ah: the strip quad's x, y, z,
// u, v for the "pixCopy" program (u and v in texels; clip y -1 is the picture's top row).
std::array<float, 20> zeFittedPictureQuad(float cw, float ch, float aw, float ah);
