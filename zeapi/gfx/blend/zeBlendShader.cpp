#include "zeapi/gfx/blend/zeBlendShader.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"

namespace {

constexpr int kLineCharacters = 4024;

}  // namespace

zeBlendShader* zeBlendShader::Alloc(zeGfxDevice* device, const zeCOLOR* screenColor, const char* file, int line) {
  if (!device || !device->factory) return nullptr;
  auto* shader = static_cast<zeBlendShader*>(device->factory->CreateBlendShader(device, screenColor));
  if (shader) device->AddTrackedObject(shader, kTrackedKind, file ? file : "", line);
  return shader;
}

zeBlendShader::zeBlendShader(zeGfxDevice* owner, const zeCOLOR* colour) : device(owner) {
  source.resize(static_cast<size_t>(sourceCapacity));
  if (colour) {
    screenColor[0] = colour->r;
    screenColor[1] = colour->g;
    screenColor[2] = colour->b;
    screenColor[3] = colour->a;
  }
}

zeBlendShader::~zeBlendShader() {
  if (device) device->RemoveTrackedObject(this);
}

void zeBlendShader::Configure(int n, const zeBlendMode* inputModes, const float* inputValues, bool exact) {
  if (n < 0 || n > kMaxInputIndex) return;
  exactTexels = exact;
  zeBlendMode cleaned[kMaxInputIndex + 1];
  cleaned[0] = inputModes[0] < kFirstMatte ? inputModes[0] : 0;
  for (int k = 1; k <= n; ++k) {
    cleaned[k] = inputModes[k] >= kFirstMatte && cleaned[k - 1] >= kFirstMatte ? 0 : inputModes[k];
  }
  Build(n, cleaned, inputValues);
}

void zeBlendShader::WriteLine(const char* format, ...) {
  char line[kLineCharacters + kMaxInputIndex + 64];
  int length = 0;
  for (int i = 0; i < indent && length < kMaxInputIndex + 32; ++i) line[length++] = '\t';
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(line + length, kLineCharacters, format, args);
  va_end(args);
  if (written > 0) length += std::min(written, kLineCharacters - 1);
  line[length++] = '\r';
  line[length++] = '\n';
  while (sourceLength + length >= sourceCapacity) sourceCapacity += 4096;
  if (source.size() < static_cast<size_t>(sourceCapacity)) source.resize(static_cast<size_t>(sourceCapacity));
  std::copy(line, line + length, source.begin() + sourceLength);
  sourceLength += length;
}

void zeBlendShader::WriteHelper(const char* name) {
  std::ifstream file(device->installPath / (std::string(name) + ".frag"), std::ios::binary);
  if (!file.is_open()) return;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const int saved = indent;
  indent = 0;
  WriteLine("%.*s", kLineCharacters - 1, text.c_str());
  indent = saved;
}

void zeBlendShader::ResetSource() { sourceLength = 0; }

void zeBlendShader::WriteMatteFunction(int input, const char* const* body, int lines) {
  WriteLine("vec4 MatteSub%d()", matteFunctionCount);
  WriteLine("{");
  ++indent;
  WriteLine("vec4 color0=%s;", FetchExpression(input - 1, input - 1).c_str());
  WriteLine("vec4 color1=%s;", FetchExpression(input, input).c_str());
  WriteLine("vec4 retColor=color0;");
  for (int i = 0; i < lines; ++i) {
    // A body line uses at most one number, the fill's opacity index; lines without it ignore it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    WriteLine(body[i], input - 1);
#pragma GCC diagnostic pop
  }
  WriteLine("return retColor;");
  --indent;
  WriteLine("}");
  Blank();
  ++matteFunctionCount;
}

std::string zeBlendShader::FetchExpression(int texture, int coordinate) const {
  const std::string t = "inputTex" + std::to_string(texture), c = "fsTexture" + std::to_string(coordinate);
  if (!exactTexels) return "texture(" + t + "," + c + ")";
  return "texelFetch(" + t + ",clamp(ivec2(" + c + "),ivec2(0)," + "textureSize(" + t + ")-1))";
}

void zeBlendShader::WriteAlphaMatte(int input, bool inverted) {
  const char* const plain[] = {"retColor.a*=color1.a*opacity%d;"};
  const char* const invert[] = {"retColor.a*=(1.0-color1.a)*opacity%d;"};
  WriteMatteFunction(input, inverted ? invert : plain, 1);
}

void zeBlendShader::WriteLumaMatte(int input, bool inverted) {
  const char* const plain[] = {"retColor.a*=dot(color1.rgb, vec3(0.299, 0.587, 0.114));",
                               "retColor.a *= color1.a*opacity%d;"};
  const char* const invert[] = {"retColor.a*=1.0-dot(color1.rgb, vec3(0.299, 0.587, 0.114));",
                                "retColor.a *= color1.a*opacity%d;"};
  WriteMatteFunction(input, inverted ? invert : plain, 2);
}

void zeBlendShader::WriteLumaBlendMatte(int input) {
  const char* const body[] = {"float luma=dot(color1.rgb, vec3(0.299, 0.587, 0.114));",
                              "retColor=mix(color1,color0*luma,luma);", "retColor.a*=color0.a*opacity%d;"};
  WriteMatteFunction(input, body, 3);
}

void zeBlendShader::WriteMatteColor(int step, int function) {
  WriteLine("vec4 color%d=MatteSub%d();", step + 1, function);
}

void zeBlendShader::WriteDissolve(const std::string& target, const std::string& lower, const std::string& current,
                                  int step) {
  WriteLine("float randVal%d=clamp(rand(fsTextureNormalized%d)*2.0+((opacity%d-.5)*2.0),0.0,1.0);", step + 1, step,
            step);
  WriteLine("int intVal%d=int(randVal%d);", step + 1, step + 1);
  WriteLine("float mixVal%d=float(intVal%d);", step + 1, step + 1);
  WriteLine("%s=mix(%s,mix(%s,%s,mixVal%d*%s.a),%s.a);", target.c_str(), current.c_str(), lower.c_str(),
            current.c_str(), step + 1, current.c_str(), lower.c_str());
}
