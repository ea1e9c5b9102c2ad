#pragma once
// The engine's render target: textures of one descriptor, the quad that draws one of them onto
// another target, and the quad geometry for fitted, rotated and two-source drawing. Binding,
// clearing and the depth buffer belong to the back ends (zeRenderTextureGL).
#include <cstdint>
#include <vector>

#include "zeapi/gfx/device/textureDesc.h"
#include "zeapi/public/zeFacadeTypes.h"

class zeGfxDevice;
class zePrimitive;
class zeTexture;
struct zeDefineList;

struct renderTextureDesc {
  textureDesc desc;
  int32_t count = 1;
  bool flipped = false;
  bool hasDepth = false;
};

class zeRenderTexture {
 public:
  // Clamps the record, makes the device's render texture, records it and creates it.
  static zeRenderTexture* Alloc(zeGfxDevice* device, renderTextureDesc* record, const char* file, int line);

  explicit zeRenderTexture(zeGfxDevice* owner) : device(owner) {}
  virtual ~zeRenderTexture();
  zeRenderTexture(const zeRenderTexture&) = delete;
  zeRenderTexture& operator=(const zeRenderTexture&) = delete;

  virtual int Create(const renderTextureDesc& record);
  virtual void BuildQuad(int quadWidth, int quadHeight);
  virtual void BuildDualQuad(int width0, int height0, int unused, int width1, int height1, bool flipSecond);
  // rect: x0, y0, x1, y1 of the source (divided in place with normalized coordinates); align 0-8
  // rows from the top; flags bit 0 mirrors vertically, bit 1 horizontally; custom: x, y, w, h.
  virtual void BuildPlacedQuad(float rect[4], int mode, int align, int srcWidth, int srcHeight, int rotation,
                               int targetWidth, int targetHeight, int flags, const float* custom,
                               float angle);
  virtual void SetSize(int width, int height);
  virtual bool BeginTarget(zeTexture* texture, const float colour[4], bool clear, const char* label);
  virtual bool BeginTargetIndex(int index, const float colour[4], bool clear, int tag, const char* label);
  virtual void EndTarget(bool finish);
  // Clears the target begun last (begun without its clear) to `colour`, with its depth buffer.
  virtual void ClearTarget(const float colour[4]);
  virtual void SetViewport(int x, int y, int width, int height);
  virtual zeTexture* GetTexture(int index);
  virtual void Resize(int width, int height);
  virtual void RebindTarget(bool withDepth);
  virtual void DrawQuad();
  virtual void SetOriginOffsetX(float offset);

  void BuildRotatedQuad(const float rect[4], int width, int height, float rotation, int flags, const char* shaderName,
                        const zeDefineList* extra);
  zeTexture* AddTexture(int width, int height);
  void SetFlipped(bool value);
  // The vertices last loaded into the quad (seven floats each for placed and dual quads, five else).
  const float* GetQuadVertices() const { return quadVertices; }
  int GetQuadStride() const { return quadStride; }

  int32_t width = 0;
  int32_t height = 0;
  int32_t count = 0;
  int32_t width2 = 0;
  int32_t height2 = 0;
  std::vector<zeTexture*> textures;
  zeTexture* depthTexture = nullptr;
  zeGfxDevice* device;
  zeTexture* currentTarget = nullptr;
  bool flipped = false;
  bool hasDepth = false;
  zePrimitive* quad = nullptr;
  bool normalizedCoords = false;
  textureDesc descTemplate;

 protected:
  // The quad, made once; vertices of seven floats (format 0) or five (format 4).
  void LoadQuad(int vertexFormat, const float* vertices, const char* shaderName = "");
  float YA() const { return flipped ? 1.0f : -1.0f; }
  float quadVertices[28] = {};
  int quadStride = 5;
  float YB() const { return flipped ? -1.0f : 1.0f; }
};
