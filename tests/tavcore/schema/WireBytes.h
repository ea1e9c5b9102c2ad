#pragma once
// Helpers of the schema tests that compare wire bytes: hex text both ways, and protoc's own
// reading of the bytes (an outside decoder that knows only the .proto files).
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace tavtest {

// "0A 00" -> the two bytes; blanks between pairs are optional.
inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
    out += buf;
  }
  return out;
}

// protoc reads the bytes as a message of the descriptor's type and prints it in text form.
inline std::string ProtocDecode(const google::protobuf::Descriptor& type, const std::string& bytes,
                                const ScratchDir& scratch, const std::string& input_name = "input.bin") {
  const std::string proto_dir = std::string(TAV_SOURCE_DIR) + "/proto";
  const auto input = scratch.Write(input_name, bytes);
  const auto result = RunCommand("protoc --decode=" + type.full_name() + " -I " + proto_dir + " " + proto_dir + "/" +
                                 type.file()->name() + " < " + input.string() + " 2>&1");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output;
}

}  // namespace tavtest
