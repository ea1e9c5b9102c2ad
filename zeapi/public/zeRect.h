#pragma once
// The engine's one rectangle record, shared by the target records and the outputs: origin and
// size (the four fields are read as x, y, width, height wherever a rectangle is placed).
template <typename T>
struct zeRect {
  T left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const zeRect&) const = default;
};
