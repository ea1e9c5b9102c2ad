#include "zeapi/gfx/gl/zeShaderGL.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/base/zeMessage.h"

namespace {

// Handing out a fresh index for every shader ever loaded runs past the driver's few dozen binding
// points in a long session; the lowest free one is taken instead and given back on deletion.
class BindingPoints {
 public:
  int Take(int limit) {
    std::lock_guard<std::mutex> guard(lock);
    int point = 0;
    for (int used : taken) {
      if (used != point) break;
      ++point;
    }
    if (point >= limit) return -1;
    taken.insert(point);
    return point;
  }
  void Give(int point) {
    std::lock_guard<std::mutex> guard(lock);
    taken.erase(point);
  }
  int Count() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(taken.size());
  }

 private:
  std::mutex lock;
  std::set<int> taken;
};

// Never destroyed: a core stop left running past the shut-down limit may still delete shaders while the
// process exits.
BindingPoints& Points() {
  static BindingPoints& points = *new BindingPoints;
  return points;
}

}  // namespace

void zeSetSamplerUnit(uint32_t program, const char* name, int32_t unit) {
  const GLint location = glGetUniformLocation(program, name);
  if (location >= 0) glUniform1i(location, unit);
}

zeShaderGL::zeShaderGL(zeGfxDevice* owner) : zeShader(owner), glDevice(static_cast<zeGfxDeviceGL*>(owner)) {}

zeShaderGL::~zeShaderGL() {
  // Names mean nothing without a context of the engine's current (a host's own may be): the objects then
  // stay with the share group.
  if (zeGLEngineContextCurrent()) {
    if (varsBuffer) glDeleteBuffers(1, &varsBuffer);
    glDeleteProgram(program);
  }
  if (bindingPoint >= 0) Points().Give(bindingPoint);
}

int zeShaderGL::BindingPointsInUse() { return Points().Count(); }

int zeShaderGL::CreateFromSource(const std::string&, const std::string&, int mode, bool, zePrimitive::VertexType) {
  blendMode = mode;
  return 0;
}

int zeShaderGL::Load(const std::string& name, int mode, bool, zePrimitive::VertexType, const zeDefineList* defines) {
  blendMode = mode;
  if (!glDevice) return -1;
  uint32_t built = 0;
  const int result = glDevice->LoadCachedShader(&built, name, std::nullopt, defines, true);
  if (result != 0) return result;
  if (program) glDeleteProgram(program);
  program = built;
  glUseProgram(program);
  zeSetSamplerUnit(program, "inputTex", 0);
  zeSetSamplerUnit(program, "inputTex1", 1);
  zeSetSamplerUnit(program, "maskTex", 2);

  varsBlockIndex = glGetUniformBlockIndex(program, "vars");
  if (varsBlockIndex == GL_INVALID_INDEX) {
    varsSize = 0;
    return 0;
  }
  if (bindingPoint < 0) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &limit);
    bindingPoint = Points().Take(limit);
    if (bindingPoint < 0) {
      zeMessage(kMessageTypeError, "Shader %s: all %d uniform buffer binding points are in use", name.c_str(),
                limit);
      return -1;
    }
  }
  glUniformBlockBinding(program, varsBlockIndex, static_cast<GLuint>(bindingPoint));
  GLint size = 0;
  glGetActiveUniformBlockiv(program, varsBlockIndex, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
  varsSize = size;
  if (!varsBuffer) glGenBuffers(1, &varsBuffer);
  glBindBuffer(GL_UNIFORM_BUFFER, varsBuffer);
  glBufferData(GL_UNIFORM_BUFFER, varsSize, nullptr, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(bindingPoint), varsBuffer);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  return 0;
}

void zeShaderGL::Bind() {
  glUseProgram(program);
  // Another shader may have taken the binding point over since; the buffer is attached again.
  if (varsBuffer && bindingPoint >= 0) glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(bindingPoint), varsBuffer);
  if (device && blendMode >= 0 && blendMode <= 2) device->SetBlendMode(blendMode);
}

void zeShaderGL::SetVars(const void* data, int size) {
  if (size <= 0 || !data || !varsBuffer) return;
  glBindBuffer(GL_UNIFORM_BUFFER, varsBuffer);
  glBufferData(GL_UNIFORM_BUFFER, varsSize, nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, std::min(varsSize, size), data);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

void zeShaderGL::SetBlendMode(int mode) {
  blendMode = mode;
  if (device) device->SetBlendMode(mode);
}
