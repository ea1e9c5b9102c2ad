// zeapi-cli <command> [arguments]: the engine's driver for looking at what it makes by hand.
#include <string>
#include <vector>

#include "CliCommand.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
    PrintCliHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  return RunCliCommand(std::vector<std::string>(argv + 1, argv + argc));
}
