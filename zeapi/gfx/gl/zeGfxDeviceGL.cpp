#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/gfx/gl/zeFontGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

namespace {

std::string VendorOf(zeGLContextObj* context) {
  if (context) {
    if (const GLubyte* vendor = glGetString(GL_VENDOR)) return reinterpret_cast<const char*>(vendor);
  }
  return "Unknown GL Vendor";
}

// The compiler's or linker's log, empty when it has nothing to say.
std::string InfoLog(GLuint object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  if (length < 2) return std::string();
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  if (program) {
    glGetProgramInfoLog(object, length, nullptr, text.data());
  } else {
    glGetShaderInfoLog(object, length, nullptr, text.data());
  }
  return text.data();
}

// Compiles one stage; logs what the compiler said (an error when it failed).
GLuint CompileStage(GLenum stage, const std::string& source, bool* ok) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  const std::string log = InfoLog(shader, false);
  if (status != GL_TRUE) {
    *ok = false;
    zeMessage(kMessageTypeError, "%s shader failed to compile: %s",
              stage == GL_VERTEX_SHADER ? "Vertex" : "Fragment", log.c_str());
  } else if (!log.empty()) {
    zeMessage(kMessageTypeDebug, "%s", log.c_str());
  }
  return shader;
}

}  // namespace

bool zeCachedShaderGL::Matches(const std::string& other) const {
  return key == other && context == zeGLGetCurContext();
}

zeGfxDeviceGL::zeGfxDeviceGL(zeGfxObjectFactory* owner, zeGLContextObj* glContext,
                             const std::filesystem::path& path)
    : zeGfxDevice(owner, VendorOf(glContext), path), context(glContext), shaderLock(new zeCriticalSection) {
  if (context) {
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxTextureUnits);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  }
}

zeGfxDeviceGL::~zeGfxDeviceGL() { delete shaderLock; }

zeGfxDevice* zeGfxDeviceGL::Clone() {
  zeGLContextObj* clone = CloneContext(context);
  MakeContextCurrent(clone);
  auto* device = new zeGfxDeviceGL(factory, clone, installPath);
  device->CopySharedState(this);
  return device;
}

int zeGfxDeviceGL::Clear(const float*) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return 0;
}

void zeGfxDeviceGL::Flush() { glFlush(); }

void zeGfxDeviceGL::EnableDepthTest(bool on) {
  if (on) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0.0, 1.0);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
  }
}

void zeGfxDeviceGL::EnableCulling(bool on) {
  if (on) {
    glEnable(GL_CULL_FACE);
  } else {
    glDisable(GL_CULL_FACE);
  }
}

void zeGfxDeviceGL::EnableScissor(bool on, int x, int y, int w, int h) {
  if (on) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

void zeGfxDeviceGL::SetBlendMode(int mode) {
  zeGfxDevice::SetBlendMode(mode);
  switch (mode) {
    case 0:
      glDisable(GL_BLEND);
      break;
    case 1:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
      break;
    case 2:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    default:
      break;
  }
}

void zeGfxDeviceGL::SetMixBlend(float factor) {
  zeGfxDevice::SetMixBlend(factor);
  glEnable(GL_BLEND);
  glBlendColor(0.0f, 0.0f, 0.0f, std::clamp(factor, 0.0f, 1.0f));
  glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
}

bool zeGfxDeviceGL::CopyTexture(zeTexture* from, zeTexture* to) {
  // Read on this context only, as a conversion's target is: no fence.
  return from && to && static_cast<zeTextureGL*>(to)->CopyFrom(static_cast<zeTextureGL*>(from), false);
}

void zeGfxDeviceGL::RenderTexture(zeTexture* texture, int x, int y, int, int) {
  BindTexture(texture, 0, textureShaderPath3);
  if (!texture) return;
  SampleTexelExact(1);  // the quad spans the viewport with the whole texture
  zeGfxDevice::RenderTexture(texture, x, y, texture->desc.width, texture->desc.height);
  SampleTexelExact(0);
}

void zeGfxDeviceGL::SampleTexelExact(int units) {
  if (units <= 0 && exactUnits == 0) return;
  GLint viewport[4] = {0, 0, 0, 0};
  if (units > 0) {
    if (!nearestSampler) {
      glGenSamplers(1, &nearestSampler);
      glSamplerParameteri(nearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glSamplerParameteri(nearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      // Texel-exact reads stay inside the texture: no wrap mode shows.
      glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glGetIntegerv(GL_VIEWPORT, viewport);
  }
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  const int last = std::max(units, exactUnits);
  for (int unit = 0; unit < last; ++unit) {
    bool exact = false;
    if (unit < units) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      GLint bound = 0, w = 0, h = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
      if (bound) {
        glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &h);
      }
      exact = bound && w == viewport[2] && h == viewport[3];
    }
    glBindSampler(static_cast<GLuint>(unit), exact ? nearestSampler : 0);
  }
  glActiveTexture(static_cast<GLenum>(active));
  exactUnits = std::max(units, 0);
}

void zeGfxDeviceGL::SetSize(int w, int h) {
  zeGfxDevice::SetSize(w, h);
  glViewport(0, 0, w, h);
}

int zeGfxDeviceGL::InitializeContext(void*) {
  glViewport(0, 0, width, height);
  viewportScaleX = viewportOffsetX = static_cast<float>(width / 2);
  viewportScaleY = viewportOffsetY = static_cast<float>(height / 2);
  glClearDepth(1.0);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);
  // Without a surface there is nothing to clear until a target is bound.
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Rectangle textures need no enabling in the core profile.
  return 0;
}

void zeGfxDeviceGL::SetViewport(float x, float y, float w, float h) {
  glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(h));
}

int zeGfxDeviceGL::CompileProgram(uint32_t* program, const std::string& vertexSource,
                                  const std::string& fragmentSource) {
  bool ok = true;
  GLuint vertex = CompileStage(GL_VERTEX_SHADER, vertexSource, &ok);
  GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, &ok);
  GLuint linked = glCreateProgram();
  glAttachShader(linked, vertex);
  glAttachShader(linked, fragment);
  if (ok) {
    glLinkProgram(linked);
    GLint status = GL_FALSE;
    glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
      ok = false;
      zeMessage(kMessageTypeError, "Program failed to link: %s", InfoLog(linked, true).c_str());
    }
  }
  glDetachShader(linked, vertex);
  glDetachShader(linked, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  if (!ok) {
    glDeleteProgram(linked);
    return -1;
  }
  *program = linked;
  return 0;
}

int zeGfxDeviceGL::LoadCachedShader(uint32_t* program, const std::string& programName,
                                    const std::optional<std::filesystem::path>& subroutine,
                                    const zeDefineList* defines, bool noCache) {
  return shaderLock->Lock([&] {
    if (programName.empty()) return -1;
    const std::optional<std::filesystem::path> relative = ze::ParseFilePath(programName);
    if (!relative) return -1;
    const std::filesystem::path base = installPath / *relative;
    std::string key;
    if (!noCache) {
      key = MakeShaderCacheKey(base, subroutine, defines);
      if (auto cached = std::dynamic_pointer_cast<zeCachedShaderGL>(FindCachedShader(key))) {
        *program = cached->program;
        return 0;
      }
    }
    std::filesystem::path vertexPath = base;
    vertexPath += ".vert";
    std::filesystem::path fragmentPath = base;
    fragmentPath += ".frag";
    zeShaderIncludeHelper vertex;
    if (!vertex.LoadSource(vertexPath, installPath, std::nullopt, defines, true)) return -1;
    zeShaderIncludeHelper fragment;
    if (!fragment.LoadSource(fragmentPath, installPath, subroutine, defines, true)) return -1;
    uint32_t linked = 0;
    if (CompileProgram(&linked, vertex.GetSource(), fragment.GetSource()) != 0) return -1;
    if (!noCache) AddCachedShader(std::make_shared<zeCachedShaderGL>(key, zeGLGetCurContext(), linked));
    *program = linked;
    return 0;
  });
}

void zeGfxDeviceGL::GenFramebuffers(int count, uint32_t* ids, const char*, int) {
  glGenFramebuffers(count, ids);
}

void zeGfxDeviceGL::DeleteFramebuffers(int count, uint32_t* ids) {
  if (count < 1) {
    glDeleteFramebuffers(count, ids);
    return;
  }
  for (int i = 0; i < count; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, ids[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_RECTANGLE, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glDeleteFramebuffers(count, ids);
  for (int i = 0; i < count; ++i) ids[i] = 0xFFFFFFFFu;
}

std::shared_ptr<zeFont> zeGfxDeviceGL::CreateFont() {
  auto font = std::make_shared<zeFontGL>(this);
  // A font draws with GL objects of the context it was made in.
  font->glContext = eglGetCurrentContext();
  return font;
}
