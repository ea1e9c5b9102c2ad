#include "zeapi/gfx/gl/zeRenderTexturePlanarGL.h"

#include <epoxy/gl.h>

#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

zeRenderTexturePlanarGL::zeRenderTexturePlanarGL(zeGfxDevice* owner)
    : zeRenderTexturePlanar(owner), glDevice(static_cast<zeGfxDeviceGL*>(owner)) {}

zeRenderTexturePlanarGL::~zeRenderTexturePlanarGL() {
  if (framebuffer != 0xFFFFFFFFu) glDevice->DeleteFramebuffers(1, &framebuffer);
}

int zeRenderTexturePlanarGL::Create(const renderTexturePlanarDesc& record) {
  zeRenderTexturePlanar::Create(record);
  BuildQuad(record.desc.width, record.desc.height);
  return 0;
}

void zeRenderTexturePlanarGL::Bind(zeTexture* const* textures, int count, const float colour[4], bool clear) {
  if (framebuffer == 0xFFFFFFFFu)
    glDevice->GenFramebuffers(1, &framebuffer, "Sources\\gfx\\zeRenderTexturePlanarGL", 0);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  GLenum buffers[kMaxPlanes];
  for (int i = 0; i < count; ++i) {
    const GLuint name = textures[i] ? static_cast<zeTextureGL*>(textures[i])->GetName() : 0;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i),
                           GL_TEXTURE_RECTANGLE, name, 0);
    buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
  }
  attached = count;
  glDrawBuffers(count, buffers);
  if (clear) {
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  zeTexture* last = textures[count - 1];
  if (last) glViewport(0, 0, last->desc.width, last->desc.height);
  currentTarget = textures[0];
}

bool zeRenderTexturePlanarGL::BeginTarget(zeTexture* texture, const float colour[4], bool clear,
                                          const char*) {
  if (!texture) return false;
  Bind(&texture, 1, colour, clear);
  return true;
}

bool zeRenderTexturePlanarGL::BeginTargetIndex(int buffer, const float colour[4], bool clear, int tag,
                                               const char*) {
  if (buffer < 0 || buffer >= bufferCount || planeCount <= 0) return false;
  for (int p = 0; p < planeCount; ++p) {
    if (planes[buffer][p]) planes[buffer][p]->targetTag = tag;
  }
  Bind(planes[buffer], planeCount, colour, clear);
  return true;
}

void zeRenderTexturePlanarGL::EndTarget(bool finish) {
  for (int i = 0; i < attached; ++i) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i),
                           GL_TEXTURE_RECTANGLE, 0, 0);
  }
  const GLenum first = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &first);
  attached = 0;
  if (finish && currentTarget) {
    static_cast<zeTextureGL*>(currentTarget)->SetFence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    glFlush();
  }
}

void zeRenderTexturePlanarGL::RebindTarget(bool withDepth) { device->EnableDepthTest(withDepth); }

void zeRenderTexturePlanarGL::DrawQuad() {
  if (quad) quad->Draw();
}
