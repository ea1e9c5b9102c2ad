#pragma once
// The subcommand table of render2d: each command is a file of its own that registers itself.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bh2d {
class IBH2D;
}

namespace render2d_tool {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "--name value" and "-o value" options by name, the rest positional.
struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  static Arguments Parse(const std::vector<std::string>& args);
  std::string Require(const std::string& name) const;
};

// The 2D renderer with the fonts of "--fonts" (Roboto when not given); the text engine's fonts too
// when the command lays out text itself.
std::unique_ptr<bh2d::IBH2D> MakeLibrary(const Arguments& args, bool withTextEngine);

// "WIDTHxHEIGHT", both above 0.
std::pair<int32_t, int32_t> ParseSize(const std::string& text);

using CommandFunction = int (*)(const Arguments&);

struct Command {
  const char* usage;
  CommandFunction run;
};

std::map<std::string, Command>& Commands();

struct Registration {
  Registration(const char* name, const char* usage, CommandFunction run) { Commands()[name] = {usage, run}; }
};

#define RENDER2D_COMMAND(id, name, usage, run) \
  static const render2d_tool::Registration render2dCommand_##id(name, usage, run)

}  // namespace render2d_tool
