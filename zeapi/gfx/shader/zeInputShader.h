#pragma once
// Chooses, from an upload's description, the program that converts its planes to RGBA, with the
// symbols that specialise it (byte order, alpha, range, colour profile, field, mask, fade), and
// binds it before each conversion. zeInputShaderGL is the OpenGL form.
#include <string>

#include "zeapi/gfx/device/uploadProps.h"
#include "zeapi/public/zeCOLOR.h"
#include "zeapi/gfx/zeShaderIncludeHelper.h"

class zeGfxDevice;

class zeInputShader {
 public:
  // The device's kind of input shader (not tracked); the caller owns it.
  static zeInputShader* Alloc(zeGfxDevice* device);

  explicit zeInputShader(zeGfxDevice* owner) : device(owner) {}
  zeInputShader(const zeInputShader&) = delete;
  zeInputShader& operator=(const zeInputShader&) = delete;

  // 0 when every program was built; the sum of the failures (-1 each) otherwise. An unknown kind
  // asserts and loads nothing.
  int Create(const uploadProps* props, bool deinterlace, int endColorMode, const zeCOLOR endColor, bool mask);

  virtual ~zeInputShader() = default;
  virtual int LoadShader(const std::string& name, bool oddField, bool forceAlpha, int pixelLayout, bool endColor,
                         const uploadProps* props);
  virtual bool UseProgram(int index, float opacity);
  virtual void Bind() {}

  // The symbols of one program, in the order the programs expect them.
  void BuildDefines(bool oddField, bool forceAlpha, int pixelLayout, bool endColor, const uploadProps* props);

  zeGfxDevice* device;
  bool useMask = false;
  zeCOLOR endColor;
  float hScale = 1.0f;
  float vScale = 1.0f;
  float endOpacity = 0.0f;
  // Set before Create by a caller whose geometry puts each picture pixel on one target pixel: the
  // full-size planes are then read without filtering, which is cheaper and gives the same values.
  bool pixelExact = false;
  zeDefineList defines;
};
