// The strip with which an output draws a frame of its ring into a window or converts it for
// readback (BT.709 Y'CbCr 4:2:2, interlacing, alpha handling).
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {

// Video black in 4:2:2 as the conversion writes it (V, Y, U, Y in a BGRA read-back): Y 16, not 0.
constexpr float kYUVBlack[4] = {0.5f, 16.0f / 255.0f, 0.5f, 16.0f / 255.0f};
constexpr float kRGBClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};

const char* KeyModeDefine(ScreenAlphaKeyMode mode, const zeGfxDevice* device) {
  if (mode == kAlphaKeyNone) return "FORCE_ALPHA";
  if (mode == kAlphaKeyStraight && device->alphaDefinesFlag) return "DIVIDE_ALPHA";
  if (mode == kAlphaKeyPremultiplied && !device->alphaDefinesFlag) return "MULTIPLY_ALPHA";
  return nullptr;
}

}  // namespace

void zeBaseOutput::LoadStrip(zeGfxDevice* device, const char* shader, const char* define,
                             const float vertices[20]) {
  if (strip_ == nullptr) strip_ = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Sources\\gfx\\zeBaseOutput", 0);
  if (strip_ == nullptr) return;
  zeDefineList defines;
  if (define != nullptr) defines.Add(define);
  float copy[20];
  std::copy(vertices, vertices + 20, copy);
  strip_->Create(shader, zePrimitive::kVertexPosTex, copy, 4, 1, &defines);
  stripDirty_.store(false);
  drawStripSize_ = {0, 0};  // Draw sets it again for a strip of its own
}

bool zeBaseOutput::UpdateStripIfNeeded(int width, int height, bool interlaced, bool yuv, ScreenAlphaKeyMode mode,
                                       zeGfxDevice* device) {
  if (device == nullptr) return false;
  if (strip_ != nullptr && !stripDirty_.load()) return false;
  // No turn for NDI senders: the ring keeps rows from the top, so every readback already comes
  // out top row first, as a sent frame must; turned, NDI frames went out upside down.
  const float s = device->GetYAxisSign();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float vertices[20] = {1, -s, 0, w, 0, -1, -s, 0, 0, 0, 1, s, 0, w, h, -1, s, 0, 0, h};
  const char* shader;
  const char* define = nullptr;
  if (yuv) {
    shader = interlaced ? "RGB2YUVInterlace422" : "RGB2YUV709_422";
  } else {
    shader = interlaced ? "RGBInterlace" : "pixCopy";
    define = KeyModeDefine(mode, device);
  }
  LoadStrip(device, shader, define, vertices);
  return true;
}

void zeBaseOutput::ReadbackRender(zeTexture* readbackTexture) {
  if (readbackTexture == nullptr || readbackTarget_ == nullptr || device_ == nullptr) return;
  const bool interlaced = IsInterlaced();
  const ScreenAlphaKeyMode mode = alphaKeyMode_.load();
  const bool yuv = mode == kAlphaKeyNone;
  UpdateStripIfNeeded(yuv ? Width() - 1 : Width(), Height(), interlaced, yuv, mode, device_);
  readbackStrip_ = strip_ != nullptr;
  FlushDiscardRenderTextureList();
  if (yuv) readbackTexture->desc.isYUV2 = 1;
  if (!readbackTarget_->BeginTarget(readbackTexture, yuv ? kYUVBlack : kRGBClear, true, "Readback conversion")) {
    return;
  }
  if (count_.load() > delay_ && internalBuffer_ != nullptr && strip_ != nullptr) {
    // Rasterizer state back to plain: no culling (the strip's winding suits either face), no blend.
    device_->EnableCulling(false);
    device_->SetBlendMode(0);
    int index = 0;
    if (interlaced) {
      const int fieldOrder = InterlaceStyle() == 1 ? 1 : 0;
      TakeFrame(&index);
      zeTexture* first = internalBuffer_->GetTexture(index);
      TakeFrame(&index);
      zeTexture* second = internalBuffer_->GetTexture(index);
      device_->BindTexture(first, fieldOrder, textureShaderPath0);
      device_->BindTexture(second, 1 - fieldOrder, textureShaderPath0);
      strip_->Draw();
      device_->UnbindTexture(first, fieldOrder);
      device_->UnbindTexture(second, 1 - fieldOrder);
    } else {
      TakeFrame(&index);
      strip_->DrawWithTexture(internalBuffer_->GetTexture(index));
    }
  }
  readbackTarget_->EndTarget(false);
}

bool zeBaseOutput::Draw(zeGfxDevice* device, float x, float y, float w, float h, std::optional<zeCOLOR> clear) {
  return lock_.Lock([&]() -> bool {
    zeTexture* texture = GetTextureLocked(device, waitForFrame_ ? kDrawWaitMs : 0);
    if (texture == nullptr) {
      // Between a resize and the new ring's first frame the window keeps its last picture.
      return device == device_ && discardLock_.Lock([&] {
               if (heldFrame_ == nullptr) return false;
               DrawFrame(device, heldFrame_, x, y, w, h, clear);
               return true;
             });
    }
    if (bound_ && statistics_ != nullptr) statistics_->CalcFPS(outputIndex_ + 1);
    discardLock_.Lock([this] { heldFrame_ = nullptr; });
    const bool remade = DrawFrame(device, texture, x, y, w, h, clear);
    // After the draw: deleting a ring unbinds the framebuffer, which would lose this frame.
    if (remade) FlushDiscardRenderTextureList();
    return true;
  });
}

bool zeBaseOutput::DrawFrame(zeGfxDevice* device, zeTexture* texture, float x, float y, float w, float h,
                             std::optional<zeCOLOR> clear) {
  if (clear) {
    const float colour[4] = {clear->r, clear->g, clear->b, clear->a};
    device->Clear(colour);
  }
  SetDrawingViewport(device, x, y, w, h);
  device->BindTexture(texture, 0, textureShaderPath3);
  // Rectangle textures sample in pixels: a strip made for another size shows a corner of the
  // picture, so the strip follows the size of the frame it draws, not only the dirty flag.
  const std::pair<int32_t, int32_t> size{texture->desc.width, texture->desc.height};
  const bool remade = strip_ == nullptr || stripDirty_.load() || drawStripSize_ != size;
  if (remade) {
    // The ring keeps rows from the top, so texture row 0 goes to the window's top edge.
    const float tw = static_cast<float>(size.first), th = static_cast<float>(size.second);
    const float vertices[20] = {1, 1, 0, tw, 0, -1, 1, 0, 0, 0, 1, -1, 0, tw, th, -1, -1, 0, 0, th};
    LoadStrip(device, "pixCopy", nullptr, vertices);
    drawStripSize_ = size;
  }
  if (strip_ != nullptr) strip_->Draw();
  device->UnbindTexture(texture, 0);
  return remade;
}

void zeBaseOutput::Draw(float x, float y, float w, float h) { DrawOnOwnDevice(x, y, w, h); }

bool zeBaseOutput::DrawOnOwnDevice(float x, float y, float w, float h) {
  // Bound and unbound by the compositor's thread.
  zeGfxDevice* device = lock_.Lock([this] { return device_; });
  return device != nullptr && Draw(device, x, y, w, h, std::nullopt);
}
