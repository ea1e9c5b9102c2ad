#include "zeapi/gfx/device/zeRenderTexturePlanar.h"
#include "zeapi/gfx/device/zeTurnedQuad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeQuadGeometry.h"

zeRenderTexturePlanar* zeRenderTexturePlanar::Alloc(zeGfxDevice* device, renderTexturePlanarDesc* record,
                                                    const char* file, int line) {
  if (!device || !device->factory) return nullptr;
  zeRenderTexturePlanar* target = device->factory->CreateRenderTexturePlanar(device);
  if (!target) return nullptr;
  device->AddTrackedObject(target, kGfxObjectRenderTexture, file ? file : "", line);
  if (record) target->Create(*record);
  return target;
}

zeRenderTexturePlanar::~zeRenderTexturePlanar() {
  for (auto& buffer : planes) {
    for (int p = kMaxPlanes - 1; p >= 0; --p) {
      delete buffer[p];
      buffer[p] = nullptr;
    }
  }
  delete depthTexture;
  if (device) device->RemoveTrackedObject(this);
  delete quad;
}

int zeRenderTexturePlanar::Create(const renderTexturePlanarDesc& record) {
  width = width2 = record.desc.width;
  height = height2 = record.desc.height;
  bufferCount = std::min(record.bufferCount, kMaxBuffers);
  hasDepth = record.hasDepth;
  const bool direct3D = device->factory && device->factory->GetDeviceType() == kGfxDeviceDirect3D11;
  flipped = direct3D ? !record.flipped : record.flipped;
  planeCount = std::min(record.planeCount, kMaxPlanes);
  if (planeCount <= 0 || bufferCount <= 0) return 0;
  for (int p = 0; p < planeCount; ++p) {
    for (int b = 0; b < bufferCount; ++b) {
      textureDesc desc = record.desc;
      desc.width = record.planePitches[p] / 4;
      desc.pitch = record.planePitches[p] * (record.desc.format == texturePixelFormatR16 ? 2 : 1);
      desc.height = record.planeHeights[p];
      desc.size = desc.height * desc.pitch;
      planes[b][p] = device->CreateTexture(&desc, 0, "Sources\\gfx\\zeRenderTexturePlanar", 89);
    }
  }
  return 0;
}

void zeRenderTexturePlanar::LoadQuad(int vertexFormat, const float* vertices, int floatsPerVertex) {
  std::memcpy(quadVertices, vertices, sizeof(float) * static_cast<size_t>(floatsPerVertex) * 4);
  if (!quad)
    quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Sources\\gfx\\zeRenderTexturePlanar", 0);
  if (quad) {
    quad->Create("", static_cast<zePrimitive::VertexType>(vertexFormat), const_cast<float*>(vertices), 4, 1,
                 nullptr);
  }
}

void zeRenderTexturePlanar::BuildQuad(int quadWidth, int quadHeight) {
  float vertices[20];
  ze::FullQuadVertices(vertices, quadWidth, quadHeight, normalizedCoords, flipped);
  LoadQuad(zePrimitive::kVertexPosTex, vertices, 5);
}

void zeRenderTexturePlanar::BuildDualQuad(int width0, int height0, int, int width1, int height1,
                                          bool flipSecond) {
  float vertices[28];
  ze::DualQuadVertices(vertices, width0, height0, width1, height1, flipSecond, normalizedCoords, flipped);
  LoadQuad(zePrimitive::kVertexPosTex2, vertices, 7);
}

void zeRenderTexturePlanar::BuildPlacedQuad(const float rect[4], int mode, int srcWidth, int srcHeight,
                                            int rotation, int targetWidth, int targetHeight, int flags,
                                            bool mirrorBox, const float* custom, float angle) {
  const float a = static_cast<float>(srcWidth) / static_cast<float>(srcHeight);
  const float W = static_cast<float>(targetWidth), H = static_cast<float>(targetHeight);
  float Fx = 0, Fy = 0, Gx = W, Gy = H, Dx = 0, Ec = 0;
  if (mode == 0) {
    if (a > W / H) {
      const float l = (H - W / a) / 2;
      Fy = l, Gy = H - l;
    } else {
      const float m = (W - a * H) / 2;
      Fx = m, Gx = W - m;
    }
  } else if (mode == 1) {
    if (a > W / H) {
      const float m = (a * H - W) / 2;
      Fx = -m, Gx = W + m;
    } else {
      const float l = (W / a - H) / 2;
      Fy = -l, Gy = H + l;
    }
  } else if (mode == 2) {
    const float ox = custom ? custom[0] : 0, oy = custom ? custom[1] : 0;
    const float cw = custom ? custom[2] : W, ch = custom ? custom[3] : H;
    Dx = ox + cw / 2;
    Ec = mirrorBox ? oy + ch / 2 : (H - oy - ch) + ch / 2;
    Fx = -cw / 2, Fy = -ch / 2, Gx = cw / 2, Gy = ch / 2;
    if (mirrorBox) std::swap(Fy, Gy);
  }
  if (mode != 2 && mirrorBox) std::swap(Fy, Gy);
  if (normalizedCoords) {
    Fx /= W, Gx /= W, Fy /= H, Gy /= H;
  }
  const float Kx = (flags & 2) ? Gx : Fx, Ky = (flags & 1) ? Gy : Fy;
  const float Mx = (flags & 2) ? Fx : Gx, My = (flags & 1) ? Fy : Gy;
  const float yP = flipped ? -1.0f : 1.0f, yN = -yP;
  float v[28];
  zeFillTurnedQuad(v, rotation, rect, yN, yP, Kx, Mx, My, Ky);
  if (mode == 2) {
    const double r = angle * 0.017453292 * (mirrorBox ? -1.0 : 1.0);
    const float c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
    for (int i = 0; i < 4; ++i) {
      float* p = v + i * 7;
      const float ss = p[5], tt = p[6];
      p[5] = ss * c - tt * s + Dx;
      p[6] = ss * s + tt * c + Ec;
    }
  }
  LoadQuad(zePrimitive::kVertexPosTex2, v, 7);
}

void zeRenderTexturePlanar::BuildRotatedQuad(const float rect[4], int w, int h, float rotation, int flipMode,
                                             const char* shaderName) {
  float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  if (normalizedCoords) {
    x0 /= static_cast<float>(w), x1 /= static_cast<float>(w);
    y0 /= static_cast<float>(h), y1 /= static_cast<float>(h);
  }
  const int turn = static_cast<int>(rotation + 0.5f);
  const float f = flipped ? -1.0f : 1.0f;
  float hh = -1.0f, g = f;
  if (flipMode == 3)
    hh = 1, g = -f;
  else if (flipMode == 2)
    hh = 1, g = f;
  else if (flipMode == 1)
    hh = -1, g = -f;
  float px[4], py[4];
  auto at = [&](int i, float x, float y) { px[i] = x, py[i] = y; };
  switch (turn) {
    case 90:
      at(0, -hh, g), at(1, -hh, -g), at(2, hh, g), at(3, hh, -g);
      break;
    case 180:
      at(0, hh, g), at(1, -hh, g), at(2, hh, -g), at(3, -hh, -g);
      break;
    case 270:
      at(0, hh, -g), at(1, hh, g), at(2, -hh, -g), at(3, -hh, g);
      break;
    default:
      at(0, -hh, -g), at(1, hh, -g), at(2, -hh, g), at(3, hh, g);
      break;
  }
  const float uv[4][2] = {{x1, y0}, {x0, y0}, {x1, y1}, {x0, y1}};
  float vertices[20];
  for (int i = 0; i < 4; ++i) {
    float* p = vertices + i * 5;
    p[0] = px[i], p[1] = py[i], p[2] = 0, p[3] = uv[i][0], p[4] = uv[i][1];
  }
  std::memcpy(quadVertices, vertices, sizeof vertices);
  delete quad;
  quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Sources\\gfx\\zeRenderTexturePlanar", 0);
  if (quad) quad->Create(shaderName ? shaderName : "", zePrimitive::kVertexPosTex, vertices, 4, 1, nullptr);
}

void zeRenderTexturePlanar::SetSize(int w, int h) {
  width2 = w;
  height2 = h;
}

bool zeRenderTexturePlanar::BeginTarget(zeTexture*, const float*, bool, const char*) { return false; }
bool zeRenderTexturePlanar::BeginTargetIndex(int, const float*, bool, int, const char*) { return false; }
void zeRenderTexturePlanar::EndTarget(bool) {}

zeTexture* zeRenderTexturePlanar::GetTexture(int buffer, int plane) {
  if (buffer < 0 || buffer >= bufferCount || plane < 0 || plane >= planeCount) return nullptr;
  return planes[buffer][plane];
}

void zeRenderTexturePlanar::RebindTarget(bool) {}
void zeRenderTexturePlanar::DrawQuad() {}
