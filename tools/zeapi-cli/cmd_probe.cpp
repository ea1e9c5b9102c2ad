// probe: what the OpenGL engine runs on.
#include <epoxy/gl.h>

#include <cstdio>

#include "CliCommand.h"
#include "CliGL.h"

namespace {

const char* GlString(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? text : "unknown";
}

}  // namespace

int ProbeMedia(const std::string& path, const std::string& glslDir);

namespace {

int RunProbe(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  args.Flag("--json");
  const auto files = args.Positional(0, 1);
  if (!files.empty()) return ProbeMedia(files[0], glslDir);
  CliGL gl(glslDir);
  std::printf("vendor: %s\nrenderer: %s\nversion: %s\nglsl: %s\nmax texture size: %d\nmax texture units: %d\n",
              GlString(GL_VENDOR), GlString(GL_RENDERER), GlString(GL_VERSION), GlString(GL_SHADING_LANGUAGE_VERSION),
              gl.device()->GetMaxTextureSize(), gl.device()->GetMaxTextureUnits());
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(probe, "probe", "[<media file> --json] [--glsl-dir DIR]",
               "prints the OpenGL driver the engine runs on and its limits, or (JSON) what opening a media file learned",
               RunProbe);
