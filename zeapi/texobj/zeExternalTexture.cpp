#include "zeapi/texobj/zeExternalTexture.h"

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/public/zeExternalFrame.h"

namespace {
constexpr const char* kExternalSourceName = "Sources\\gfx\\zeExternalTexture";
}

zeExternalTexture::~zeExternalTexture() {
  ReleaseRenderer();
  delete quad;
  delete renderTexture;
  delete frameTexture;
}

void zeExternalTexture::ReleaseRenderer() {
  if (!renderer) return;
  IExternalRenderer* taken = renderer;
  renderer = nullptr;
  taken->SetAudioCallback({});
  taken->ReleaseResources();
  delete taken;
}

void zeExternalTexture::Init(IExternalRenderer* newRenderer, int w, int h) {
  if (renderer != newRenderer) {
    ReleaseRenderer();
    renderer = newRenderer;
  }
  width = w, height = h;
  copiedSerial = 0;
  // The GL objects are made by the first Render, on the frame thread: the caller (the core's
  // thread) has no context current, and a texture made there had no name.
  setupPending = true;
}

void zeExternalTexture::Setup() {
  setupPending = false;
  copiedSerial = 0;
  const int w = width, h = height;
  renderTextureDesc record;
  record.desc.width = w;
  record.desc.pitch = 4 * w;
  record.desc.height = h;
  record.desc.size = record.desc.pitch * h;
  record.desc.hasAlpha = 1;
  record.desc.uploadFormat = record.desc.format = texturePixelFormatRGBA;
  record.desc.access = textureAccessRenderTarget;
  record.desc.sampleMode = 1;
  record.desc.canCache = 0;
  record.count = 1;
  delete renderTexture;
  renderTexture = (w > 0 && h > 0) ? zeRenderTexture::Alloc(device, &record, kExternalSourceName, 50) : nullptr;
  delete quad;
  quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, kExternalSourceName, 52);
  if (!quad) return;
  const bool normalized = device && device->factory && device->factory->GetDeviceType() != kGfxDeviceOpenGL;
  // Frames arrive top row first; the engine's OpenGL pictures are stored bottom row first, so the
  // copy turns the rows over there.
  const float fw = normalized ? 1.0f : static_cast<float>(w), fh = normalized ? 1.0f : static_cast<float>(h);
  const float vertices[20] = {-1, -1, 0, 0, fh, 1, -1, 0, fw, fh, -1, 1, 0, 0, 0, 1, 1, 0, fw, 0};
  quad->Create("pixCopy", zePrimitive::kVertexPosTex, const_cast<float*>(vertices), 4, 1, nullptr);
}

void zeExternalTexture::SetAudioCallback(zeExternalAudioCallback callback) {
  if (renderer) renderer->SetAudioCallback(std::move(callback));
}

bool zeExternalTexture::Render(double time, long frame) {
  if (setupPending) Setup();
  if (!renderer || !renderTexture) return false;
  void* delivered = renderer->Render(time, frame);
  if (!delivered) return false;
  // The same pixels as the copy holds: no upload and no copy (most layers of a standing slide).
  const uint64_t serial = static_cast<const zeExternalFrame*>(delivered)->serial;
  if (serial != 0 && serial == copiedSerial) return true;
  if (!frameTexture) frameTexture = zeTexture::Alloc(device, kExternalSourceName, 80);
  if (!frameTexture || !frameTexture->Wrap(delivered)) return false;
  static const float kClear[4] = {0, 0, 0, 0};
  if (!renderTexture->BeginTargetIndex(0, kClear, true, 0, "External texture")) return false;
  device->SetBlendMode(0);
  device->EnableCulling(false);
  frameTexture->Bind(device, 0, textureShaderPath3);
  if (quad) quad->Draw();
  frameTexture->UnbindUnit(0);
  renderTexture->EndTarget(true);
  copiedSerial = serial;
  return true;
}

zeTexture* zeExternalTexture::GetTexture() { return renderTexture ? renderTexture->GetTexture(0) : nullptr; }
