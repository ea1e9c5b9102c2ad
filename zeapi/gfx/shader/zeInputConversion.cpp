#include "zeapi/gfx/shader/zeInputConversion.h"

#include "zeapi/gfx/device/RGBATargetDesc.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/shader/zeInputShader.h"

zeInputConversion::~zeInputConversion() { delete quad; }

bool zeInputConversion::Draw(zeInputShader* shader, zeTexture* const* planes, int planeCount, zeTexture* mask,
                             zeRenderTexture* target, int index, int field, float endOpacity) {
  if (!shader || !target || planeCount < 1 || planeCount > 4) return false;
  const int w = target->width, h = target->height;
  if (!quad || quadWidth != w || quadHeight != h) {
    delete quad;
    // Picture row 0 lands on target row 0, as the target's other passes expect.
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    float vertices[] = {-1, -1, 0, 0, 0, 1, -1, 0, fw, 0, -1, 1, 0, 0, fh, 1, 1, 0, fw, fh};
    quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, __FILE__, __LINE__);
    if (!quad) return false;
    quad->Create("", zePrimitive::kVertexPosTex, vertices, 4, 1, nullptr);
    quadWidth = w;
    quadHeight = h;
  }
  const float clear[4] = {0, 0, 0, 0};
  if (!target->BeginTargetIndex(index, clear, true, 0, "input conversion")) return false;
  device->SetBlendMode(0);
  device->EnableDepthTest(false);
  device->EnableCulling(false);
  const bool drawn = shader->UseProgram(field, endOpacity);
  if (drawn) {
    shader->Bind();
    for (int i = 0; i < planeCount; ++i) device->BindTexture(planes[i], i, textureShaderPath3);
    if (mask) device->BindTexture(mask, 4, textureShaderPath3);
    quad->Draw();
  }
  target->EndTarget(true);
  return drawn;
}

namespace ze {
std::unique_ptr<zeRenderTexture> ConvertStillPlanes(zeGfxDevice* device, const uploadProps& props,
                                                    zeTexture* const* planes, int planeCount, int width,
                                                    int height) {
  std::unique_ptr<zeInputShader> shader(zeInputShader::Alloc(device));
  if (!shader) return nullptr;
  shader->pixelExact = true;  // the conversion's quad is the picture's size
  if (shader->Create(&props, false, 0, zeCOLOR{}, false) != 0) return nullptr;
  renderTextureDesc record = RGBATargetDesc(width, height);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device, &record, __FILE__, __LINE__));
  zeInputConversion conversion(device);
  if (!target || !conversion.Draw(shader.get(), planes, planeCount, nullptr, target.get(), 0, 0, 0.0f))
    return nullptr;
  return target;
}
}  // namespace ze
