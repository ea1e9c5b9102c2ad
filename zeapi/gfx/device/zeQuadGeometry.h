#pragma once
// The full-target quads shared by render textures and planar render textures, in strip order.
namespace ze {

// Four vertices of (x, y, z, u, v); u and v reach 1 with normalized coordinates, the size else.
void FullQuadVertices(float out[20], int width, int height, bool normalized, bool flipped);
// Four vertices of (x, y, z, u, v, s, t) over two sources; flipSecond runs t the other way.
void DualQuadVertices(float out[28], int width0, int height0, int width1, int height1, bool flipSecond,
                      bool normalized, bool flipped);

// Whether the vertices (x, y, z, u, v first of each `stride` floats), placed by `matrix` (four rows of
// four, row vectors; null for none), fill clip space with the texture window running 0..1 straight
// across it, either way round: each pixel's centre then falls on a texel centre of an input the
// viewport's size.
bool MapsWindowOntoViewport(const float* vertices, int stride, int count, const float* matrix);

// Whether the texture coordinates `offset` floats into each vertex (clip-space x, y first, `stride`
// floats apart; normalised, so times the texture's size they are texel positions) are on each axis
// the pixel position on a viewport of `viewportWidth` x `viewportHeight` plus a whole number of
// texels, mirrored or not: every pixel centre then falls on a texel centre, and that texel alone is
// what sampling can give there. A turn, a scale or a fraction of a pixel fails.
bool TexelsOnPixels(const float* vertices, int stride, int count, int offset, int textureWidth, int textureHeight,
                    int viewportWidth, int viewportHeight);

// Whether a strip of `count` vertices (clip-space x, y first, `stride` floats apart) covers every
// pixel of the viewport: four corners at or past its edges, the first and the last opposite.
bool StripCoversViewport(const float* vertices, int stride, int count);

}  // namespace ze
