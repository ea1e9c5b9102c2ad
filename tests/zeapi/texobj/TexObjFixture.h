#pragma once
// A renderer double over the shipped effect folder on a device of its own (the test's context),
// which is also the drawer its objects are drawn through, recording what a texture object asks of
// them; pixels helpers for picture checks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gl/GLFixture.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjDrawer.h"

class OwnerDouble : public zeBasicRenderer, public zeTexObjDrawer {
 public:
  explicit OwnerDouble(zeGLContextObj* context) {
    installPath = ZE_GLSL_DIR;
    device.reset(
        zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, 64, 64, context));
    LoadAllTX();
    LoadAllFX();
  }
  zeBHFX* CreateTX(const zeTransition* record) override {
    if (!record) return nullptr;
    zeBHFX* fx = GetTX(record->renderId, true);
    if (fx) fx->FromPublic(*record);
    return fx;
  }
  zeBHFX* LoadPrivateFX(std::string_view name) override {
    zeBHFX* fx = zeBHFX::Alloc(device.get(), "test", 0);
    if (fx && fx->Load(installPath / std::string(name)) != 0) {
      delete fx;
      return nullptr;
    }
    return fx;
  }
  bool ShouldClearTarget(int, const _targetProps&) override { return clearTargets; }
  bool SetTargetShader(targetFan*, int, int flag, int) override {
    shaderFlags.push_back(flag);
    return drawFans;
  }
  zeGfxDevice* Device() { return device.get(); }
  // A library transition by shader name with the given duration.
  zeBHFX* Transition(const char* shader, float seconds) {
    zeBHFX* fx = GetTX(shader);
    if (fx) fx->SetTransitionDuration(seconds);
    return fx;
  }

  std::vector<int> shaderFlags;
  bool drawFans = false;
  bool clearTargets = true;
};

class TexObjTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    owner = std::make_unique<OwnerDouble>(context->get());
  }
  void TearDown() override {
    owner.reset();
    GLTest::TearDown();
  }
  zeGfxDevice* dev() { return owner->Device(); }

  // An object of w x h pixels filled by `pixel` (BGRA bytes of column x, row y), on a canvas of the
  // same size, owned by the double.
  std::unique_ptr<zeTexObj> Object(int w, int h, uint32_t (*pixel)(int, int) = nullptr) {
    auto object = std::make_unique<zeTexObj>(dev());
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xFF204060u);
    if (pixel) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = pixel(x, y);
    }
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, w, h, 0.0f, w, h, 0);
    object->SetOwner(owner.get());
    return object;
  }

  std::unique_ptr<zeRenderTexture> Canvas(int w, int h) {
    renderTextureDesc record;
    record.desc = Describe(w, h, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    record.desc.canCache = 0;
    return std::unique_ptr<zeRenderTexture>(zeRenderTexture::Alloc(dev(), &record, "test", __LINE__));
  }

  // Gives the object one target texture of w x h covering the whole target.
  void PlaceInTarget(zeTexObj& object, int w, int h) {
    renderTextureDesc record;
    record.desc = Describe(w, h, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    record.desc.canCache = 0;
    _targetTexture tt;
    tt.width = tt.txWidth = tt.windowWidth = w;
    tt.height = tt.txHeight = tt.windowHeight = h;
    tt.target.reset(zeRenderTexture::Alloc(dev(), &record, "test", __LINE__));
    object.SetNumTargetTextures(1);
    object.SetTargetTexture(0, &tt, zeRect<float>{0, 0, 1, 1});
  }

  // BGRA bytes of a texture, rows in memory order.
  static std::vector<uint8_t> Read(zeTexture* texture) {
    const uint8_t* bytes = texture->ReadLock();
    std::vector<uint8_t> out(bytes, bytes + texture->desc.size);
    texture->ReadUnlock();
    return out;
  }

  std::unique_ptr<OwnerDouble> owner;
};
