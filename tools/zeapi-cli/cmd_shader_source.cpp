// shader-source: a program's text as the compiler gets it (defines inserted, includes expanded).
#include <cstdio>

#include "CliCommand.h"
#include "zeapi/gfx/zeShaderIncludeHelper.h"

namespace {

int RunShaderSource(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const bool vertex = args.Flag("--vert");
  const std::vector<std::string> defineNames = args.Options("--define");
  const std::optional<std::string> subroutine = args.Option("--subroutine");
  const std::vector<std::string> names = args.Positional(1, 1);

  zeDefineList defines;
  for (const auto& name : defineNames) {
    if (!defines.Add(name.c_str())) throw CliUsageError("too many defines or one too long: " + name);
  }
  std::filesystem::path path = std::filesystem::path(glslDir) / names[0];
  path += vertex ? ".vert" : ".frag";
  zeShaderIncludeHelper helper;
  std::optional<std::filesystem::path> sub;
  if (subroutine) sub = *subroutine;
  if (!helper.LoadSource(path, glslDir, sub, defineNames.empty() ? nullptr : &defines, true)) {
    std::fprintf(stderr, "zeapi-cli shader-source: could not load %s\n", path.c_str());
    return 1;
  }
  const std::string source = helper.GetSource();
  std::fwrite(source.data(), 1, source.size(), stdout);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(shader_source, "shader-source",
               "NAME [--vert] [--define NAME ...] [--subroutine FILE] [--glsl-dir DIR]",
               "prints the program's fragment (or vertex) source as the compiler gets it", RunShaderSource);
