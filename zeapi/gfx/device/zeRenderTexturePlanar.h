#pragma once
// A render target whose every buffer is up to four plane textures drawn together as multiple
// render targets (planar YUV output). Same quad conventions as zeRenderTexture.
#include <cstdint>

#include "zeapi/gfx/device/textureDesc.h"

class zeGfxDevice;
class zePrimitive;
class zeTexture;
struct zeDefineList;

struct renderTexturePlanarDesc {
  textureDesc desc;
  const int32_t* planePitches = nullptr;
  const int32_t* planeHeights = nullptr;
  int32_t bufferCount = 0;
  int32_t planeCount = 0;
  bool flipped = false;
  bool hasDepth = false;
};

class zeRenderTexturePlanar {
 public:
  static constexpr int kMaxBuffers = 32;
  static constexpr int kMaxPlanes = 4;

  static zeRenderTexturePlanar* Alloc(zeGfxDevice* device, renderTexturePlanarDesc* record, const char* file,
                                      int line);

  explicit zeRenderTexturePlanar(zeGfxDevice* owner) : device(owner) {}
  virtual ~zeRenderTexturePlanar();
  zeRenderTexturePlanar(const zeRenderTexturePlanar&) = delete;
  zeRenderTexturePlanar& operator=(const zeRenderTexturePlanar&) = delete;

  virtual void BuildQuad(int quadWidth, int quadHeight);
  virtual void BuildDualQuad(int width0, int height0, int unused, int width1, int height1, bool flipSecond);
  virtual void BuildPlacedQuad(const float rect[4], int mode, int srcWidth, int srcHeight, int rotation,
                               int targetWidth, int targetHeight, int flags, bool mirrorBox,
                               const float* custom, float angle);
  virtual void SetSize(int width, int height);
  virtual bool BeginTarget(zeTexture* texture, const float colour[4], bool clear, const char* label);
  virtual bool BeginTargetIndex(int buffer, const float colour[4], bool clear, int tag, const char* label);
  virtual void EndTarget(bool finish);
  // Direct3D: nothing; OpenGL: the viewport of the next draw.
  virtual void SetViewport(int, int, int, int) {}
  virtual zeTexture* GetTexture(int buffer, int plane);
  virtual void RebindTarget(bool withDepth);
  virtual void DrawQuad();
  virtual int Create(const renderTexturePlanarDesc& record);

  void BuildRotatedQuad(const float rect[4], int width, int height, float rotation, int flipMode,
                        const char* shaderName);
  int GetBufferCount() const { return bufferCount; }
  int GetPlaneCount() const { return planeCount; }
  // The vertices last loaded into the quad (seven floats each for placed and dual quads).
  const float* GetQuadVertices() const { return quadVertices; }

  int32_t width = 0, height = 0, bufferCount = 0, width2 = 0, height2 = 0, planeCount = 0;
  zeTexture* planes[kMaxBuffers][kMaxPlanes] = {};
  zeTexture* depthTexture = nullptr;
  zeGfxDevice* device;
  zeTexture* currentTarget = nullptr;
  bool flipped = false;
  bool hasDepth = false;
  zePrimitive* quad = nullptr;
  bool normalizedCoords = false;

 protected:
  void LoadQuad(int vertexFormat, const float* vertices, int floatsPerVertex);
  float quadVertices[28] = {};
};
