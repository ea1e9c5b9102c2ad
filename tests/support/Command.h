#pragma once
// Runs a shell command and returns what it printed on standard output (tests compare our output
// with real tools: protoc, ffprobe, hb-shape, python3 ...).
//
// Every command runs in the UTF-8 locale, whatever the test's own: GLib's tools (hb-shape, pango-view)
// refuse UTF-8 text among their arguments in the POSIX locale, which is what a shell with no LANG
// has, and the tools' numbers then read the same for everyone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

namespace tavtest {

struct CommandResult {
  std::string output;
  int exit_code = -1;
};

inline constexpr const char* kCommandLocale = "export LC_ALL=C.UTF-8 LANGUAGE=; ";

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((kCommandLocale + command).c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
  int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// What a command that must succeed printed, its error output included; a failure fails the test.
inline std::string RunChecked(const std::string& command) {
  const CommandResult result = RunCommand(command + " 2>&1");
  EXPECT_EQ(result.exit_code, 0) << command << "\n" << result.output;
  return result.output;
}

// PSNR of two picture files by ImageMagick's compare; 1000 for identical pictures.
inline double ComparePsnr(const std::string& a, const std::string& b) {
  const std::string text = RunCommand("compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1").output;
  return text.rfind("inf", 0) == 0 ? 1000.0 : std::atof(text.c_str());
}

}  // namespace tavtest
