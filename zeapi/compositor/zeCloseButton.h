#pragma once
// The close button a windowed display output draws in its corner: a white disc with a dark X, as
// a list of triangles in the unit square around the origin.
#include <array>
#include <vector>

struct zeCloseButtonVertex {
  std::array<float, 3> position;
  std::array<float, 4> colour;
};

// 32 disc triangles (centre, rim, next rim), then the X's two bars of two triangles each.
std::vector<zeCloseButtonVertex> zeCloseButtonVertices();
