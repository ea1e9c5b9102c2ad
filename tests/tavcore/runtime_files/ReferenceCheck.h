#pragma once
// Compares our results with a reference program that reads the same cases: one case per line of
// hex-encoded arguments in, one line of hex-encoded results out.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace tavtest {

inline std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Collects the cases and our answers, then runs `program <cases file>` and expects equal lines.
class ReferenceCheck {
 public:
  void Add(std::string_view function, std::initializer_list<std::string_view> args,
           std::initializer_list<std::string_view> results) {
    input_ << function;
    for (auto a : args) input_ << '\t' << Hex(a);
    input_ << '\n';
    const char* separator = "";
    for (auto r : results) {
      ours_ << separator << Hex(r);
      separator = "\t";
    }
    ours_ << '\n';
  }

  void Run(const std::string& program) const {
    ScratchDir dir;
    auto cases = dir.Write("cases.txt", input_.str());
    auto reference = RunCommand(program + " " + cases.string());
    ASSERT_EQ(reference.exit_code, 0) << program;
    std::istringstream expected(reference.output), actual(ours_.str()), in(input_.str());
    std::string want, got, what;
    int mismatches = 0;
    while (std::getline(in, what) && mismatches < 20) {
      std::getline(expected, want);
      std::getline(actual, got);
      EXPECT_EQ(got, want) << what;
      mismatches += got != want;
    }
  }

 private:
  std::ostringstream input_, ours_;
};

}  // namespace tavtest
