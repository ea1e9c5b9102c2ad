#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTurnedQuad.h"

#include <algorithm>
#include <cmath>

#include "zeapi/gfx/device/RGBATargetDesc.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeQuadGeometry.h"

zeRenderTexture* zeRenderTexture::Alloc(zeGfxDevice* device, renderTextureDesc* record, const char* file,
                                        int line) {
  if (!device || !device->factory) return nullptr;
  if (record) device->ClampTextureProps(&record->desc);
  zeRenderTexture* target = device->factory->CreateRenderTexture(device);
  if (!target) return nullptr;
  device->AddTrackedObject(target, kGfxObjectRenderTexture, file ? file : "", line);
  if (record) target->Create(*record);
  return target;
}

zeRenderTexture::~zeRenderTexture() {
  for (zeTexture* texture : textures) delete texture;
  textures.clear();
  delete depthTexture;
  depthTexture = nullptr;
  if (device) device->RemoveTrackedObject(this);
  delete quad;
  quad = nullptr;
}

void zeRenderTexture::SetFlipped(bool value) {
  const bool direct3D = device && device->factory && device->factory->GetDeviceType() == kGfxDeviceDirect3D11;
  flipped = direct3D ? !value : value;
}

int zeRenderTexture::Create(const renderTextureDesc& record) {
  width = width2 = record.desc.width;
  height = height2 = record.desc.height;
  count = record.count;
  hasDepth = record.hasDepth;
  descTemplate = record.desc;
  SetFlipped(record.flipped);
  textures.assign(static_cast<size_t>(count > 0 ? count : 0), nullptr);
  for (zeTexture*& texture : textures) {
    textureDesc desc = record.desc;
    texture = device->CreateTexture(&desc, 0, "Sources\\gfx\\zeRenderTexture", 50);
  }
  return 0;
}

void zeRenderTexture::LoadQuad(int vertexFormat, const float* vertices, const char* shaderName) {
  quadStride = vertexFormat == zePrimitive::kVertexPosTex2 ? 7 : 5;
  std::copy_n(vertices, 4 * quadStride, quadVertices);
  if (!quad) quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Sources\\gfx\\zeRenderTexture", 0);
  if (!quad) return;
  quad->Create(shaderName ? shaderName : "", static_cast<zePrimitive::VertexType>(vertexFormat),
               const_cast<float*>(vertices), 4, 1, nullptr);
}

void zeRenderTexture::BuildQuad(int quadWidth, int quadHeight) {
  float vertices[20];
  ze::FullQuadVertices(vertices, quadWidth, quadHeight, normalizedCoords, flipped);
  LoadQuad(zePrimitive::kVertexPosTex, vertices);
}

void zeRenderTexture::BuildDualQuad(int width0, int height0, int, int width1, int height1, bool flipSecond) {
  float vertices[28];
  ze::DualQuadVertices(vertices, width0, height0, width1, height1, flipSecond, normalizedCoords, flipped);
  LoadQuad(zePrimitive::kVertexPosTex2, vertices);
}

void zeRenderTexture::BuildPlacedQuad(float rect[4], int mode, int align, int srcWidth, int srcHeight,
                                      int rotation, int targetWidth, int targetHeight, int flags,
                                      const float* custom, float angle) {
  const float W = static_cast<float>(targetWidth);
  const float H = static_cast<float>(targetHeight);
  float xMin = 0, xMax = W, yMin = 0, yMax = H;
  const bool mirrorH = (flags & 2) != 0;
  const bool mirrorV = (flags & 1) != 0;
  if (mode == kScaleFit || mode == kScaleFill) {
    const float a = (rect[2] - rect[0]) / (rect[3] - rect[1]);
    const float t = W / H;
    const bool byHeight = (mode == kScaleFill && t < a) || (mode == kScaleFit && a <= t);
    if (byHeight) {
      const float e = a * H - W;
      if (align == 0 || align == 3 || align == 6) {
        if (mirrorH)
          xMin = -e;
        else
          xMax = W + e;
      } else if (align == 1 || align == 4 || align == 7) {
        xMin = -e / 2;
        xMax = W + e / 2;
      } else if (align == 2 || align == 5 || align == 8) {
        if (mirrorH)
          xMax = W + e;
        else
          xMin = -e;
      }
    } else {
      const float e = W / a - H;
      if (align == 0 || align == 1 || align == 2) {
        if (mirrorV)
          yMax = H + e;
        else
          yMin = -e;
      } else if (align == 3 || align == 4 || align == 5) {
        yMin = -e / 2;
        yMax = H + e / 2;
      } else if (align == 6 || align == 7 || align == 8) {
        if (mirrorV)
          yMin = -e;
        else
          yMax = H + e;
      }
    }
  }
  if (normalizedCoords) {
    xMin /= W;
    xMax /= W;
    yMin /= H;
    yMax /= H;
    rect[0] /= static_cast<float>(srcWidth);
    rect[2] /= static_cast<float>(srcWidth);
    rect[1] /= static_cast<float>(srcHeight);
    rect[3] /= static_cast<float>(srcHeight);
  }
  const float Q0 = mirrorH ? xMax : xMin, S0 = mirrorH ? xMin : xMax;
  const float Q1 = mirrorV ? yMin : yMax, S1 = mirrorV ? yMax : yMin;
  const float yA = YA(), yB = YB();
  float v[28];
  zeFillTurnedQuad(v, rotation, rect, yA, yB, Q0, S0, Q1, S1);
  if (mode == kScaleFree) {
    const float ox = custom ? custom[0] : Q0, oy = custom ? custom[1] : S1;
    const float cw = custom ? custom[2] : S0, ch = custom ? custom[3] : Q1;
    const double r = angle * M_PI / -180.0;
    const float cosR = static_cast<float>(std::cos(r)), sinR = static_cast<float>(std::sin(r));
    const float k = normalizedCoords ? W / H : 1.0f;
    const float hw = std::fabs(S0 - Q0) / 2, hh = std::fabs(S1 - Q1) / 2;
    float tx = W / 2 - (cw / 2 + ox), ty = H / 2 - (ch / 2 + oy);
    if (normalizedCoords) {
      tx /= W;
      ty /= H;
    }
    for (int i = 0; i < 4; ++i) {
      float* p = v + i * 7;
      const float m = (p[5] - hw) * cw / W, n = (p[6] - hh) * ch / H;
      p[5] = m * cosR - n * sinR / k + hw - tx;
      p[6] = m * sinR * k + n * cosR + hh - ty;
    }
  }
  LoadQuad(zePrimitive::kVertexPosTex2, v);
}

void zeRenderTexture::BuildRotatedQuad(const float rect[4], int w, int h, float rotation, int flags,
                                       const char* shaderName, const zeDefineList* extra) {
  float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  if (normalizedCoords) {
    x0 /= static_cast<float>(w), x1 /= static_cast<float>(w);
    y0 /= static_cast<float>(h), y1 /= static_cast<float>(h);
  }
  const int turn = static_cast<int>(rotation + 0.5f);
  const float L = (flags & 2) ? 1.0f : -1.0f, R = -L;
  const float T = (flags & 1) ? YB() : YA(), B = (flags & 1) ? YA() : YB();
  float px[4], py[4];
  auto at = [&](int i, float x, float y) { px[i] = x, py[i] = y; };
  switch (turn) {
    case 90:
      at(0, R, B), at(1, R, T), at(2, L, B), at(3, L, T);
      break;
    case 180:
      at(0, L, B), at(1, R, B), at(2, L, T), at(3, R, T);
      break;
    case 270:
      at(0, L, T), at(1, L, B), at(2, R, T), at(3, R, B);
      break;
    default:
      at(0, R, T), at(1, L, T), at(2, R, B), at(3, L, B);
      break;
  }
  const float uv[4][2] = {{x1, y0}, {x0, y0}, {x1, y1}, {x0, y1}};
  float vertices[20];
  for (int i = 0; i < 4; ++i) {
    float* p = vertices + i * 5;
    p[0] = px[i], p[1] = py[i], p[2] = 0, p[3] = uv[i][0], p[4] = uv[i][1];
  }
  std::copy_n(vertices, 20, quadVertices);
  delete quad;
  quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Sources\\gfx\\zeRenderTexture", 0);
  if (quad) quad->Create(shaderName ? shaderName : "", zePrimitive::kVertexPosTex, vertices, 4, 1, extra);
}

void zeRenderTexture::SetSize(int w, int h) {
  width2 = w;
  height2 = h;
}

bool zeRenderTexture::BeginTarget(zeTexture*, const float*, bool, const char*) { return false; }
bool zeRenderTexture::BeginTargetIndex(int, const float*, bool, int, const char*) { return false; }
void zeRenderTexture::EndTarget(bool) {}
void zeRenderTexture::ClearTarget(const float*) {}
void zeRenderTexture::SetViewport(int, int, int, int) {}

zeTexture* zeRenderTexture::GetTexture(int index) {
  if (index < 0 || static_cast<size_t>(index) >= textures.size()) return nullptr;
  return textures[static_cast<size_t>(index)];
}

void zeRenderTexture::Resize(int w, int h) {
  width = width2 = w;
  height = height2 = h;
  for (zeTexture*& texture : textures) {
    device->QueueTextureForDeletion(texture);
    SetRGBASize(descTemplate, w, h);
    textureDesc desc = descTemplate;
    texture = device->CreateTexture(&desc, 0, "Sources\\gfx\\zeRenderTexture", 0);
  }
  if (currentTarget) currentTarget = nullptr;
}

void zeRenderTexture::RebindTarget(bool) {}
void zeRenderTexture::DrawQuad() {}

void zeRenderTexture::SetOriginOffsetX(float offset) {
  if (currentTarget) currentTarget->desc.originOffsetX = offset;
}

zeTexture* zeRenderTexture::AddTexture(int w, int h) {
  SetRGBASize(descTemplate, w, h);
  ++count;
  textureDesc desc = descTemplate;
  textures.push_back(device->CreateTexture(&desc, 0, "Sources\\gfx\\zeRenderTexture", 0));
  return textures.back();
}
