#pragma once
// One vertex buffer with its topology, vertex layout and optionally its own program; the back end
// (zePrimitiveGL, the only one: Linux has no Direct3D) makes and draws the GPU objects.
#include <string>

#include "zeapi/gfx/device/zeContentSerial.h"
#include "zeapi/gfx/zeShaderIncludeHelper.h"

class zeGfxDevice;
class zeTexture;

enum zePrimitiveKind : int {
  kPrimitiveLines = 0,
  kPrimitiveLineStrip = 1,
  kPrimitiveTriangleList = 2,
  kPrimitiveTriangleStrip = 3,
};

class zePrimitive {
 public:
  // Vertex layouts; all components are floats.
  enum VertexType : int {
    kVertexPosTex2 = 0,  // xyz, uv, uv (28 bytes)
    kVertexUnknown = 1,
    kVertexPosTex3 = 2,     // xyz, uv, uv, uv (36)
    kVertexPosColor = 3,    // xyz, rgba (28)
    kVertexPosTex = 4,      // xyz, uv (20)
    kVertexPos2Tex3 = 5,    // xy, uvw (20)
    kVertexPosTexN = 6,     // xyz, n x uv (12 + 8n)
    kVertexFloat4 = 7,      // four floats (16)
    kVertexPosTexB = 8,     // as 4
    kVertexPosColorTex = 9  // xyz, rgba, uv (36)
  };

  // Null for a null device; recorded in the device's tracker as a TriStrip otherwise.
  static zePrimitive* Alloc(int kind, zeGfxDevice* device, const char* file, int line);
  // Bytes per vertex of a type, 0 for an unknown type.
  static int VertexStride(int type, int texCoordSets);

  zePrimitive(zeGfxDevice* owner, int primitiveKind) : device(owner), kind(primitiveKind) {}
  virtual int Create(const std::string& shaderName, VertexType type, void* vertices, int count,
                     int texCoordSets, const zeDefineList* defines) = 0;
  virtual void UpdateVertexData(void* data, int bytes);
  virtual ~zePrimitive();
  virtual void DrawWithTexture(zeTexture* texture);
  virtual void Draw();
  virtual void DrawInstance(int start, int count);

  // One rectangle as a strip of four type-4 vertices; 0 whatever Create gives.
  int CreateQuad(const std::string& shaderName, float x0, float y0, float x1, float y1, float s0, float t0,
                 float s1, float t1);

  // The vertices as last given (floats in the layout of `vertexType`), or null where the back end
  // keeps none.
  virtual const float* Vertices() const { return nullptr; }
  // Changes whenever the vertices may change (the back ends' Create and UpdateVertexData).
  uint64_t ContentSerial() const { return contentSerial; }

  int m_NumVertices = 0;
  int vertexType = -1;
  zeGfxDevice* device;
  int kind;

 protected:
  uint64_t contentSerial = zeNextContentSerial();
};
