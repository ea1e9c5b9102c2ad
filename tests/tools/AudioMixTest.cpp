// zeapi-cli audio-mix: the default wave device's sound, read back with sox, and the device bytes of
// a set of fixtures recomputed from the mixing rules by a script of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

double StatOf(const std::string& output, const std::string& name) {
  std::smatch match;
  const std::regex line(name + R"(\s*:\s*([-0-9.]+))");
  if (!std::regex_search(output, match, line)) return -1.0;
  return std::stod(match[1]);
}

TEST(AudioMix, ATonedOutputOfTheDefaultDeviceSoundsLikeSoxsOwnTone) {
  tavtest::ScratchDir scratch;
  const auto fixture = scratch / "tone.json";
  std::ofstream(fixture) << R"({"seconds": 3, "device": "default",
    "clients": [{"channels": 2, "signal": "sine", "frequency": 1000, "amplitude": 0.5}],
    "commands": [{"pass": 0, "op": "EnableTones", "slot": 0, "physical": 1, "channels": [0], "enable": 1},
                 {"pass": 0, "op": "EnableMute", "slot": 0, "physical": 1, "channels": [1], "enable": 1}]})";
  const std::string sink = "TAV_AUDIO_SINK=wav:" + scratch.path().string();
  const auto run = tavtest::RunCommand(sink + " " + ZEAPI_CLI_PATH + " audio-mix " + fixture.string() + " 2>/dev/null");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const auto wav = scratch / "waveout-1.wav";
  ASSERT_NE(run.output.find(wav.string()), std::string::npos) << run.output;
  EXPECT_EQ(tavtest::RunCommand("soxi -s " + wav.string()).output, "144000\n");
  EXPECT_EQ(tavtest::RunCommand("soxi -r " + wav.string()).output, "48000\n");

  const auto left = tavtest::RunCommand("sox " + wav.string() + " -n trim 0.5 remix 1 stat 2>&1").output;
  const auto reference = tavtest::RunCommand("sox -n -r 48000 -b 16 -c 1 " + (scratch / "ref.wav").string() +
                                             " synth 3 sine 432 vol 0.6 && sox " + (scratch / "ref.wav").string() +
                                             " -n stat 2>&1").output;
  EXPECT_EQ(StatOf(left, "Rough\\s+frequency"), StatOf(reference, "Rough\\s+frequency")) << left << reference;
  EXPECT_EQ(StatOf(left, "Rough\\s+frequency"), 431.0);
  EXPECT_NEAR(StatOf(left, "Maximum amplitude"), 0.59998, 0.00001) << left;
  EXPECT_NEAR(StatOf(left, "RMS\\s+amplitude"), 0.4242, 0.0005) << left;
  const auto right = tavtest::RunCommand("sox " + wav.string() + " -n remix 2 stat 2>&1").output;
  EXPECT_EQ(StatOf(right, "Maximum amplitude"), 0.0) << right;
}

TEST(AudioMix, DeviceBytesMatchWhatTheRulesGive) {
  const auto run = tavtest::RunCommand(std::string("/usr/bin/python3 ") + TAV_SOURCE_DIR +
                                       "/tests/tools/audio_mix_check.py " + ZEAPI_CLI_PATH + " 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

TEST(AudioMix, BadFixturesAreRefused) {
  tavtest::ScratchDir scratch;
  const auto fixture = scratch / "bad.json";
  std::ofstream(fixture) << R"({"passes": 1, "device": "none", "devices": [{"format": "int24", "out": "x.raw"}]})";
  EXPECT_EQ(tavtest::RunCommand(std::string(ZEAPI_CLI_PATH) + " audio-mix " + fixture.string() + " 2>&1").exit_code, 1);
  std::ofstream(scratch / "broken.json") << "{";
  EXPECT_EQ(tavtest::RunCommand(std::string(ZEAPI_CLI_PATH) + " audio-mix " + (scratch / "broken.json").string() +
                                " 2>&1").exit_code,
            2);
}

}  // namespace
