#include "zeapi/gfx/gl/zeRenderTextureGL.h"

#include <epoxy/gl.h>

#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

namespace {

GLuint NameOf(zeTexture* texture) { return texture ? static_cast<zeTextureGL*>(texture)->GetName() : 0; }
}  // namespace

zeRenderTextureGL::zeRenderTextureGL(zeGfxDevice* owner)
    : zeRenderTexture(owner), glDevice(static_cast<zeGfxDeviceGL*>(owner)) {}

zeRenderTextureGL::~zeRenderTextureGL() {
  if (framebuffer != kGLNoName) glDevice->DeleteFramebuffers(1, &framebuffer);
  if (glDepthTexture != kGLNoName) glDeleteTextures(1, &glDepthTexture);
}

int zeRenderTextureGL::Create(const renderTextureDesc& record) {
  zeRenderTexture::Create(record);
  if (!quad)
    quad = zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "Sources\\gfx\\zeRenderTextureGL", 72);
  BuildQuad(record.desc.width, record.desc.height);
  return 0;
}

void zeRenderTextureGL::MakeFramebuffer() {
  glDevice->GenFramebuffers(1, &framebuffer, "Sources\\gfx\\zeRenderTextureGL", 102);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  for (zeTexture* texture : textures) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, NameOf(texture), 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (texture) texture->MarkContentChanged();
  }
  if (hasDepth) {
    glGenTextures(1, &glDepthTexture);
    SizeDepthTexture();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_RECTANGLE, glDepthTexture, 0);
  }
}

void zeRenderTextureGL::SizeDepthTexture() {
  glBindTexture(GL_TEXTURE_RECTANGLE, glDepthTexture);
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}

void zeRenderTextureGL::Resize(int w, int h) {
  zeRenderTexture::Resize(w, h);
  // A depth texture of the old size would confine drawing to the area both sizes share.
  if (glDepthTexture != kGLNoName) SizeDepthTexture();
}

void zeRenderTextureGL::AttachAndClear(zeTexture* texture, const float colour[4], bool clear) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, NameOf(texture), 0);
  // Whatever is drawn next lands in it.
  if (texture) texture->MarkContentChanged();
  if (clear) ClearBound(colour);
}

void zeRenderTextureGL::ClearBound(const float colour[4]) {
  glClearColor(colour[0], colour[1], colour[2], colour[3]);
  if (glDepthTexture == kGLNoName) {
    glClear(GL_COLOR_BUFFER_BIT);
  } else {
    glDepthMask(GL_TRUE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_RECTANGLE, glDepthTexture, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
  }
}

bool zeRenderTextureGL::BeginTarget(zeTexture* texture, const float colour[4], bool clear, const char*) {
  if (framebuffer == kGLNoName) MakeFramebuffer();
  currentTarget = texture;
  AttachAndClear(texture, colour, clear);
  glViewport(0, 0, width, height);
  return true;
}

bool zeRenderTextureGL::BeginTargetIndex(int index, const float colour[4], bool clear, int tag, const char*) {
  if (framebuffer == kGLNoName) MakeFramebuffer();
  zeTexture* texture = GetTexture(index);
  if (!texture) return false;
  texture->targetTag = tag;
  glViewport(0, 0, texture->desc.width, texture->desc.height);
  AttachAndClear(texture, colour, clear);
  if (glDepthTexture != kGLNoName) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_RECTANGLE, glDepthTexture, 0);
  }
  currentTarget = texture;
  return true;
}

void zeRenderTextureGL::EndTarget(bool finish) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, 0, 0);
  if (finish && currentTarget) {
    static_cast<zeTextureGL*>(currentTarget)->SetFence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    glFlush();
  }
}

void zeRenderTextureGL::ClearTarget(const float colour[4]) {
  if (framebuffer == kGLNoName || !currentTarget) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  ClearBound(colour);
}

void zeRenderTextureGL::SetViewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

void zeRenderTextureGL::RebindTarget(bool withDepth) { device->EnableDepthTest(withDepth); }

void zeRenderTextureGL::DrawQuad() {
  if (quad) quad->Draw();
}
