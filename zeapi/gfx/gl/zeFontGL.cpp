#include "zeapi/gfx/gl/zeFontGL.h"

#include <epoxy/gl.h>

#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

zeFontGL::~zeFontGL() {
  if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
  if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
}

void zeFontGL::Flush(int quads) {
  if (quads == 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads) * 6 * 9 * sizeof(float), vertices, GL_STATIC_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, quads * 6);
  ++batchesDrawn;
}

int zeFontGL::Draw(float x, float y, float unitsX, float unitsY, const float colour[4], const char* text,
                   float scale) {
  auto* gl = dynamic_cast<zeGfxDeviceGL*>(device);
  if (!gl || !text) return 0;
  gl->SetBlendMode(1);
  if (!vertexArray) {
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(28));
  }
  glBindVertexArray(vertexArray);
  if (!program) {
    gl->LoadCachedShader(&program, "basicPCTi", std::nullopt, nullptr, false);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "inputTex"), 0);
  }
  glUseProgram(program);
  if (atlas) device->BindTexture(atlas, 0, textureShaderPath3);

  const float hw = 1.0f / unitsX, hh = 1.0f / unitsY;
  const float x0 = x * unitsX - 1.0f;
  // Pixel rows count down from the top of the picture, which is memory row 0 like every frame the
  // compositor draws (clip y -1 on this device), so text reads upright in the frames it lands in.
  const float down = device->GetYAxisSign();
  float penX = x0, penY = (y * unitsY - 1.0f) * down;
  const float line = static_cast<float>(GlyphHeight()) / hh * scale;
  const int nine = GlyphIndex('9');
  int quads = 0;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      penY += line * down;
      penX = x0;
    }
    if (c == ' ') {
      penX += static_cast<float>(spaceWidth) / hw * scale;
      continue;
    }
    const int g = GlyphIndex(c);
    const float x2 = penX + static_cast<float>(GlyphWidth(g)) / hw * scale;
    const float far = penY + line * down;
    const Rect& r = glyphRects[static_cast<size_t>(g)];
    const float corners[6][4] = {{penX, penY, r.left, r.top}, {x2, penY, r.right, r.top},   {x2, far, r.right, r.bottom},
                                 {penX, penY, r.left, r.top}, {x2, far, r.right, r.bottom}, {penX, far, r.left, r.bottom}};
    float* v = vertices + static_cast<size_t>(quads) * 6 * 9;
    for (const auto& corner : corners) {
      const float vertex[9] = {corner[0], corner[1], 0.0f, colour[0], colour[1], colour[2], colour[3], corner[2], corner[3]};
      std::copy(vertex, vertex + 9, v);
      v += 9;
    }
    if (++quads == kQuadsPerBatch) {
      Flush(quads);
      quads = 0;
    }
    const int advance = c >= '0' && c <= '9' ? GlyphWidth(nine) : GlyphWidth(g);
    penX += static_cast<float>(advance) / hw * scale -
            static_cast<float>(leftTrim[static_cast<size_t>(g)] + rightTrim[static_cast<size_t>(g)]) / hw * scale;
  }
  Flush(quads);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUseProgram(0);
  gl->SetBlendMode(0);
  return 0;
}
