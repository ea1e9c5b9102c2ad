#include "zeapi/output/zeHostFrameSink.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "zeapi/public/zeHostGate.h"

namespace {

std::atomic<const zeHostGate*> g_hostGate{nullptr};

// Bilinear with pixel centres aligned, as a GPU's linear filter scales: the preview matches what a
// render view of that size would have drawn.
void ScaleRow(const uint8_t* rgba, int pw, int ph, int width, int height, int y, int columns, uint8_t* out) {
  const double fy = std::clamp((y + 0.5) * ph / height - 0.5, 0.0, static_cast<double>(ph - 1));
  const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, ph - 1);
  const double wy = fy - y0;
  for (int x = 0; x < columns; ++x) {
    const double fx = std::clamp((x + 0.5) * pw / width - 0.5, 0.0, static_cast<double>(pw - 1));
    const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, pw - 1);
    const double wx = fx - x0;
    const uint8_t* a = rgba + (static_cast<size_t>(y0) * pw + x0) * 4;
    const uint8_t* b = rgba + (static_cast<size_t>(y0) * pw + x1) * 4;
    const uint8_t* c = rgba + (static_cast<size_t>(y1) * pw + x0) * 4;
    const uint8_t* d = rgba + (static_cast<size_t>(y1) * pw + x1) * 4;
    uint8_t px[4];
    for (int k = 0; k < 4; ++k) {
      const double top = a[k] + (b[k] - a[k]) * wx, bottom = c[k] + (d[k] - c[k]) * wx;
      px[k] = static_cast<uint8_t>(std::lround(top + (bottom - top) * wy));
    }
    uint8_t* at = out + static_cast<size_t>(x) * 4;
    at[0] = px[2], at[1] = px[1], at[2] = px[0], at[3] = px[3];
  }
}

}  // namespace

bool zeWriteHostPixels(const zeHostFrameSink* sink, const uint8_t* rgba, int pictureWidth, int pictureHeight,
                       int width, int height) {
  if (!sink || !sink->pixels || sink->width <= 0 || sink->height <= 0) return false;
  if (!rgba || pictureWidth <= 0 || pictureHeight <= 0 || width <= 0 || height <= 0) return false;
  // A host's sink may be wider than an int's worth of bytes a row (536870912 pixels and up).
  const int64_t stride = sink->stride > 0 ? sink->stride : int64_t{sink->width} * 4;
  const int columns = static_cast<int>(std::min<int64_t>({width, sink->width, stride / 4}));
  const int rows = std::min(height, sink->height);
  for (int y = 0; y < rows; ++y) {
    uint8_t* out = sink->pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    if (width == pictureWidth && height == pictureHeight) {
      const uint8_t* in = rgba + static_cast<size_t>(y) * pictureWidth * 4;
      for (size_t x = 0; x < static_cast<size_t>(columns); ++x) {
        out[x * 4 + 0] = in[x * 4 + 2], out[x * 4 + 1] = in[x * 4 + 1];
        out[x * 4 + 2] = in[x * 4 + 0], out[x * 4 + 3] = in[x * 4 + 3];
      }
    } else {
      ScaleRow(rgba, pictureWidth, pictureHeight, width, height, y, columns, out);
    }
  }
  return true;
}

bool zeWriteHostFrame(const zeHostFrameSink* sink, const uint8_t* rgba, int pictureWidth, int pictureHeight,
                      int width, int height) {
  if (!zeWriteHostPixels(sink, rgba, pictureWidth, pictureHeight, width, height)) return false;
  if (sink->frameWritten) sink->frameWritten(sink->user, sink);
  return true;
}

void zeSetHostGate(const zeHostGate* gate) { g_hostGate.store(gate); }

// The pass is a call into host code (the sink's callback): the thread's GL binding is bracketed around it,
// so that a view's thread has its engine context again whatever the callback bound or released.
zeHostPass::zeHostPass(void* door, bool sequel) : door_(door), entered_(true) {
  const zeHostGate* gate = g_hostGate.load();
  if (gate != nullptr && gate->enter != nullptr)
    entered_ = (sequel && gate->stay != nullptr ? gate->stay : gate->enter)(door);
  if (entered_) zeHostCallOut(true);
}

zeHostPass::~zeHostPass() {
  if (!entered_) return;
  zeHostCallOut(false);
  const zeHostGate* gate = g_hostGate.load();
  if (gate != nullptr && gate->enter != nullptr && gate->leave != nullptr) gate->leave(door_);
}

void* zeHostPass::CurrentDoor() {
  const zeHostGate* gate = g_hostGate.load();
  return gate != nullptr && gate->current != nullptr ? gate->current() : nullptr;
}
