#pragma once
// Draws a bitmap font on OpenGL: glyph quads collected into batches of at most 100, one vertex
// array per font made in the context current at the first Draw.
#include <cstdint>

#include "zeapi/gfx/font/zeFont.h"

class zeFontGL : public zeFont {
 public:
  explicit zeFontGL(zeGfxDevice* owner) : zeFont(owner) {}
  ~zeFontGL() override;

  int Draw(float x, float y, float unitsX, float unitsY, const float colour[4], const char* text,
           float scale) override;

  // Batches drawn since the font was made (one draw call each).
  int batchesDrawn = 0;

 private:
  void Flush(int quads);

  float vertices[kQuadsPerBatch * 6 * 9] = {};
  uint32_t vertexArray = 0;
  uint32_t vertexBuffer = 0;
  uint32_t program = 0;
};
