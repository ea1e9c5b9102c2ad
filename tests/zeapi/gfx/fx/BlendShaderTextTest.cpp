// The text of blend-group programs, line for line, and the clean-up of matte modes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/gl/zeBlendShaderGL.h"

namespace {

// Lines as the generator ends them; a leading '>' per level of indent becomes a tab.
std::string Text(std::initializer_list<const char*> lines) {
  std::string out;
  for (std::string line : lines) {
    size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '>') ++tabs;
    out += std::string(tabs, '\t') + line.substr(tabs) + "\r\n";
  }
  return out;
}

class BlendText : public testing::Test {
 protected:
  // Without helper files in the folder, so the text is the generator's own.
  std::string Fragment(std::vector<zeBlendMode> modes, const std::filesystem::path& folder = {}) {
    zeGfxDevice device(nullptr, "Base", folder.empty() ? scratch.path() : folder);
    zeBlendShaderGL shader(&device, nullptr);
    device.AddTrackedObject(&shader, zeBlendShader::kTrackedKind, __FILE__, __LINE__);
    shader.Generate(static_cast<int>(modes.size()) - 1, modes.data(), nullptr);
    vertex = shader.vertexSource;
    return shader.fragmentSource;
  }
  tavtest::ScratchDir scratch;
  std::string vertex;
};

std::string Header(int n) {
  std::string out = Text({"#version 330", "", "uniform vec4 screenColor;", "uniform  sampler2DRect inputTex0;"});
  for (int k = 1; k <= n; ++k) out += "uniform  sampler2DRect inputTex" + std::to_string(k) + ";\r\n";
  out += "\r\nuniform  float opacity0;\r\n";
  for (int k = 1; k <= n + 1; ++k) out += "uniform  float opacity" + std::to_string(k) + ";\r\n";
  out += "\r\nin vec2 fsTexture0;\r\nin vec2 fsTextureNormalized0;\r\n";
  for (int k = 1; k <= n; ++k) {
    out += "in vec2 fsTexture" + std::to_string(k) + ";\r\nin vec2 fsTextureNormalized" + std::to_string(k) + ";\r\n";
  }
  return out + "\r\nout vec4 outColor;\r\n\r\n";
}

TEST_F(BlendText, TheWorkedExamplesByteForByte) {
  EXPECT_EQ(Fragment({0}), Header(0) + Text({"void main()", "{", ">outColor=texture(inputTex0,fsTexture0);",
                                              ">outColor=mix(screenColor,outColor,opacity0*outColor.a);", "}"}));
  EXPECT_EQ(Fragment({3}),
            Header(0) + Text({"void main()", "{", ">vec4 color0=screenColor;", ">vec4 color1=texture(inputTex0,fsTexture0);",
                              ">outColor=color1;", ">outColor.rgb=color0.rgb*color1.rgb;",
                              ">outColor=alphaBlend(color0,outColor,opacity0,color1.a);", "}"}));
  EXPECT_EQ(Fragment({0, 3}),
            Header(1) + Text({"void main()", "{", ">vec4 color0=screenColor;",
                              ">vec4 color1=texture(inputTex0,fsTexture0);", ">vec4 blend0;", ">blend0=color1;",
                              ">blend0=alphaBlend(color0,blend0,opacity0,color1.a);",
                              ">vec4 color2=texture(inputTex1,fsTexture1);", ">vec4 blend1;", ">blend1=color2;",
                              ">blend1.rgb=blend0.rgb*color2.rgb;",
                              ">outColor=alphaBlend(blend0,blend1,opacity1,color2.a);", "}"}));
  EXPECT_EQ(Fragment({0, 28}),
            Header(1) + Text({"vec4 MatteSub0()", "{", ">vec4 color0=texture(inputTex0,fsTexture0);",
                              ">vec4 color1=texture(inputTex1,fsTexture1);", ">vec4 retColor=color0;",
                              ">retColor.a*=color1.a*opacity0;", ">return retColor;", "}", "", "void main()", "{",
                              ">vec4 color0=screenColor;", ">vec4 color1=MatteSub0();", ">outColor=color1;",
                              ">outColor=alphaBlend(color0,outColor,opacity0,color1.a);", "}"}));
}

TEST_F(BlendText, VertexProgramOfThreeInputs) {
  Fragment({0, 0, 0});
  EXPECT_EQ(vertex, Text({"#version 330", "", "uniform  sampler2DRect inputTex0;", "uniform  sampler2DRect inputTex1;",
                          "uniform  sampler2DRect inputTex2;", "", "layout (location=0) in vec3 vsPosition;",
                          "layout (location=1) in vec2 vsTexture0;", "layout (location=2) in vec2 vsTexture1;",
                          "layout (location=3) in vec2 vsTexture2;", "", "out vec2 fsTexture0;",
                          "out vec2 fsTextureNormalized0;", "out vec2 fsTexture1;", "out vec2 fsTextureNormalized1;",
                          "out vec2 fsTexture2;", "out vec2 fsTextureNormalized2;", "", "void main()", "{",
                          ">ivec2 textureSize2d;", ">gl_Position=vec4(vsPosition.x,vsPosition.y,0.0,1.0);",
                          ">fsTextureNormalized0 = vsTexture0;", ">textureSize2d=textureSize(inputTex0);",
                          ">fsTexture0=fsTextureNormalized0*vec2(textureSize2d);",
                          ">fsTextureNormalized1 = vsTexture1;", ">textureSize2d=textureSize(inputTex1);",
                          ">fsTexture1=fsTextureNormalized1*vec2(textureSize2d);",
                          ">fsTextureNormalized2 = vsTexture2;", ">textureSize2d=textureSize(inputTex2);",
                          ">fsTexture2=fsTextureNormalized2*vec2(textureSize2d);", "}"}));
}

TEST_F(BlendText, DissolveLastWritesOutColorAndSharedLines) {
  const std::string dissolve = Fragment({0, 1});
  EXPECT_NE(dissolve.find(Text({">blend1=mix(color2,mix(blend0,color2,mixVal2*color2.a),blend0.a);",
                                ">outColor=blend1;", "}"})),
            std::string::npos)
      << dissolve;
  EXPECT_EQ(dissolve.find("outColor=alphaBlend(blend0,blend1"), std::string::npos);
  // Linear burn and subtract, screen and colour dodge share their lines.
  auto body = [&](zeBlendMode mode) {
    const std::string text = Fragment({0, mode});
    return text.substr(text.find("void main()"));
  };
  EXPECT_EQ(body(5), body(21));
  EXPECT_EQ(body(8), body(9));
}

TEST_F(BlendText, HelperFilesByMode) {
  scratch.Write("Random.frag", "float rand(vec2 s) { return 0.5; }");
  scratch.Write("HLSRGB.frag", "// hsl");
  scratch.Write("AlphaBlend.frag", "// alpha");
  const std::string hsl = Fragment({0, 24, 0});
  EXPECT_NE(hsl.find("\r\n// hsl\r\n// alpha\r\nout vec4 outColor;"), std::string::npos) << hsl;
  EXPECT_EQ(hsl.find("rand"), std::string::npos);
  EXPECT_NE(Fragment({1}).find("float rand(vec2 s) { return 0.5; }\r\n// alpha\r\n"), std::string::npos);
}

// Captures the modes Configure hands to Build.
class ModeProbe : public zeBlendShader {
 public:
  ModeProbe() : zeBlendShader(nullptr, nullptr) {}
  void Build(int n, const zeBlendMode* m, const float*) override { built.assign(m, m + n + 1); }
  std::vector<zeBlendMode> built;
};

TEST(BlendConfigure, MattesAtTheBottomOrOnAMatteDrawNormally) {
  const std::pair<std::vector<zeBlendMode>, std::vector<zeBlendMode>> cases[] = {
      {{28, 0}, {0, 0}},          {{0, 28, 29}, {0, 28, 0}},     {{0, 28, 0, 30}, {0, 28, 0, 30}},
      {{32}, {0}},                {{3, 31, 31, 31}, {3, 31, 0, 31}}, {{0, 40, 28}, {0, 40, 0}},
  };
  for (const auto& [in, want] : cases) {
    ModeProbe probe;
    const std::vector<float> values(in.size());
    probe.Configure(static_cast<int>(in.size()) - 1, in.data(), values.data());
    EXPECT_EQ(probe.built, want);
  }
  ModeProbe tooMany;
  const std::vector<zeBlendMode> modes(34);
  tooMany.Configure(33, modes.data(), nullptr);
  EXPECT_TRUE(tooMany.built.empty());
}

}  // namespace
