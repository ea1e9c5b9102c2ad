// blend-shader: the program a blend group of inputs 0..N is drawn with (modes bottom to top).
#include <cstdio>
#include <memory>

#include "CliCommand.h"
#include "CliGL.h"
#include "zeapi/gfx/gl/zeBlendShaderGL.h"

namespace {

int RunBlendShader(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const bool vertex = args.Flag("--vert");
  const bool link = args.Flag("--link");
  const std::vector<std::string> modeTexts = args.Positional(1, zeBlendShader::kMaxInputIndex + 1);
  zeBlendMode modes[zeBlendShader::kMaxInputIndex + 1] = {};
  float values[zeBlendShader::kMaxInputIndex + 1] = {};
  for (size_t i = 0; i < modeTexts.size(); ++i) {
    try {
      modes[i] = std::stoi(modeTexts[i]);
    } catch (const std::exception&) {
      throw CliUsageError("not a blend mode: " + modeTexts[i]);
    }
  }
  const int n = static_cast<int>(modeTexts.size()) - 1;
  const zeCOLOR black;
  if (link) {
    CliGL gl(glslDir);
    std::unique_ptr<zeBlendShader> shader(zeBlendShader::Alloc(gl.device(), &black, "zeapi-cli", __LINE__));
    shader->Configure(n, modes, values);
    const bool linked = static_cast<zeBlendShaderGL*>(shader.get())->program != 0;
    std::printf("%s\n", linked ? "linked" : "not linked");
    return linked ? 0 : 1;
  }
  zeGfxDevice device(nullptr, "Base", glslDir);
  zeBlendShaderGL shader(&device, &black);
  device.AddTrackedObject(&shader, zeBlendShader::kTrackedKind, "zeapi-cli", __LINE__);
  shader.Generate(n, modes, values);
  const std::string& text = vertex ? shader.vertexSource : shader.fragmentSource;
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(blend_shader, "blend-shader", "MODE0 [MODE1 ...] [--vert] [--link] [--glsl-dir DIR]",
               "prints the fragment (or vertex) program of a blend group, bottom input first; --link compiles "
               "and links it (modes as given, without the matte clean-up with --link off)",
               RunBlendShader);
