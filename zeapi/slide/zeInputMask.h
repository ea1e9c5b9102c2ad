#pragma once
// The mask pass that live inputs and target previews share: the object's picture drawn through its
// mask into a buffer of the picture's size with the output shader's mask program, redrawn only when
// the picture or the mask changed.
#include "zeapi/texobj/zeTexObj.h"

class zeOutputShader;
class zeRenderTexture;
class zeTexture;

class zeInputMask {
 public:
  explicit zeInputMask(zeGfxDevice* owner) : device(owner) {}
  ~zeInputMask();
  zeInputMask(const zeInputMask&) = delete;
  zeInputMask& operator=(const zeInputMask&) = delete;

  // The object's mask texture from the mask pixels it holds (RGBA, nearest sampling); the object
  // forgets the pixels. Nothing when it has a mask texture or no pixels.
  static void MakeMaskTexture(zeTexObj& object, const char* file, int line);
  // A new buffer at the object's texture size, its quad placed like the object's picture in the
  // mask, and the shader on first use.
  void Build(zeTexObj& object, const char* name);
  // The picture through the mask when it differs from `previous` or the mask changed since the last
  // pass; the last masked picture otherwise. Without a buffer, `picture` itself.
  zeTexture* Apply(zeTexture* picture, zeTexture* mask, const zeTexture* previous);
  // Forgets the last pass and deletes the buffer.
  void Release();

  bool HasBuffer() const { return buffer != nullptr; }
  zeRenderTexture* Buffer() const { return buffer; }
  zeTexture* LastMasked() const { return lastMasked; }
  zeTexture* LastSource() const { return lastSource; }
  zeTexture* LastMask() const { return lastMask; }
  int Passes() const { return passes; }

 private:
  zeGfxDevice* device;
  zeRenderTexture* buffer = nullptr;
  zeOutputShader* shader = nullptr;
  zeTexture* lastSource = nullptr;
  zeTexture* lastMask = nullptr;
  zeTexture* lastMasked = nullptr;
  int passes = 0;
};
