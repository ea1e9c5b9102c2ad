// fx-load: reads one effect or transition definition file as the engine does and prints what it
// got (result, definition, default duration and the log lines) as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliJson.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/base/zeMessage.h"

namespace {

void Collect(zeMessageType, const char* text, void* lines) {
  static_cast<std::vector<std::string>*>(lines)->push_back(text);
}

std::string Floats(const std::array<float, 4>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + JsonFloat(values[i]);
  return out + "]";
}

std::string Definition(const zeFXEffectType& d) {
  std::string out = "{\"uuid\":" + JsonString(d.uuid) + ",\"name\":" + JsonString(d.name) +
                    ",\"description\":" + JsonString(d.description) + ",\"shaderFile\":" + JsonString(d.shaderFile) +
                    ",\"type\":" + std::to_string(d.type) + ",\"numPasses\":" + std::to_string(d.numPasses) +
                    ",\"usesDepth\":" + (d.usesDepth ? "true" : "false") + ",\"hasAB\":" + (d.hasAB ? "true" : "false") +
                    ",\"category\":" + JsonString(d.category) + ",\"blendMode\":" + std::to_string(d.blendMode) +
                    ",\"program\":" + std::to_string(d.program) + ",\"variables\":[";
  for (size_t i = 0; i < d.variables.size(); ++i) {
    const zeFXVarType& v = d.variables[i];
    out += std::string(i ? "," : "") + "{\"name\":" + JsonString(v.name) + ",\"label\":" + JsonString(v.label) +
           ",\"description\":" + JsonString(v.description) + ",\"type\":" + std::to_string(v.type) +
           ",\"min\":" + Floats(v.min) + ",\"max\":" + Floats(v.max) + ",\"defValue\":" + Floats(v.defValue) +
           ",\"value\":" + Floats(v.value) + "}";
  }
  return out + "]}";
}

int RunFxLoad(CliArgs& args) {
  const std::vector<std::string> files = args.Positional(1, 1);
  std::vector<std::string> lines;
  zeSetLogCallback(Collect, &lines);
  zeBHFX fx(nullptr);
  const int32_t result = fx.Load(files[0]);
  zeSetLogCallback(nullptr, nullptr);
  std::string out = "{\"result\":" + std::to_string(result);
  if (result == 0) {
    out += ",\"definition\":" + Definition(*fx.definition) + ",\"duration\":" + JsonFloat(fx.TransitionDuration());
  }
  out += ",\"messages\":[";
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "," : "") + JsonString(lines[i]);
  std::printf("%s]}\n", out.c_str());
  return result == 0 ? 0 : 1;
}

}  // namespace

ZE_CLI_COMMAND(fx_load, "fx-load", "FILE",
               "reads an effect or transition definition and prints the result, definition and log lines as JSON",
               RunFxLoad);
