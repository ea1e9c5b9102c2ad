#pragma once
// A renderer outside the engine that draws a scene object's picture (the core's 2D renderer drawing
// a slide layer). On OpenGL it hands over each frame as CPU pixels; the engine uploads them.
#include <cstdint>
#include <functional>

#include "zeapi/public/zeExternalFrame.h"

// Interleaved float samples: (samples, sample frames, channels).
using zeExternalAudioCallback = std::function<void(const float*, int, int)>;

class IExternalRenderer {
 public:
  virtual ~IExternalRenderer() = default;
  virtual void Init(int width, int height) = 0;
  // The frame for this render time and frame number (a zeExternalFrame on OpenGL), or null when
  // there is nothing new to show. The frame stays valid until the next call.
  virtual void* Render(double time, long frame) = 0;
  virtual void ReleaseResources() = 0;
  // Takes over the function through which the renderer delivers its sound; empty removes it.
  virtual void SetAudioCallback(zeExternalAudioCallback callback) = 0;
};
