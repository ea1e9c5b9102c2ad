// render2d <command> [arguments]: TavCore's 2D renderer to PNG, for looking at pictures by hand.
#include <cstdio>

#include "Command.h"

namespace render2d_tool {

std::map<std::string, Command>& Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

Arguments Arguments::Parse(const std::vector<std::string>& args) {
  Arguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 1 && a[0] == '-') {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      out.options[a] = args[++i];
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

std::string Arguments::Require(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) throw UsageError("missing " + name);
  return it->second;
}

std::pair<int32_t, int32_t> ParseSize(const std::string& text) {
  int w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0)
    throw UsageError("a size is WIDTHxHEIGHT");
  return {w, h};
}

}  // namespace render2d_tool

int main(int argc, char** argv) {
  using namespace render2d_tool;
  const std::string name = argc > 1 ? argv[1] : "";
  auto it = Commands().find(name);
  if (it == Commands().end()) {
    std::fprintf(stderr, "usage: render2d <command> ...\n");
    for (const auto& [n, c] : Commands()) std::fprintf(stderr, "  render2d %s %s\n", n.c_str(), c.usage);
    return 2;
  }
  try {
    return it->second.run(Arguments::Parse(std::vector<std::string>(argv + 2, argv + argc)));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "render2d %s: %s\nusage: render2d %s %s\n", name.c_str(), e.what(), name.c_str(),
                 it->second.usage);
    return 2;
  }
}
