#include "zeapi/gfx/gl/zePrimitiveGL.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/base/zeMessage.h"

namespace {

// Attribute components of a vertex type, in location order; empty for an unknown type.
std::vector<int> AttributesOf(int type, int texCoordSets) {
  switch (type) {
    case zePrimitive::kVertexPosTex2:
      return {3, 2, 2};
    case zePrimitive::kVertexPosTex3:
      return {3, 2, 2, 2};
    case zePrimitive::kVertexPosColor:
      return {3, 4};
    case zePrimitive::kVertexPosTex:
    case zePrimitive::kVertexPosTexB:
      return {3, 2};
    case zePrimitive::kVertexPos2Tex3:
      return {2, 3};
    case zePrimitive::kVertexPosTexN: {
      std::vector<int> components{3};
      for (int i = 0; i < texCoordSets; ++i) components.push_back(2);
      return components;
    }
    case zePrimitive::kVertexFloat4:
      return {4};
    default:
      return {};
  }
}
}  // namespace

zePrimitiveGL::zePrimitiveGL(zeGfxDevice* owner, int primitiveKind)
    : zePrimitive(owner, primitiveKind), glDevice(static_cast<zeGfxDeviceGL*>(owner)) {}

zePrimitiveGL::~zePrimitiveGL() {
  if (vao != kGLNoName) {
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    if (vbo != kGLNoName) glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
  }
  std::free(vertexData);
}

int zePrimitiveGL::Create(const std::string& name, VertexType type, void* vertices, int count, int sets,
                          const zeDefineList* list) {
  m_NumVertices = count;
  contentSerial = zeNextContentSerial();
  shaderName = name;
  vertexType = type;
  texCoordSets = sets;
  const int stride = VertexStride(type, sets);
  if (stride == 0) ZE_ASSERT(false, "Unknown vertexType: " + std::to_string(static_cast<int>(type)));
  const size_t bytes = static_cast<size_t>(count > 0 ? count : 0) * static_cast<size_t>(stride);
  std::free(vertexData);
  vertexData = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (vertexData && bytes && vertices) std::memcpy(vertexData, vertices, bytes);
  if (list) defines = *list;
  program = kGLNoName;
  pendingCreate = true;
  return 0;
}

int zePrimitiveGL::CreateInternal(const std::string& name, VertexType type, void* vertices, int count,
                                  int sets) {
  m_NumVertices = count;
  if (vao == kGLNoName) glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  if (!name.empty() && program == kGLNoName) {
    GLuint loaded = 0;
    glDevice->LoadCachedShader(&loaded, name, std::nullopt, &defines, false);
    if (loaded) {
      glUseProgram(loaded);
      zeSetSamplerUnit(loaded, "inputTex", 0);
      zeSetSamplerUnit(loaded, "inputTex1", 1);
      zeSetSamplerUnit(loaded, "inputTexOdd", 0);
      zeSetSamplerUnit(loaded, "inputTexEven", 1);
    }
    program = loaded;
  }
  if (vbo == kGLNoName) glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  vertexType = type;
  const std::vector<int> attributes = AttributesOf(type, sets);
  if (attributes.empty()) {
    ZE_ASSERT(false, "Unknown vertexType: " + std::to_string(static_cast<int>(type)));
  } else {
    const int stride = VertexStride(type, sets);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * stride, vertices,
                 type == kVertexFloat4 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    size_t offset = 0;
    for (size_t location = 0; location < attributes.size(); ++location) {
      glEnableVertexAttribArray(static_cast<GLuint>(location));
      glVertexAttribPointer(static_cast<GLuint>(location), attributes[location], GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(offset));
      offset += static_cast<size_t>(attributes[location]) * sizeof(float);
    }
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return 0;
}

void zePrimitiveGL::UpdateVertexData(void* data, int bytes) {
  contentSerial = zeNextContentSerial();
  // Not made yet: the copy Create keeps (of the same size) is what the buffer will be made from.
  if (pendingCreate) {
    const size_t kept = static_cast<size_t>(m_NumVertices) * VertexStride(vertexType, texCoordSets);
    if (vertexData && data && bytes > 0 && static_cast<size_t>(bytes) <= kept) std::memcpy(vertexData, data, bytes);
    return;
  }
  // The copy no longer says what the buffer holds (nor in which layout).
  std::free(std::exchange(vertexData, nullptr));
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void zePrimitiveGL::DrawWithTexture(zeTexture* texture) {
  device->BindTexture(texture, 0, textureShaderPath3);
  Draw();
}

uint32_t zePrimitiveGL::VertexBuffer() {
  MakePending();
  return vbo;
}

void zePrimitiveGL::MakePending() {
  if (!pendingCreate) return;
  pendingCreate = false;
  // The copy stays: a caller compares vertices without reading the buffer back.
  CreateInternal(shaderName, static_cast<VertexType>(vertexType), vertexData, m_NumVertices, texCoordSets);
}

void zePrimitiveGL::DrawInstance(int start, int count) {
  MakePending();
  if (vao != kGLNoName && start + count <= m_NumVertices) {
    if (program != kGLNoName) glUseProgram(program);
    glBindVertexArray(vao);
    static const GLenum kModes[] = {0, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};
    if (kind >= 1 && kind <= 3) glDrawArrays(kModes[kind], start, count);
    glBindVertexArray(0);
    return;
  }
  ZE_ASSERT(false, "m_VAO: " + std::to_string(vao) + ", index: " + std::to_string(start) + ", count: " +
                       std::to_string(count) + ", m_NumVertices: " + std::to_string(m_NumVertices));
}
