#pragma once
// The subcommand table of zeapi-cli. A command lives in a file of its own and registers itself:
//
//   static int Run(CliArgs& args) { ... }
//   ZE_CLI_COMMAND(probe, "probe", "", "prints the OpenGL driver and its limits", Run);
//
// Run returns the process exit code; it reports bad usage by throwing CliUsageError.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class CliUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the command name. Options ("--name value" or "--name=value", "--flag") are
// taken out by name; what remains are the positional arguments, in order.
class CliArgs {
 public:
  explicit CliArgs(std::vector<std::string> args) : args_(std::move(args)) {}

  // The value of the last occurrence of the option, or nothing.
  std::optional<std::string> Option(std::string_view name);
  // Every value of a repeatable option, in order.
  std::vector<std::string> Options(std::string_view name);
  // The last occurrence's value as a whole number, or nothing; any other value is a usage error that
  // names the option and its value.
  std::optional<int> IntOption(std::string_view name);
  // The same for a number with a fraction or an exponent, and for a hexadecimal one (no "0x").
  std::optional<double> DoubleOption(std::string_view name);
  std::optional<uint32_t> HexOption(std::string_view name);
  bool Flag(std::string_view name);
  // The remaining arguments; an unknown option among them is a usage error.
  std::vector<std::string> Positional(size_t min, size_t max);

  // The folder of the installed GLSL programs ("--glsl-dir", else the build's source folder).
  std::string GlslDir();

 private:
  std::vector<std::string> args_;
};

// `text` read whole as a number of the kind (by from_chars, which no locale changes), or a usage error that
// names `what` (the option it came from), the kind of number it needs and the text.
int WholeNumberOf(const std::string& text, std::string_view what);
double NumberOf(const std::string& text, std::string_view what);

struct CliCommand {
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  int (*run)(CliArgs& args);
};

struct CliRegistrar {
  explicit CliRegistrar(const CliCommand& command);
};

const std::vector<CliCommand>& CliCommands();

// Runs one command line (the command's name, then its arguments) as the tool's main does: a usage
// error or a failure is reported on standard error under the command's name; returns the exit status.
int RunCliCommand(const std::vector<std::string>& words);

// The command table with each command's usage.
void PrintCliHelp(FILE* to);

#define ZE_CLI_COMMAND(id, name, usage, summary, run) \
  static const CliRegistrar zeCliRegistrar_##id { CliCommand{name, usage, summary, run} }
