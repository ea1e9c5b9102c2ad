#include "zeapi/gfx/gl/zeBlendShaderGL.h"

#include <epoxy/gl.h>

#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

namespace {

const char* const kChannels[] = {"r", "g", "b"};

// "name.channel", as the generator writes a channel of a named colour.
std::string Channel(const std::string& name, const char* channel) { return name + "." + channel; }

}  // namespace

zeBlendShaderGL::~zeBlendShaderGL() {
  if (program) glDeleteProgram(program);
}

void zeBlendShaderGL::UseProgram() { glUseProgram(program); }

void zeBlendShaderGL::SetOpacity(int index, float value) {
  if (index >= 0 && index < kMaxInputIndex + 2) glUniform1f(opacityLocations[index], value);
}

void zeBlendShaderGL::SetScreenColor(const float* colour) { glUniform4fv(screenColorLocation, 1, colour); }

void zeBlendShaderGL::WriteVertexProgram() {
  const int n = inputCount;
  indent = 0;
  WriteLine("#version 330");
  Blank();
  WriteLine("uniform  sampler2DRect inputTex0;");
  for (int k = 1; k <= n; ++k) WriteLine("uniform  sampler2DRect inputTex%d;", k);
  Blank();
  WriteLine("layout (location=0) in vec3 vsPosition;");
  WriteLine("layout (location=1) in vec2 vsTexture0;");
  for (int k = 1; k <= n; ++k) WriteLine("layout (location=%d) in vec2 vsTexture%d;", k + 1, k);
  Blank();
  WriteLine("out vec2 fsTexture0;");
  WriteLine("out vec2 fsTextureNormalized0;");
  for (int k = 1; k <= n; ++k) {
    WriteLine("out vec2 fsTexture%d;", k);
    WriteLine("out vec2 fsTextureNormalized%d;", k);
  }
  Blank();
  WriteLine("void main()");
  WriteLine("{");
  indent = 1;
  WriteLine("ivec2 textureSize2d;");
  WriteLine("gl_Position=vec4(vsPosition.x,vsPosition.y,0.0,1.0);");
  WriteLine("fsTextureNormalized0 = vsTexture0;");
  WriteLine("textureSize2d=textureSize(inputTex0);");
  WriteLine("fsTexture0=fsTextureNormalized0*vec2(textureSize2d);");
  for (int k = 1; k <= n; ++k) {
    WriteLine("fsTextureNormalized%d = vsTexture%d;", k, k);
    WriteLine("textureSize2d=textureSize(inputTex%d);", k);
    WriteLine("fsTexture%d=fsTextureNormalized%d*vec2(textureSize2d);", k, k);
  }
  indent = 0;
  WriteLine("}");
}

void zeBlendShaderGL::WriteFragmentHeader() {
  const int n = inputCount;
  WriteLine("#version 330");
  Blank();
  WriteLine("uniform vec4 screenColor;");
  WriteLine("uniform  sampler2DRect inputTex0;");
  for (int k = 1; k <= n; ++k) WriteLine("uniform  sampler2DRect inputTex%d;", k);
  Blank();
  WriteLine("uniform  float opacity0;");
  for (int k = 1; k <= n + 1; ++k) WriteLine("uniform  float opacity%d;", k);
  Blank();
  WriteLine("in vec2 fsTexture0;");
  WriteLine("in vec2 fsTextureNormalized0;");
  for (int k = 1; k <= n; ++k) {
    WriteLine("in vec2 fsTexture%d;", k);
    WriteLine("in vec2 fsTextureNormalized%d;", k);
  }
  Blank();
  bool dissolve = false, hsl = false;
  for (int k = 0; k <= n; ++k) {
    dissolve |= modes[k] == 1;
    hsl |= modes[k] >= 23 && modes[k] <= 26;
  }
  if (dissolve) WriteHelper("Random");
  if (hsl) WriteHelper("HLSRGB");
  // alphaBlend, which every step but the plain copy calls.
  WriteHelper("AlphaBlend");
  WriteLine("out vec4 outColor;");
  Blank();
  matteFunctionCount = 0;
  for (int k = 0; k <= n; ++k) {
    switch (modes[k]) {
      case 28: WriteAlphaMatte(k, false); break;
      case 29: WriteAlphaMatte(k, true); break;
      case 30: WriteLumaMatte(k, false); break;
      case 31: WriteLumaMatte(k, true); break;
      case 32: WriteLumaBlendMatte(k); break;
      default: break;
    }
  }
  WriteLine("void main()");
  WriteLine("{");
  indent = 1;
}

void zeBlendShaderGL::WriteTextureFetch(int colour, int texture, int coordinate) {
  WriteLine("vec4 color%d=%s;", colour, FetchExpression(texture, coordinate).c_str());
}

void zeBlendShaderGL::WriteInputColor(int step) {
  const int k = step + matteInputsUsed;
  if (k < inputCount && modes[k + 1] >= kFirstMatte) {
    WriteMatteColor(step, matteInputsUsed);
    ++matteInputsUsed;
  } else {
    WriteTextureFetch(step + 1, k, k);
  }
}

void zeBlendShaderGL::WriteFragmentProgram() {
  indent = 0;
  matteInputsUsed = 0;
  WriteFragmentHeader();
  if (inputCount == 0 && modes[0] == 0) {
    WriteLine("outColor=%s;", FetchExpression(0, 0).c_str());
    WriteLine("outColor=mix(screenColor,outColor,opacity0*outColor.a);");
  } else {
    for (int k = 0; k <= inputCount; ++k) {
      if (modes[k] <= 26) WriteBlendStep(k - matteInputsUsed, modes[k]);
    }
  }
  --indent;
  WriteLine("}");
}

void zeBlendShaderGL::WriteBlendStep(int a, zeBlendMode mode) {
  const int n = inputCount;
  std::string target, lower, current;
  if (a >= 1) {
    WriteInputColor(a);
    lower = "blend" + std::to_string(a - 1);
    current = "color" + std::to_string(a + 1);
    target = "blend" + std::to_string(a);
    WriteLine("vec4 blend%d;", a);
  } else {
    WriteLine("vec4 color0=screenColor;");
    if (n >= 1 && modes[matteInputsUsed + 1] >= kFirstMatte) {
      WriteMatteColor(0, matteInputsUsed);
      ++matteInputsUsed;
    } else {
      WriteTextureFetch(1, 0, 0);
    }
    lower = "color0";
    current = "color1";
    if (n == matteInputsUsed) {
      target = "outColor";
    } else {
      WriteLine("vec4 blend0;");
      target = "blend0";
    }
  }
  WriteLine("%s=color%d;", target.c_str(), a + 1);
  WriteModeLines(mode, target, lower, current, a);
  const int m = matteInputsUsed;
  if (mode == 1) {
    if (a >= 1 && m + a == n) WriteLine("outColor=blend%d;", a);
    return;
  }
  if (m + a == n && a == 0) {
    WriteLine("outColor=alphaBlend(color%d,outColor,opacity%d,color%d.a);", 0, 0, 1);
  } else if (m + a == n) {
    WriteLine("outColor=alphaBlend(blend%d,blend%d,opacity%d,color%d.a);", a - 1, a, n, a + 1);
  } else if (a == 0) {
    WriteLine("blend%d=alphaBlend(color%d,blend%d,opacity%d,color%d.a);", 0, 0, 0, 0, 1);
  } else {
    WriteLine("blend%d=alphaBlend(blend%d,blend%d,opacity%d,color%d.a);", a, a - 1, a, m + a, a + 1);
  }
}

void zeBlendShaderGL::WriteVividLight(const char* ch, const std::string& x, const std::string& p,
                                      const std::string& c) {
  const std::string cc = Channel(c, ch), pc = Channel(p, ch), xc = Channel(x, ch);
  WriteLine("if(%s<0.5)", cc.c_str());
  WriteLine("{");
  ++indent;
  const std::string d = "(2.0*" + cc + ")";
  WriteLine("if((1.0-%s)>=0.00390625)", pc.c_str());
  ++indent;
  WriteLine("%s=((%s == 0.0) ? %s : max((1.0 - ((1.0 - %s) / %s)), 0.0));", xc.c_str(), d.c_str(), d.c_str(),
            pc.c_str(), d.c_str());
  --indent;
  WriteLine("else");
  ++indent;
  WriteLine("%s=1.0;", xc.c_str());
  indent -= 2;
  WriteLine("}");
  WriteLine("else");
  WriteLine("{");
  ++indent;
  const std::string e = "(2.0*(" + cc + "-0.5))";
  WriteLine("%s=min(%s + %s, 1.0);", xc.c_str(), pc.c_str(), e.c_str());
  --indent;
  WriteLine("}");
}

void zeBlendShaderGL::WriteLinearLight(const char* ch, const std::string& t, const std::string& p,
                                       const std::string& c) {
  const std::string cc = Channel(c, ch), pc = Channel(p, ch), tc = Channel(t, ch);
  WriteLine("if(%s<0.5)", cc.c_str());
  WriteLine("{");
  const std::string d = "(2.0*" + cc + ")";
  WriteLine("%s=max(%s + %s - 1.0, 0.0);", tc.c_str(), pc.c_str(), d.c_str());
  WriteLine("}");
  WriteLine("else");
  WriteLine("{");
  const std::string e = "(2.0*(" + cc + "-0.5))";
  WriteLine("%s=min(%s + %s, 1.0);", tc.c_str(), pc.c_str(), e.c_str());
  WriteLine("}");
}

void zeBlendShaderGL::WriteModeLines(zeBlendMode mode, const std::string& target, const std::string& lower,
                                     const std::string& current, int step) {
  const char* t = target.c_str();
  const char* p = lower.c_str();
  const char* c = current.c_str();
  // The darker and lighter colour modes: the whole colour of the lower or higher luminance.
  auto byLuminance = [&](const char* test) {
    WriteLine("{");
    ++indent;
    WriteLine("const vec3 LumCoeff = vec3(0.2125, 0.7154, 0.0721);");
    WriteLine("%s=%s;", t, p);
    WriteLine("float c1=dot(%s.rgb,LumCoeff);", p);
    WriteLine("float c2=dot(%s.rgb,LumCoeff);", c);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    WriteLine(test, t, c);
#pragma GCC diagnostic pop
    --indent;
    WriteLine("}");
  };
  // Hue, saturation, colour and luminosity: one component from each side through HSL.
  auto hsl = [&](const char* base, const char* line, const char* other) {
    WriteLine("{");
    ++indent;
    WriteLine("vec3 baseHSL=RGBToHSL(%s.rgb);", base);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    WriteLine(line, t, other);
#pragma GCC diagnostic pop
    --indent;
    WriteLine("}");
  };
  switch (mode) {
    case 1:
      WriteDissolve(target, lower, current, step);
      break;
    case 2:
      WriteLine("%s.rgb=min(%s.rgb,%s.rgb);", t, p, c);
      break;
    case 3:
      WriteLine("%s.rgb=%s.rgb*%s.rgb;", t, p, c);
      break;
    case 4:
      for (const char* ch : kChannels) {
        const std::string tc = Channel(target, ch), pc = Channel(lower, ch), cc = Channel(current, ch);
        WriteLine("if((1.0-%s)>=0.00390625)", pc.c_str());
        ++indent;
        WriteLine("%s=((%s == 0.0) ? %s : max((1.0 - ((1.0 - %s) / %s)), 0.0));", tc.c_str(), cc.c_str(), cc.c_str(),
                  pc.c_str(), cc.c_str());
        --indent;
        WriteLine("else");
        ++indent;
        WriteLine("%s=1.0;", tc.c_str());
        --indent;
      }
      break;
    case 5:
    case 21:
      WriteLine("%s.rgb=clamp(%s.rgb - %s.rgb,vec3(0.0),vec3(1.0));", t, p, c);
      break;
    case 6:
      byLuminance("if(c2<c1) %s=%s;");
      break;
    case 7:
      WriteLine("%s.rgb=max(%s.rgb,%s.rgb);", t, p, c);
      break;
    case 8:
    case 9:
      WriteLine("%s.rgb=(vec3(1.0) - ((vec3(1.0) - %s.rgb) * (vec3(1.0) - %s.rgb)));", t, p, c);
      break;
    case 10:
      WriteLine("%s.rgb=min(%s.rgb + %s.rgb, vec3(1.0));", t, p, c);
      break;
    case 11:
      byLuminance("if(c2>c1) %s=%s;");
      break;
    case 12:
    case 14:
      for (const char* ch : kChannels) {
        const std::string tc = Channel(target, ch);
        const std::string bc = Channel(mode == 12 ? lower : current, ch);
        const std::string oc = Channel(mode == 12 ? current : lower, ch);
        WriteLine("%s=(%s < 0.5 ? (2.0 * %s * %s) : (1.0 - 2.0 * (1.0 - %s) * (1.0 - %s)));", tc.c_str(), bc.c_str(),
                  bc.c_str(), oc.c_str(), bc.c_str(), oc.c_str());
      }
      break;
    case 13:
      for (const char* ch : kChannels) {
        const std::string tc = Channel(target, ch), pc = Channel(lower, ch), cc = Channel(current, ch);
        const char *T = tc.c_str(), *P = pc.c_str(), *C = cc.c_str();
        WriteLine("%s=((%s < 0.5) ? (2.0 * %s * %s + %s * %s * (1.0 - 2.0 * %s)) : (sqrt(%s) * (2.0 * %s - 1.0) + 2.0 "
                  "* %s * (1.0 - %s)));",
                  T, C, P, C, P, P, C, P, C, P, C);
      }
      break;
    case 15:
      for (const char* ch : kChannels) WriteVividLight(ch, target, lower, current);
      break;
    case 16:
      for (const char* ch : kChannels) WriteLinearLight(ch, target, lower, current);
      break;
    case 17:
      for (const char* ch : kChannels) {
        const std::string tc = Channel(target, ch), pc = Channel(lower, ch), cc = Channel(current, ch);
        WriteLine("if(%s<0.5)", cc.c_str());
        WriteLine("\t%s=min(%s,(2.0*%s));", tc.c_str(), pc.c_str(), cc.c_str());
        WriteLine("else");
        WriteLine("\t%s=max(%s,(2.0*(%s-0.5)));", tc.c_str(), pc.c_str(), cc.c_str());
      }
      break;
    case 18:
      WriteLine("{");
      ++indent;
      WriteLine("vec4 c1;");
      for (const char* ch : kChannels) {
        const std::string tc = Channel(target, ch);
        WriteVividLight(ch, "c1", lower, current);
        WriteLine("if(c1.%s<0.5)", ch);
        WriteLine("\t%s=0.0;", tc.c_str());
        WriteLine("else");
        WriteLine("\t%s=1.0;", tc.c_str());
      }
      --indent;
      WriteLine("}");
      break;
    case 19:
      WriteLine("%s.rgb=abs(%s.rgb-%s.rgb);", t, p, c);
      break;
    case 20:
      WriteLine("%s.rgb=(%s.rgb + %s.rgb - vec3(2.0) * %s.rgb * %s.rgb);", t, p, c, p, c);
      break;
    case 22:
      WriteLine("%s.rgb=%s.rgb/%s.rgb;", t, p, c);
      break;
    case 23:
      hsl(p, "%s.rgb=HSLToRGB(vec3(RGBToHSL(%s.rgb).r,baseHSL.g,baseHSL.b));", c);
      break;
    case 24:
      hsl(p, "%s.rgb=HSLToRGB(vec3(baseHSL.r,RGBToHSL(%s.rgb).g,baseHSL.b));", c);
      break;
    case 25:
      hsl(c, "%s.rgb=HSLToRGB(vec3(baseHSL.r,baseHSL.g,RGBToHSL(%s.rgb).b));", p);
      break;
    case 26:
      hsl(p, "%s.rgb=HSLToRGB(vec3(baseHSL.r,baseHSL.g,RGBToHSL(%s.rgb).b));", c);
      break;
    default:
      break;
  }
}

bool zeBlendShaderGL::Generate(int n, const zeBlendMode* inputModes, const float* inputValues) {
  if (n < 0 || n > kMaxInputIndex) return false;
  inputCount = n;
  for (int k = 0; k <= n; ++k) {
    modes[k] = inputModes[k];
    values[k] = inputValues ? inputValues[k] : 0.0f;
  }
  ResetSource();
  WriteVertexProgram();
  vertexSource = Source();
  ResetSource();
  WriteFragmentProgram();
  fragmentSource = Source();
  return true;
}

void zeBlendShaderGL::Build(int n, const zeBlendMode* inputModes, const float* inputValues) {
  if (!Generate(n, inputModes, inputValues)) return;
  auto* gl = dynamic_cast<zeGfxDeviceGL*>(glDevice);
  if (!gl) return;
  uint32_t linked = 0;
  if (gl->CompileProgram(&linked, vertexSource, fragmentSource) != 0) return;
  program = linked;
  glUseProgram(program);
  char name[20];
  for (int i = 0; i <= n; ++i) {
    std::snprintf(name, sizeof name, "inputTex%d", i);
    glUniform1i(glGetUniformLocation(program, name), i);
  }
  for (int i = 0; i <= n + 1; ++i) {
    std::snprintf(name, sizeof name, "opacity%d", i);
    opacityLocations[i] = glGetUniformLocation(program, name);
    glUniform1f(opacityLocations[i], 1.0f);
  }
  screenColorLocation = glGetUniformLocation(program, "screenColor");
}
