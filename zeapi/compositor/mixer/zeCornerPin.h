#pragma once
// The corner-pinned quad of a screen: its four corners in the clip space of the screen's viewport
// with projective texture coordinates, so the picture is warped in perspective instead of being
// folded along one diagonal.
#include "zeapi/compositor/types/zeCompositorTypes.h"

namespace zeCornerPin {

// Four vertices in strip order (top left, top right, bottom left, bottom right), five floats each:
// x, y in -1 to 1 of the viewport (y down), then u q, v q, q with u, v the texels of the screen's
// rectangle in the composed picture. A screen without corner pinning keeps its own corners.
void StripVertices(const _screenProps& screen, float out[20]);

// Where the diagonals top left - bottom right and top right - bottom left cross; false (and 0, 0)
// when they do not cross within both.
bool DiagonalCrossing(const float corners[8], float* x, float* y);

}  // namespace zeCornerPin
