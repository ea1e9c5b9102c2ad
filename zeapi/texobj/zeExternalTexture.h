#pragma once
// The picture of an external renderer as a texture of the engine: once per frame the renderer's frame
// is wrapped in a texture of the engine's device and copied with one quad into a render texture of
// the engine's own, whose texture the scene object draws. A frame for which the renderer delivers
// nothing, or one whose serial says it holds the pixels copied last, leaves the previous copy. The owning texture object serialises every call.
#include <cstdint>
#include <functional>

#include "zeapi/public/IExternalRenderer.h"

class zeGfxDevice;
class zePrimitive;
class zeRenderTexture;
class zeTexture;

class zeExternalTexture {
 public:
  explicit zeExternalTexture(zeGfxDevice* device) : device(device) {}
  ~zeExternalTexture();
  zeExternalTexture(const zeExternalTexture&) = delete;
  zeExternalTexture& operator=(const zeExternalTexture&) = delete;

  // Takes ownership of the renderer; the render texture and the copy quad of width x height are
  // made by the next Render.
  void Init(IExternalRenderer* renderer, int width, int height);
  // Hands the renderer a copy of the callback; the argument is consumed either way.
  void SetAudioCallback(zeExternalAudioCallback callback);
  // Asks the renderer for the frame of (time, frame) and copies it; true when a new frame came.
  bool Render(double time, long frame);
  // The copy the object draws (the render texture's texture).
  zeTexture* GetTexture();
  // Takes the renderer out, silences it, releases and deletes it.
  void ReleaseRenderer();

  zeGfxDevice* device;
  IExternalRenderer* renderer = nullptr;
  zeTexture* frameTexture = nullptr;
  zeRenderTexture* renderTexture = nullptr;
  zePrimitive* quad = nullptr;
  int width = 0, height = 0;

 private:
  void Setup();
  bool setupPending = false;
  // The serial of the frame the render texture holds (0: none, or one to take again).
  uint64_t copiedSerial = 0;
};
