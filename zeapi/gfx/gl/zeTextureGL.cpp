#include "zeapi/gfx/gl/zeTextureGL.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/base/zeMessage.h"

namespace {

// Per texturePixelFormat: the texture's internal format with the upload's format and type, then the
// format and type ReadLock reads it back with. A 16-bit float is a colour (red) format, RGBA16
// pixels are in RGBA order, and the 8-bit colour formats read back in BGRA order.
struct GLFormat {
  GLenum internal, format, type, readFormat, readType;
};
constexpr GLFormat kFormats[] = {
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_RED, GL_UNSIGNED_BYTE},                  // R8
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT, GL_RED, GL_UNSIGNED_SHORT},               // R16
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB, GL_UNSIGNED_BYTE},                // RGB
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_UNSIGNED_BYTE},  // RGBA
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_UNSIGNED_BYTE},  // BGRA
    {GL_R16F, GL_RED, GL_HALF_FLOAT, GL_RED, GL_HALF_FLOAT},                      // R16F
    {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT,
     GL_UNSIGNED_INT},                                                            // Depth32
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA, GL_UNSIGNED_SHORT},          // RGBA16
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_UNSIGNED_BYTE},  // BGRA sRGB
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, GL_RG, GL_UNSIGNED_BYTE},                   // RG8
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, GL_RG, GL_UNSIGNED_SHORT},                // RG16
};

// Null for the planar formats (not OpenGL's) and unknown codes.
const GLFormat* FormatOf(int32_t format) {
  if (format < 0 || format >= static_cast<int32_t>(std::size(kFormats))) return nullptr;
  return &kFormats[format];
}

// A private copy of pitch x height + 512 bytes (more when `size` says so), aligned to 32, holding
// `size` bytes of source.
void AllocatePrivateCopy(textureDesc& d, const uint8_t* source) {
  const size_t bytes =
      std::max(static_cast<size_t>(d.pitch) * static_cast<size_t>(d.height), static_cast<size_t>(d.size)) + 512;
  auto* block = static_cast<uint8_t*>(std::malloc(bytes));
  if (!block) return;
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t{31});
  if (source) std::memcpy(aligned, source, static_cast<size_t>(d.size));
  d.base = block;
  d.buffer = aligned;
}

// Whether the description's `size` bytes hold width x height pixels of `format`, which is what GL
// reads or writes; a description whose rows are narrower (RGB pixels shown as RGBA) is refused.
bool HoldsPixels(const textureDesc& d, int32_t format, const char* what) {
  const int64_t needed = int64_t{d.width} * d.height * BytesPerPixel(format);
  if (needed <= d.size) return true;
  ZE_ASSERT(false, std::string(what) + " needs " + std::to_string(needed) + " bytes, the texture holds " +
                       std::to_string(d.size));
  return false;
}

// The buffer an upload may read, or null (nothing to read, or too little of it).
const uint8_t* UploadSource(const textureDesc& d) {
  return d.buffer && HoldsPixels(d, d.uploadFormat, "Upload") ? d.buffer : nullptr;
}

}  // namespace

zeTextureGL::~zeTextureGL() {
  if (packBufferMapped) ReadUnlock();
  bool cached = false;
  if (desc.canCache && device) cached = device->ReturnTextureToCache(this);
  if (cached) {
    FreeReadbackCopy();
    FreePixels(false);
  } else {
    ReleaseResources();
  }
  std::lock_guard<std::recursive_mutex> guard(fenceLock);
  if (fence) glDeleteSync(static_cast<GLsync>(fence));
  fence = nullptr;
}

bool zeTextureGL::SetGLVars() {
  const GLFormat* format = FormatOf(desc.uploadFormat);
  if (!format) {
    if (desc.uploadFormat == texturePixelFormatNV12 || desc.uploadFormat == texturePixelFormatP010) {
      ZE_ASSERT(false, "Texture pixel format " + std::to_string(desc.uploadFormat) + " not used in OpenGL");
    }
    return false;
  }
  internalFormat = format->internal;
  pixelFormat = format->format;
  pixelType = format->type;
  return true;
}

void zeTextureGL::CreateGLTexture() {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A texture made again (a cached one taken for deferred creation) keeps its name: a new one would
  // leave the old GL texture behind with no owner.
  if (!name) glGenTextures(1, &name);
  SetGLVars();
  glBindTexture(GL_TEXTURE_RECTANGLE, name);
  const GLint filter =
      (desc.access != textureAccessReadback && desc.sampleMode == 1) ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, filter);
  const GLfloat border[4] = {0, 0, 0, 0};
  glTexParameterfv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BORDER_COLOR, border);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  // Storage of the same shape is written over: making it again maps and clears fresh memory.
  if (storedWidth == desc.width && storedHeight == desc.height && storedFormat == internalFormat) {
    if (const uint8_t* source = UploadSource(desc))
      glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, desc.width, desc.height, pixelFormat, pixelType, source);
  } else {
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, static_cast<GLint>(internalFormat), desc.width, desc.height, 0,
                 pixelFormat, pixelType, UploadSource(desc));
    storedWidth = desc.width;
    storedHeight = desc.height;
    storedFormat = internalFormat;
  }
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  glFlush();
  MarkContentChanged();
  writeState = kWriteIdle;
  pendingCreation = false;
}

uint32_t zeTextureGL::GetName() {
  if (pendingCreation) CreateGLTexture();
  return name;
}

int zeTextureGL::CreateResources(int mode) {
  if (mode == 1 || mode == 2) {
    if (mode == 2 && !desc.base) AllocatePrivateCopy(desc, desc.buffer);
    pendingCreation = true;
    return 0;
  }
  pendingCreation = true;
  if (mode != 4) CreateGLTexture();
  return 0;
}

void zeTextureGL::WaitForFence() {
  if (!fence) return;
  // 50 waits of 2.5 ms: the bound of short waits with 2 ms sleeps between them, but each ends when
  // the fence signals (a sleep left the render thread idle up to 2 ms after another context's pass).
  constexpr GLuint64 kWaitNs = 2'500'000;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const GLenum result = glClientWaitSync(static_cast<GLsync>(fence), GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNs);
    if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) {
      glDeleteSync(static_cast<GLsync>(fence));
      break;
    }
    if (result != GL_TIMEOUT_EXPIRED) break;
  }
  fence = nullptr;
}

void zeTextureGL::SetFence(void* newFence) {
  std::lock_guard<std::recursive_mutex> guard(fenceLock);
  if (fence) glDeleteSync(static_cast<GLsync>(fence));
  fence = newFence;
}

bool zeTextureGL::CopyFrom(zeTextureGL* source, bool fenced) {
  if (!source || source->desc.width != desc.width || source->desc.height != desc.height) return false;
  // The names first: a texture whose creation is pending learns its GL format there.
  const GLuint from = source->GetName();
  const GLuint to = GetName();
  if (from == 0 || to == 0 || source->internalFormat != internalFormat) return false;
  glCopyImageSubData(from, GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, to, GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, desc.width,
                     desc.height, 1);
  MarkContentChanged();
  if (!fenced) return true;
  SetFence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  glFlush();
  return true;
}

void zeTextureGL::Bind(zeGfxDevice*, int unit, textureShaderPath) {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  if (pendingCreation) CreateGLTexture();
  {
    std::lock_guard<std::recursive_mutex> guard(fenceLock);
    WaitForFence();
  }
  glBindTexture(GL_TEXTURE_RECTANGLE, name);
  int32_t expected = kWriteReady;
  if (!writeState.compare_exchange_strong(expected, kWriteUploading)) return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (const uint8_t* source = UploadSource(desc))
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, desc.width, desc.height, pixelFormat, pixelType, source);
  {
    std::lock_guard<std::mutex> guard(writeMutex);
    writeState = kWriteIdle;
  }
  writeCondition.notify_one();
}

void zeTextureGL::UnbindUnit(int unit) {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}

int zeTextureGL::TakeOver(int32_t seen, int32_t to) {
  int spins = 0;
  for (;;) {
    if (seen == kWriteUploading) {
      std::unique_lock<std::mutex> guard(writeMutex);
      writeCondition.wait(guard, [&] { return writeState.load() != kWriteUploading; });
      ++spins;
      seen = kWriteIdle;
    }
    if (writeState.compare_exchange_strong(seen, to)) return spins;
  }
}

uint8_t* zeTextureGL::WriteLock(bool wait) {
  int32_t seen = kWriteIdle;
  if (writeState.compare_exchange_strong(seen, kWriteLocked)) return desc.buffer;
  if (!wait) return nullptr;
  const int spins = TakeOver(seen, kWriteLocked);
  if (spins > 0)
    zeMessage(kMessageTypeWarning, "WriteLock spun %d times waiting on upload to finish.", spins);
  return desc.buffer;
}

int32_t zeTextureGL::WriteUnlock(bool hold) {
  int32_t seen = kWriteLocked;
  writeState.compare_exchange_strong(seen, hold ? kWriteHeld : kWriteReady);
  // After the state: a reader that sees the new serial finds the upload waiting for its bind.
  MarkContentChanged();
  return seen;
}

void zeTextureGL::WriteCommit() {
  int32_t seen = kWriteHeld;
  writeState.compare_exchange_strong(seen, kWriteReady);
  MarkContentChanged();
}

int32_t zeTextureGL::WriteCancel() {
  const int32_t seen = writeState.load();
  if (seen == kWriteIdle) return kWriteIdle;
  const int spins = TakeOver(seen, kWriteIdle);
  if (spins > 0)
    zeMessage(kMessageTypeWarning, "WriteCancel spun %d times waiting on upload to finish.", spins);
  return seen;
}

bool zeTextureGL::Wrap(void* resource) {
  const auto* frame = static_cast<const zeExternalFrame*>(resource);
  if (!frame || !frame->pixels || frame->width <= 0 || frame->height <= 0 || frame->stride < frame->width * 4)
    return false;
  if (!name || desc.width != frame->width || desc.height != frame->height) {
    desc.width = frame->width;
    desc.height = frame->height;
    desc.pitch = frame->width * 4;
    desc.size = desc.pitch * desc.height;
    desc.uploadFormat = desc.format = texturePixelFormatBGRA;
    desc.hasAlpha = 1;
    desc.access = textureAccessDynamic;
    desc.sampleMode = 1;
    desc.canCache = 0;
    desc.base = desc.buffer = nullptr;
    CreateGLTexture();
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_RECTANGLE, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  Upload(frame->pixels, frame->width, frame->height, frame->stride);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  return true;
}

void zeTextureGL::Upload(const void* data, int, int, int rowBytes) {
  MarkContentChanged();
  const int bytesPerPixel = desc.width > 0 ? desc.pitch / desc.width : 4;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, bytesPerPixel > 0 ? rowBytes / bytesPerPixel : 0);
  glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, desc.width, desc.height, pixelFormat, pixelType, data);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glFlush();
}

void zeTextureGL::Update(const textureDesc& description, int mode) {
  MarkContentChanged();
  // A texture from the cache keeps the private copy it came with for a request that wants one.
  if (mode == 2 && desc.base) {
    if (description.buffer) std::memcpy(desc.buffer, description.buffer, static_cast<size_t>(desc.size));
    pendingCreation = true;
    return;
  }
  FreePixels(false);
  if (mode == 1 || mode == 2) {
    if (mode == 2) AllocatePrivateCopy(desc, description.buffer);
    pendingCreation = true;
    return;
  }
  if (!description.buffer) {
    desc = description;
    return;
  }
  desc = description;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_RECTANGLE, GetName());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (const uint8_t* source = UploadSource(desc))
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, desc.width, desc.height, pixelFormat, pixelType, source);
}

void zeTextureGL::StartReadback(int32_t format, bool withFence) {
  if (!packBuffer) {
    glGenBuffers(1, &packBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, desc.size, nullptr, GL_STREAM_READ);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
  packBufferMapped = false;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, GetName(), 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (format == texturePixelFormatRGBA) {
    glReadPixels(0, 0, desc.width, desc.height, GL_RGBA, pixelType, nullptr);
  } else if (format == texturePixelFormatBGRA) {
    glReadPixels(0, 0, desc.width, desc.height, GL_BGRA, pixelType, nullptr);
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, 0, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  if (withFence) {
    std::lock_guard<std::recursive_mutex> guard(fenceLock);
    SetFence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    glFlush();
  }
}

bool zeTextureGL::ReadInto(int32_t format, uint8_t* out, size_t bytes) {
  const GLenum order = format == texturePixelFormatRGBA ? GL_RGBA : format == texturePixelFormatBGRA ? GL_BGRA : 0;
  if (!out || !order || bytes < static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height) * 4) return false;
  // Into the caller's memory: a pack buffer would be a copy of a huge picture more.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, GetName(), 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, desc.width, desc.height, order, pixelType, out);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, 0, 0);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  return true;
}

uint8_t* zeTextureGL::ReadLock() {
  {
    std::lock_guard<std::recursive_mutex> guard(fenceLock);
    WaitForFence();
  }
  if (packBuffer) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (!mapped) return nullptr;
    packBufferMapped = true;
    return static_cast<uint8_t*>(mapped);
  }
  if (!pixels) pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(desc.size)));
  if (!pixels) return nullptr;
  if (const GLFormat* format = FormatOf(desc.format)) {
    if (!HoldsPixels(desc, desc.format, "Readback")) return pixels;
    glBindTexture(GL_TEXTURE_RECTANGLE, GetName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, format->readFormat, format->readType, pixels);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  }
  return pixels;
}

void zeTextureGL::ReadUnlock() {
  if (!packBufferMapped) return;
  packBufferMapped = false;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void zeTextureGL::SetWrapMode(int32_t mode) {
  GLint wrap = GL_CLAMP_TO_BORDER;
  switch (mode) {
    case zeTextureWrapClamp:
      wrap = GL_CLAMP_TO_EDGE;
      break;
    case zeTextureWrapRepeat:
      wrap = GL_REPEAT;
      break;
    case zeTextureWrapMirror:
      wrap = GL_MIRRORED_REPEAT;
      break;
    case zeTextureWrapMirrorOnce:
      ZE_ASSERT(false, "MirrorOnce not supported");
      wrap = GL_MIRRORED_REPEAT;
      break;
    case zeTextureWrapClampToZero:
      ZE_ASSERT(false, "ClampToZero not supported");
      break;
    default:
      break;
  }
  // Rectangle textures only clamp: GL refuses repeating modes for them.
  if (wrap == GL_REPEAT || wrap == GL_MIRRORED_REPEAT) {
    ZE_ASSERT(false, "Wrap mode " + std::to_string(mode) + " not supported by rectangle textures");
    return;
  }
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, wrap);
}

void zeTextureGL::GetQuadCoords(float* left, float* right, float* yStart, float* yEnd, float* uMax,
                                float* vMax) {
  *left = -1.0f;
  *right = 1.0f;
  *yStart = -1.0f;
  *yEnd = 1.0f;
  *uMax = static_cast<float>(desc.width);
  *vMax = static_cast<float>(desc.height);
}

zeTexture* zeTextureGL::Detach() {
  if (packBufferMapped) ReadUnlock();
  auto* moved = static_cast<zeTextureGL*>(zeTexture::Alloc(device, "Sources\\gfx\\zeTextureGL", 0));
  if (!moved) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(fenceLock);
    moved->fence = fence;
    fence = nullptr;
  }
  moved->name = name;
  moved->packBuffer = packBuffer;
  moved->internalFormat = internalFormat;
  moved->pixelFormat = pixelFormat;
  moved->pixelType = pixelType;
  moved->pendingCreation = pendingCreation.load();
  moved->storedWidth = storedWidth;
  moved->storedHeight = storedHeight;
  moved->storedFormat = storedFormat;
  moved->desc = desc;
  // A private copy goes along (the next picture of this shape is written into it); pixels handed
  // in stay their owner's.
  if (!desc.base) moved->desc.buffer = nullptr;
  // Readback pixels sharing that memory are not this texture's to free any more.
  if (pixels == desc.base || pixels == desc.buffer) pixels = nullptr;
  desc.base = desc.buffer = nullptr;
  name = 0;
  packBuffer = 0;
  storedWidth = storedHeight = 0;
  return moved;
}

// Before the texture's own pixels, whose memory a decoded picture's pixels member shares.
void zeTextureGL::FreeReadbackCopy() {
  if (pixels && pixels != desc.base && pixels != desc.buffer) std::free(pixels);
  pixels = nullptr;
}

void zeTextureGL::ReleaseGPUCopy() {
  // Without CPU pixels the GPU's copy is the only one.
  if (!name || !desc.buffer || packBufferMapped) return;
  glDeleteTextures(1, &name);
  // The draws that read it hold its memory until they have run.
  glFinish();
  name = 0;
  storedWidth = storedHeight = 0;
  pendingCreation = true;
}

void zeTextureGL::ReleaseResources() {
  zeTexture::ReleaseResources();
  if (name) glDeleteTextures(1, &name);
  if (packBuffer) glDeleteBuffers(1, &packBuffer);
  name = 0;
  packBuffer = 0;
  storedWidth = storedHeight = 0;
  FreeReadbackCopy();
  // Pixels handed in without a base stay their owner's.
  FreePixels(false);
}
