#pragma once
// The full-target quads shared by render textures and planar render textures, in strip order.
namespace ze {

// Four vertices of (x, y, z, u, v); u and v reach 1 with normalized coordinates, the size else.
void FullQuadVertices(float out[20], int width, int height, bool normalized, bool flipped);
// Four vertices of (x, y, z, u, v, s, t) over two sources; flipSecond runs t the other way.
void DualQuadVertices(float out[28], int width0, int height0, int width1, int height1, bool flipSecond,
                      bool normalized, bool flipped);

}  // namespace ze
