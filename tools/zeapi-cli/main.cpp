// zeapi-cli <command> [arguments]: the engine's driver for looking at what it makes by hand.
#include <cstdio>
#include <exception>
#include <string>

#include "CliCommand.h"

namespace {

void PrintHelp(FILE* to) {
  std::fprintf(to, "usage: zeapi-cli <command> [arguments]\n\ncommands:\n");
  for (const auto& command : CliCommands()) {
    std::fprintf(to, "  %.*s %.*s\n      %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                 static_cast<int>(command.usage.size()), command.usage.data(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  for (const auto& command : CliCommands()) {
    if (command.name != name) continue;
    CliArgs args(std::vector<std::string>(argv + 2, argv + argc));
    try {
      return command.run(args);
    } catch (const CliUsageError& e) {
      std::fprintf(stderr, "zeapi-cli %s: %s\nusage: zeapi-cli %s %.*s\n", name.c_str(), e.what(), name.c_str(),
                   static_cast<int>(command.usage.size()), command.usage.data());
      return 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zeapi-cli %s: %s\n", name.c_str(), e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "zeapi-cli: unknown command '%s'\n", name.c_str());
  PrintHelp(stderr);
  return 2;
}
