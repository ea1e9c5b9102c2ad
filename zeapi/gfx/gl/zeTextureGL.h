#pragma once
// The OpenGL texture: a rectangle texture (texel coordinates). CPU pixels reach it on the render
// thread at Bind through the write-lock states; readback goes through a pixel-pack buffer and a
// fence.
#include <cstdint>
#include <mutex>

#include "zeapi/gfx/device/zeTexture.h"

class zeTextureGL : public zeTexture {
 public:
  explicit zeTextureGL(zeGfxDevice* owner) : zeTexture(owner) {}
  ~zeTextureGL() override;

  int CreateResources(int mode) override;
  void ReleaseResources() override;
  void ReleaseGPUCopy() override;
  zeTexture* Detach() override;
  void Update(const textureDesc& description, int mode) override;
  // Takes a zeExternalFrame: (re)makes the texture at the frame's size and uploads it now.
  bool Wrap(void* resource) override;
  uint8_t* WriteLock(bool wait) override;
  int32_t WriteUnlock(bool hold) override;
  void WriteCommit() override;
  int32_t WriteCancel() override;
  void StartReadback(int32_t format, bool fence) override;
  bool ReadInto(int32_t format, uint8_t* out, size_t bytes) override;
  uint8_t* ReadLock() override;
  using zeTexture::ReadLock;
  void ReadUnlock() override;
  using zeTexture::ReadUnlock;
  void Bind(zeGfxDevice* binder, int unit, textureShaderPath path) override;
  void UnbindUnit(int unit) override;
  void Upload(const void* data, int width, int height, int rowBytes) override;
  void SetSource(void*, int) override {}
  void SetWrapMode(int32_t mode) override;
  void GetQuadCoords(float* left, float* right, float* yStart, float* yEnd, float* uMax,
                     float* vMax) override;

  // Picks the GL formats for the upload format; false (after an assertion) for a format GL lacks.
  bool SetGLVars();
  void CreateGLTexture();
  // The texture name, making the texture first when its creation is pending.
  uint32_t GetName();
  // Replaces the fence readers wait on (render textures set it when a pass ends).
  void SetFence(void* fence);
  // The whole of `source` (same size and format) copied in on the current context, fenced as a pass
  // is unless only this context reads it; false when the shapes differ.
  bool CopyFrom(zeTextureGL* source, bool fenced = true);
  bool IsCreationPending() const { return pendingCreation.load(); }

  uint32_t internalFormat = 0, pixelFormat = 0, pixelType = 0;

 private:
  void WaitForFence();
  void FreeReadbackCopy();
  // Waits while an upload runs, then moves from the state seen to `to`; returns the spins.
  int TakeOver(int32_t seen, int32_t to);

  uint32_t name = 0;
  // The shape glTexImage2D last gave `name`.
  int32_t storedWidth = 0, storedHeight = 0;
  uint32_t storedFormat = 0;
  uint32_t packBuffer = 0;
  bool packBufferMapped = false;
  void* fence = nullptr;
  std::recursive_mutex fenceLock;
  std::atomic<bool> pendingCreation{false};
};
