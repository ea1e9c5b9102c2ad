#include "zeapi/gfx/device/zePrimitive.h"

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"

zePrimitive* zePrimitive::Alloc(int kind, zeGfxDevice* device, const char* file, int line) {
  if (!device || !device->factory) return nullptr;
  zePrimitive* primitive = device->factory->CreatePrimitive(device, kind);
  if (primitive) device->AddTrackedObject(primitive, kGfxObjectTriStrip, file ? file : "", line);
  return primitive;
}

int zePrimitive::VertexStride(int type, int texCoordSets) {
  switch (type) {
    case kVertexPosTex2:
    case kVertexPosColor:
      return 28;
    case kVertexPosTex3:
    case kVertexPosColorTex:
      return 36;
    case kVertexPosTex:
    case kVertexPos2Tex3:
    case kVertexPosTexB:
      return 20;
    case kVertexPosTexN:
      return 12 + 8 * texCoordSets;
    case kVertexFloat4:
      return 16;
    default:
      return 0;
  }
}

zePrimitive::~zePrimitive() {
  if (device) device->RemoveTrackedObject(this);
}

void zePrimitive::UpdateVertexData(void*, int) {}
void zePrimitive::DrawWithTexture(zeTexture*) {}
void zePrimitive::Draw() { DrawInstance(0, m_NumVertices); }
void zePrimitive::DrawInstance(int, int) {}

int zePrimitive::CreateQuad(const std::string& shaderName, float x0, float y0, float x1, float y1, float s0,
                            float t0, float s1, float t1) {
  float vertices[] = {x1, y1, 0, s1, t1, x0, y1, 0, s0, t1, x1, y0, 0, s1, t0, x0, y0, 0, s0, t0};
  Create(shaderName, kVertexPosTex, vertices, 4, 1, nullptr);
  return 0;
}
