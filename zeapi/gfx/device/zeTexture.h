#pragma once
// A texture of one device: the GPU image, an optional CPU copy of its pixels and the descriptor of
// both. The back end implements the slots (zeTextureGL: Linux has no Direct3D, so OpenGL's is the
// only one); producers hand pixels to the render thread through the write lock, whose states are below.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "zeapi/gfx/device/textureDesc.h"
#include "zeapi/gfx/device/zeContentSerial.h"

class zeFile;
class zeGfxDevice;
class zeICCProfileInfo;
class zePrimitive;

enum zeTextureWriteState : int32_t {
  kWriteIdle = 0,
  kWriteLocked = 1,
  kWriteHeld = 2,
  kWriteReady = 3,
  kWriteUploading = 4,
};

// Passed through Bind; no texture class reads it.
enum textureShaderPath : int32_t {
  textureShaderPath0 = 0,
  textureShaderPath1 = 1,
  textureShaderPath2 = 2,
  textureShaderPath3 = 3,
};

class zeTexture {
 public:
  // A new texture of the device's class, recorded in its tracker; null when the device makes none.
  static zeTexture* Alloc(zeGfxDevice* device, const char* file, int line);

  explicit zeTexture(zeGfxDevice* owner);
  virtual ~zeTexture();
  zeTexture(const zeTexture&) = delete;
  zeTexture& operator=(const zeTexture&) = delete;

  // Creation modes: 0 now, 1 on first use, 2 on first use from a private copy of the pixels,
  // 3 now, 4 on first use (OpenGL).
  virtual int CreateResources(int mode);
  virtual int Create(const textureDesc& description, int mode);
  virtual bool Wrap(void* resource);
  virtual void ReleaseResources();
  // Frees the GPU's copy of a texture whose CPU pixels stay: the next bind makes it again from them
  // (a huge picture already drawn where it shows need not be held twice).
  virtual void ReleaseGPUCopy() {}
  // A new texture of the same class that takes over the GPU objects and the descriptor.
  virtual zeTexture* Detach();
  virtual void Update(const textureDesc& description, int mode);
  virtual uint8_t* WriteLock(bool wait);
  virtual int32_t WriteUnlock(bool hold);
  virtual void WriteCommit();
  virtual int32_t WriteCancel();
  virtual void StartReadback(int32_t format, bool fence);
  // The texture's pixels in `format` (RGBA or BGRA) read straight into `out`, `bytes` long, without a
  // copy of the texture's own between: false when nothing was read.
  virtual bool ReadInto(int32_t format, uint8_t* out, size_t bytes);
  virtual uint8_t* ReadLock(zeGfxDevice* reader);
  virtual uint8_t* ReadLock();
  virtual void ReadUnlock(zeGfxDevice* reader);
  virtual void ReadUnlock();
  virtual void Bind(zeGfxDevice* binder, int unit, textureShaderPath path);
  virtual void UnbindUnit(int unit);
  virtual void Unbind(zeGfxDevice* binder, int, int);
  virtual void Upload(const void* data, int width, int height, int rowBytes);
  virtual void SetSource(void* source, int index);
  virtual void* GetSource();
  virtual void SetWrapMode(int32_t mode);
  virtual void GetQuadCoords(float* left, float* right, float* yStart, float* yEnd, float* uMax, float* vMax);

  // A TGA, PNG or JPEG file's pixels and descriptor, ready for Create (defined with the image
  // decoders). 0; 0x80000000 for an empty file; 0x80000002 for a picture that does not decode;
  // kBrokenPNG for a PNG whose data libpng refused (its reason is in the log); kCanvasTooLarge.
  static constexpr int32_t kBrokenPNG = static_cast<int32_t>(0x80000003u);
  // A canvas larger than the device's largest texture, refused before decoding: the descriptor's
  // width and height are the canvas the file declares.
  static constexpr int32_t kCanvasTooLarge = static_cast<int32_t>(0x80000004u);
  // layout 255 keeps the decoder's own pixels, any other makes JPEG pixels RGBA.
  int32_t LoadImage(zeFile* file, int* rotation, uint16_t layout, zeICCProfileInfo* profile);
  int32_t LoadImage(zeFile* file, uint16_t layout) { return LoadImage(file, nullptr, layout, nullptr); }
  // The CPU pixels as an uncompressed TGA file, written anew; 0, or -1.
  int SaveTGA(const std::string& path);

  // Draws the bound program over the whole render target with the texture's own quad.
  void DrawFullScreen();
  void ConvertRGBToRGBA();
  int32_t GetWriteState() const { return writeState.load(); }
  // Changes whenever the texture's picture may change: made, uploaded, handed new pixels, drawn into.
  uint64_t ContentSerial() const { return contentSerial.load(std::memory_order_acquire); }
  void MarkContentChanged() { contentSerial.store(zeNextContentSerial(), std::memory_order_release); }

  zeGfxDevice* device = nullptr;
  textureDesc desc;
  zePrimitive* quad = nullptr;
  uint8_t* pixels = nullptr;
  int32_t targetTag = 0;
  double releaseTime = 0.0;

 protected:
  // Frees base (or a buffer handed in without one when ownBuffer) and clears both.
  void FreePixels(bool ownBuffer);

  void* source = nullptr;
  std::atomic<int32_t> writeState{kWriteIdle};
  std::atomic<uint64_t> contentSerial{zeNextContentSerial()};
  std::mutex writeMutex;
  std::condition_variable writeCondition;
  bool widenOnUpload = false;
};
