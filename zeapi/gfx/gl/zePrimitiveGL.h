#pragma once
// The OpenGL vertex primitive: Create only stores the vertices; the vertex array, buffer and program
// are made or refilled at the next draw, on the drawing thread.
#include <cstdint>
#include <string>

#include "zeapi/gfx/device/zePrimitive.h"

class zeGfxDeviceGL;

class zePrimitiveGL : public zePrimitive {
 public:
  zePrimitiveGL(zeGfxDevice* owner, int primitiveKind);
  ~zePrimitiveGL() override;

  int Create(const std::string& shaderName, VertexType type, void* vertices, int count, int texCoordSets,
             const zeDefineList* defines) override;
  void UpdateVertexData(void* data, int bytes) override;
  void DrawWithTexture(zeTexture* texture) override;
  void DrawInstance(int start, int count) override;

  uint32_t GetProgram() const { return program; }
  const float* Vertices() const override { return reinterpret_cast<const float*>(vertexData); }
  // The vertex buffer, made now if it is still to be made.
  uint32_t VertexBuffer();

 private:
  int CreateInternal(const std::string& shaderName, VertexType type, void* vertices, int count,
                     int texCoordSets);
  void MakePending();

  uint32_t vao = 0xFFFFFFFFu;
  uint32_t vbo = 0xFFFFFFFFu;
  uint32_t program = 0xFFFFFFFFu;
  zeGfxDeviceGL* glDevice;
  uint8_t* vertexData = nullptr;
  std::string shaderName;
  int texCoordSets = 0;
  bool pendingCreate = false;
  zeDefineList defines;
};
