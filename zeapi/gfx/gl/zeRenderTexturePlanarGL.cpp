#include "zeapi/gfx/gl/zeRenderTexturePlanarGL.h"

#include <epoxy/gl.h>

#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

zeRenderTexturePlanarGL::zeRenderTexturePlanarGL(zeGfxDevice* owner)
    : zeRenderTexturePlanar(owner), glDevice(static_cast<zeGfxDeviceGL*>(owner)) {}

zeRenderTexturePlanarGL::~zeRenderTexturePlanarGL() {
  if (framebuffer != 0xFFFFFFFFu) glDevice->DeleteFramebuffers(1, &framebuffer);
  if (depthName != 0) glDeleteTextures(1, &depthName);
}

int zeRenderTexturePlanarGL::Create(const renderTexturePlanarDesc& record) {
  zeRenderTexturePlanar::Create(record);
  BuildQuad(record.desc.width, record.desc.height);
  return 0;
}

// At the first bind: every target's planes attached once and cleared, and the depth texture when
// the record asked for one.
void zeRenderTexturePlanarGL::MakeFramebuffer() {
  glDevice->GenFramebuffers(1, &framebuffer, "Sources\\gfx\\zeRenderTexturePlanarGL", 98);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  GLenum buffers[kMaxPlanes];
  for (int i = 0; i < planeCount; ++i) buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
  for (int buffer = 0; buffer < bufferCount && planeCount > 0; ++buffer) {
    for (int i = 0; i < planeCount; ++i) {
      const GLuint name = planes[buffer][i] ? static_cast<zeTextureGL*>(planes[buffer][i])->GetName() : 0;
      glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[i], GL_TEXTURE_RECTANGLE, name, 0);
      if (planes[buffer][i]) planes[buffer][i]->MarkContentChanged();
    }
    glDrawBuffers(planeCount, buffers);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (hasDepth) {
    glGenTextures(1, &depthName);
    glBindTexture(GL_TEXTURE_RECTANGLE, depthName);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void zeRenderTexturePlanarGL::Bind(zeTexture* const* textures, int count, const float colour[4], bool clear) {
  if (framebuffer == 0xFFFFFFFFu) MakeFramebuffer();
  glViewport(0, 0, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  GLenum buffers[kMaxPlanes];
  for (int i = 0; i < count; ++i) {
    const GLuint name = textures[i] ? static_cast<zeTextureGL*>(textures[i])->GetName() : 0;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i),
                           GL_TEXTURE_RECTANGLE, name, 0);
    // Whatever is drawn next lands in it.
    if (textures[i]) textures[i]->MarkContentChanged();
    buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
  }
  attached = count;
  glDrawBuffers(count, buffers);
  if (clear) {
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    if (depthName == 0) {
      glClear(GL_COLOR_BUFFER_BIT);
    } else {
      glDepthMask(GL_TRUE);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_RECTANGLE, depthName, 0);
      glClearDepth(1.0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glDepthMask(GL_FALSE);
    }
  }
  if (depthName != 0) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_RECTANGLE, depthName, 0);
  currentTarget = textures[0];
}

void zeRenderTexturePlanarGL::SetViewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

bool zeRenderTexturePlanarGL::BeginTarget(zeTexture* texture, const float colour[4], bool clear,
                                          const char*) {
  if (!texture) return false;
  Bind(&texture, 1, colour, clear);
  return true;
}

bool zeRenderTexturePlanarGL::BeginTargetIndex(int buffer, const float colour[4], bool clear, int tag,
                                               const char*) {
  if (buffer < 0 || buffer >= bufferCount || planeCount <= 0) return false;
  // The stamp marks the target by its first plane.
  if (planes[buffer][0]) planes[buffer][0]->targetTag = tag;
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
