#include "zeapi/gfx/gl/zeInputShaderGL.h"

#include <epoxy/gl.h>

#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

zeInputShaderGL::zeInputShaderGL(zeGfxDevice* owner)
    : zeInputShader(owner), glDevice(static_cast<zeGfxDeviceGL*>(owner)) {}

int zeInputShaderGL::LoadShader(const std::string& name, bool oddField, bool forceAlpha, int pixelLayout,
                                bool endColorWanted, const uploadProps* props) {
  BuildDefines(oddField, forceAlpha, pixelLayout, endColorWanted, props);
  Slot& slot = slots[oddField ? 1 : 0];
  slot = Slot{};
  if (!glDevice) return -1;
  uint32_t program = 0;
  const int result =
      glDevice->LoadCachedShader(&program, name, std::nullopt, defines.count > 0 ? &defines : nullptr, false);
  if (result != 0) return result;
  glUseProgram(program);
  slot.vScaleLocation = glGetUniformLocation(program, "vScale");
  slot.hScaleLocation = glGetUniformLocation(program, "hScale");
  static const char* const kSamplers[] = {"inputTex0", "inputTex1", "inputTex2", "inputTex3", "inputTexMask"};
  for (int unit = 0; unit < 5; ++unit) {
    const GLint location = glGetUniformLocation(program, kSamplers[unit]);
    if (location >= 0) glUniform1i(location, unit);
  }
  if (endColorWanted) {
    slot.endColorLocation = glGetUniformLocation(program, "endColor");
    slot.endOpacityLocation = glGetUniformLocation(program, "endOpacity");
  }
  slot.program = program;
  return 0;
}

bool zeInputShaderGL::UseProgram(int index, float opacity) {
  endOpacity = opacity;
  const Slot& slot = slots[index == 1 ? 1 : 0];
  glUseProgram(slot.program);
  glUniform1f(slot.vScaleLocation, vScale);
  glUniform1f(slot.hScaleLocation, hScale);
  if (slot.endOpacityLocation >= 0) {
    glUniform1f(slot.endOpacityLocation, opacity);
    glUniform4f(slot.endColorLocation, endColor.r, endColor.g, endColor.b, endColor.a);
  }
  return true;
}
