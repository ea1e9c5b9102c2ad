#pragma once
// The OpenGL input shader: one program slot per field, programs taken from the device's cache.
#include <cstdint>

#include "zeapi/gfx/shader/zeInputShader.h"

class zeGfxDeviceGL;

class zeInputShaderGL : public zeInputShader {
 public:
  explicit zeInputShaderGL(zeGfxDevice* owner);

  int LoadShader(const std::string& name, bool oddField, bool forceAlpha, int pixelLayout, bool endColor,
                 const uploadProps* props) override;
  bool UseProgram(int index, float opacity) override;

  struct Slot {
    uint32_t program = 0;
    int32_t vScaleLocation = -1;
    int32_t hScaleLocation = -1;
    int32_t endColorLocation = -1;
    int32_t endOpacityLocation = -1;
  };
  Slot slots[2];
  zeGfxDeviceGL* glDevice;
};
