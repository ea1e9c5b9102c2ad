#include "zeapi/gfx/device/zeTexture.h"

#include <cstdlib>
#include <cstring>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"

uint64_t zeNextContentSerial() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

zeTexture* zeTexture::Alloc(zeGfxDevice* device, const char* file, int line) {
  if (!device || !device->factory) return nullptr;
  zeTexture* texture = device->factory->CreateTexture(device);
  if (texture) device->AddTrackedObject(texture, kGfxObjectTexture, file ? file : "", line);
  return texture;
}

zeTexture::zeTexture(zeGfxDevice* owner) : device(owner) {}

zeTexture::~zeTexture() {
  delete quad;
  quad = nullptr;
  std::free(desc.base);
  desc.base = nullptr;
  if (device) device->RemoveTrackedObject(this);
}

int zeTexture::CreateResources(int) { return 0; }

int zeTexture::Create(const textureDesc& description, int mode) {
  desc = description;
  if (device) device->ClampTextureProps(&desc);
  MarkContentChanged();
  return CreateResources(mode);
}

bool zeTexture::Wrap(void*) { return false; }

void zeTexture::ReleaseResources() {
  delete quad;
  quad = nullptr;
}

zeTexture* zeTexture::Detach() { return nullptr; }

void zeTexture::Update(const textureDesc&, int) {}

uint8_t* zeTexture::WriteLock(bool) {
  if (!desc.base) {
    desc.base = static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(desc.pitch) * static_cast<size_t>(desc.height)));
    if (!desc.buffer) desc.buffer = desc.base;
  }
  return desc.base;
}

int32_t zeTexture::WriteUnlock(bool) { return writeState.load(); }
void zeTexture::WriteCommit() {}
int32_t zeTexture::WriteCancel() { return writeState.exchange(kWriteIdle); }
void zeTexture::StartReadback(int32_t, bool) {}
bool zeTexture::ReadInto(int32_t format, uint8_t* out, size_t bytes) {
  StartReadback(format, true);
  const uint8_t* pixels = ReadLock();
  if (!pixels) return false;
  if (out) std::memcpy(out, pixels, bytes);
  ReadUnlock();
  return true;
}
uint8_t* zeTexture::ReadLock(zeGfxDevice*) { return ReadLock(); }
uint8_t* zeTexture::ReadLock() { return WriteLock(false); }
void zeTexture::ReadUnlock(zeGfxDevice*) { ReadUnlock(); }
void zeTexture::ReadUnlock() {}
void zeTexture::Bind(zeGfxDevice*, int, textureShaderPath) {}
void zeTexture::UnbindUnit(int) {}
void zeTexture::Unbind(zeGfxDevice*, int, int) {}
void zeTexture::Upload(const void*, int, int, int) {}
void zeTexture::SetSource(void* value, int) { source = value; }
void* zeTexture::GetSource() { return source; }
void zeTexture::SetWrapMode(int32_t) {}

void zeTexture::GetQuadCoords(float* left, float* right, float* yStart, float* yEnd, float* uMax,
                              float* vMax) {
  *left = -1.0f;
  *right = 1.0f;
  *yStart = 1.0f;
  *yEnd = -1.0f;
  *uMax = 1.0f;
  *vMax = 1.0f;
}

void zeTexture::DrawFullScreen() {
  if (!quad) {
    float left, right, yStart, yEnd, uMax, vMax;
    GetQuadCoords(&left, &right, &yStart, &yEnd, &uMax, &vMax);
    const float vertices[] = {right, yStart, 0, uMax, 0,    left, yStart, 0, 0, 0,
                              right, yEnd,   0, uMax, vMax, left, yEnd,   0, 0, vMax};
    quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Sources\\gfx\\zeTexture", 0);
    if (!quad) return;
    quad->Create("pixCopy", zePrimitive::kVertexPosTex, const_cast<float*>(vertices), 4, 1, nullptr);
  }
  quad->Draw();
}

void zeTexture::ConvertRGBToRGBA() {
  if (!desc.buffer) return;
  const size_t count = static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height);
  auto* rgba = static_cast<uint8_t*>(std::malloc(count * 4));
  if (!rgba) return;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(rgba + i * 4, desc.buffer + i * 3, 3);
    rgba[i * 4 + 3] = 255;
  }
  std::free(desc.base);
  // Every view of the pixels follows, else `pixels` would still name the freed RGB buffer.
  desc.base = desc.buffer = pixels = rgba;
  desc.pitch = desc.width * 4;
  desc.size = desc.pitch * desc.height;
  desc.format = desc.uploadFormat = texturePixelFormatRGBA;
}

void zeTexture::FreePixels(bool ownBuffer) {
  if (desc.base) {
    std::free(desc.base);
  } else if (ownBuffer && desc.buffer) {
    std::free(desc.buffer);
  }
  desc.base = nullptr;
  desc.buffer = nullptr;
}
