#pragma once
// Records an output shares with the compositor and the facade.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zeapi/gfx/device/uploadProps.h"
#include "zeapi/public/zeOutputRecords.h"
#include "zeapi/public/zeRect.h"

// What an output of a kind needs from the compositor that feeds it; one row per kind.
struct zeOutputKindTraits {
  bool hostReadback = false;         // its frames are read back to host memory
  bool takesHostFrames = false;      // and the pixels read back are handed to it
  bool frameClock = false;           // its device can pace the frames
  bool restartOnModeChange = false;  // stopped before the outputs start again
  bool modeOnStart = false;          // its mode is applied again once started, and the frame rate measured anew
  bool skipWhileBacklogged = false;  // drops frames while its readbacks lag
  const char* label = "";            // how the statistics name its device
};

class zeBaseOutput;
class zeGfxDevice;
class zePrimitive;
class zeRenderTexture;
class zeTexture;

// Where an output gives back a readback buffer it kept past PublishFrame, from any thread.
class zeReadbackOwner {
 public:
  virtual void GiveBack(zeTexture* buffer) = 0;

 protected:
  ~zeReadbackOwner() = default;
};

// What an output made with its compositor's device: its rings, and the strip with which the render
// thread converts its frames for readback (drawing outputs keep theirs: their own thread made it).
struct zeOutputGfx {
  std::vector<zeRenderTexture*> rings;
  zePrimitive* readbackStrip = nullptr;
  bool empty() const { return rings.empty() && readbackStrip == nullptr; }
};

// The compositor an output is bound to: it counts the output's frames, and since the output's
// GPU objects are its device's, it takes them back before that device goes. An output destroyed
// first hands them over, to be deleted where the device's context is current.
class zeOutputStatistics {
 public:
  virtual ~zeOutputStatistics() = default;
  virtual void CalcFPS(int outputIndex) = 0;
  virtual void OutputBound(zeBaseOutput*) {}
  virtual void OutputReleased(zeBaseOutput*, zeOutputGfx /*gfx*/) {}
};

struct zeRenderInterfaceOptions;

class zeBaseOutput;

// The compositor as a display output drives it: one frame per step of the main output, and the
// close button's click.
class zeDisplayRenderer {
 public:
  virtual ~zeDisplayRenderer() = default;
  virtual void StartOfFrame(int frame, int flags) = 0;
  virtual void BaseRender(int flags) = 0;
  virtual void RenderAllOutputs() = 0;
  virtual void EndOfFrame(int frame) = 0;
  virtual void CloseButtonClicked(zeBaseOutput* output) = 0;
  // The drawable of a display output's close button, made on the given device; null without one.
  virtual zePrimitive* CreateCloseButton(zeGfxDevice*) { return nullptr; }
  // One whole frame in the steps' order; `beforeEnd` is the driver's own work once every output
  // has its frame and before the frame ends.
  virtual void RunFrame(int frame, const std::function<void()>& beforeEnd = {}) {
    StartOfFrame(frame, 0);
    BaseRender(0);
    RenderAllOutputs();
    if (beforeEnd) beforeEnd();
    EndOfFrame(frame);
  }
};
