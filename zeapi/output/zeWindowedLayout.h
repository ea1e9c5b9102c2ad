#pragma once
// The windowed output's window rules as pure functions: where the window first opens, where the
// picture goes inside it (letterbox or pillarbox over the client area and caption band), how an
// edge drag keeps the output's aspect, and which keys reach the host.
#include "platform/display/Display.h"

namespace zeWindowedLayout {

using Rect = tavplatform::display::Rect;

// The window's frame sizes at its dots per inch (zero on the virtual platform's plain windows).
struct Frame {
  int frameWidth = 0;   // cx
  int frameHeight = 0;  // cy
  int paddedBorder = 0;
  int captionHeight = 0;
};

struct Placement {
  int clientWidth = 0;
  int clientHeight = 0;
  Rect window;
};

// The first placement: scaled to fit 1000 pixels (or the screen's smaller side) and centred.
Placement InitialPlacement(int outputWidth, int outputHeight, int screenWidth, int screenHeight, const Frame& frame);

struct Viewport {
  float x = 0, y = 0, width = 0, height = 0;
};

// The picture over a client area of w x h plus a caption band of g pixels, at the output's aspect.
Viewport PictureViewport(int clientWidth, int clientHeight, int captionBand, double aspect);

// Dragged edges, numbered as the window system's sizing messages.
enum Edge : int { kLeft = 1, kRight = 2, kTop = 3, kTopLeft = 4, kTopRight = 5, kBottom = 6, kBottomLeft = 7, kBottomRight = 8 };

struct TrackLimits {
  int minWidth = 136, minHeight = 39, maxWidth = 100000, maxHeight = 100000;
};

// The window rectangle an edge drag ends in, keeping the aspect of the client area.
Rect KeepAspect(Edge edge, const Rect& proposed, const Rect& start, double aspect, const TrackLimits& limits,
                const Frame& frame);

// Keys go on to the host window, except Alt+F4, which closes the window instead.
constexpr int kKeyF4 = 0x73;
inline bool ClosesWindow(int key, bool alt) { return alt && key == kKeyF4; }

}  // namespace zeWindowedLayout
