#include "CliCommand.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

namespace {

std::vector<CliCommand>& Table() {
  static std::vector<CliCommand> table;
  return table;
}

// Removes the option at index i (and its value) from args; the value, if the option has one.
std::optional<std::string> TakeAt(std::vector<std::string>& args, size_t i, std::string_view name) {
  std::string arg = args[i];
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    return arg.substr(name.size() + 1);
  }
  if (i + 1 >= args.size()) throw CliUsageError("option " + std::string(name) + " needs a value");
  std::string value = args[i + 1];
  args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
  return value;
}

bool Names(const std::string& arg, std::string_view name) {
  return arg.compare(0, name.size(), name) == 0 && (arg.size() == name.size() || arg[name.size()] == '=');
}

}  // namespace

CliRegistrar::CliRegistrar(const CliCommand& command) {
  auto& table = Table();
  table.insert(std::upper_bound(table.begin(), table.end(), command,
                                [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; }),
               command);
}

const std::vector<CliCommand>& CliCommands() { return Table(); }

std::optional<std::string> CliArgs::Option(std::string_view name) {
  std::optional<std::string> value;
  for (size_t i = 0; i < args_.size();) {
    if (Names(args_[i], name)) {
      value = TakeAt(args_, i, name);
    } else {
      ++i;
    }
  }
  return value;
}

namespace {

template <typename T, typename... How>
T NumberText(const std::string& text, std::string_view what, const char* kind, How... how) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value, how...);
  if (text.empty() || error != std::errc() || at != end)
    throw CliUsageError("option " + std::string(what) + " needs " + kind + ", not '" + text + "'");
  return value;
}

}  // namespace

int WholeNumberOf(const std::string& text, std::string_view what) {
  return NumberText<int>(text, what, "a whole number");
}

double NumberOf(const std::string& text, std::string_view what) { return NumberText<double>(text, what, "a number"); }

std::optional<int> CliArgs::IntOption(std::string_view name) {
  const std::optional<std::string> text = Option(name);
  if (!text) return std::nullopt;
  return WholeNumberOf(*text, name);
}

std::optional<double> CliArgs::DoubleOption(std::string_view name) {
  const std::optional<std::string> text = Option(name);
  if (!text) return std::nullopt;
  return NumberOf(*text, name);
}

std::optional<uint32_t> CliArgs::HexOption(std::string_view name) {
  const std::optional<std::string> text = Option(name);
  if (!text) return std::nullopt;
  return NumberText<uint32_t>(*text, name, "a hexadecimal number", 16);
}

std::vector<std::string> CliArgs::Options(std::string_view name) {
  std::vector<std::string> values;
  for (size_t i = 0; i < args_.size();) {
    if (Names(args_[i], name)) {
      values.push_back(*TakeAt(args_, i, name));
    } else {
      ++i;
    }
  }
  return values;
}

bool CliArgs::Flag(std::string_view name) {
  auto it = std::find(args_.begin(), args_.end(), name);
  if (it == args_.end()) return false;
  args_.erase(it);
  return true;
}

std::vector<std::string> CliArgs::Positional(size_t min, size_t max) {
  for (const auto& arg : args_) {
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) throw CliUsageError("unknown option " + arg);
  }
  if (args_.size() < min || args_.size() > max) throw CliUsageError("wrong number of arguments");
  return args_;
}

std::string CliArgs::GlslDir() { return Option("--glsl-dir").value_or(ZE_CLI_GLSL_DIR); }

void PrintCliHelp(FILE* to) {
  std::fprintf(to, "usage: zeapi-cli <command> [arguments]\n\ncommands:\n");
  for (const auto& command : CliCommands()) {
    std::fprintf(to, "  %.*s %.*s\n      %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                 static_cast<int>(command.usage.size()), command.usage.data(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  }
}

int RunCliCommand(const std::vector<std::string>& words) {
  const std::string name = words.empty() ? std::string() : words[0];
  for (const auto& command : CliCommands()) {
    if (command.name != name) continue;
    CliArgs args(std::vector<std::string>(words.begin() + 1, words.end()));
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
  PrintCliHelp(stderr);
  return 2;
}
