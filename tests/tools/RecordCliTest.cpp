// zeapi-cli record: a short recording read back by ffprobe (codec, exact frame count, audio
// format), and the flash/beep recording whose flashes (signalstats) and beep onsets
// (silencedetect) agree within one frame.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

std::string Shell(const std::string& command) {
  const tavtest::CommandResult result = tavtest::RunCommand(command + " 2>&1");
  EXPECT_EQ(result.exit_code, 0) << command << "\n" << result.output;
  return result.output;
}

std::string Record(const std::string& args) {
  const tavtest::CommandResult result = tavtest::RunCommand("timeout 60 " + std::string(ZEAPI_CLI_PATH) + " record " + args + " 2>/dev/null");
  EXPECT_EQ(result.exit_code, 0) << args << "\n" << result.output;
  return result.output;
}

std::vector<double> Times(const std::string& text, const std::string& pattern) {
  std::vector<double> times;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    times.push_back(std::stod((*it)[1]));
  return times;
}

TEST(RecordCli, H264ToMp4) {
  tavtest::ScratchDir dir;
  const std::string png = (dir / "in.png").string(), out = (dir / "out.mp4").string();
  Shell("convert -size 320x180 gradient:navy-orange -depth 8 PNG24:" + png);
  const std::string status = Record("--type 12 --size 320x180 --rate 30 --seconds 2 --png " + png + " --dest 5:" + out);
  EXPECT_NE(status.find("\"elapsed\":0.000000"), std::string::npos) << status;
  EXPECT_NE(status.find("\"framesCaptured\":31,\"state\":2"), std::string::npos) << status;
  const std::string video = Shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                  "stream=codec_name,profile,pix_fmt,width,height,color_range,nb_read_frames -of compact=nk=0 " + out);
  EXPECT_NE(video.find("codec_name=h264|profile=Main|width=320|height=180|pix_fmt=yuv420p|color_range=tv"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=60"), std::string::npos) << video;
  const std::string audio = Shell("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels -of compact " + out);
  EXPECT_NE(audio.find("codec_name=aac|sample_rate=48000|channels=2"), std::string::npos) << audio;
  EXPECT_EQ(Shell("ffmpeg -v error -i " + out + " -f null -"), "");
}

TEST(RecordCli, FlashesMeetBeeps) {
  tavtest::ScratchDir dir;
  const std::string out = (dir / "sync.mp4").string();
  constexpr double kRate = 30.0, kSeconds = 10.0;
  Record("--flash-beep --type 12 --size 160x90 --rate 30 --seconds 10 --dest 5:" + out);
  const std::vector<double> flashes = Times(
      Shell("ffmpeg -i " + out + " -an -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG -f null - 2>&1 | "
            "grep -B1 'YAVG=2[0-9][0-9]'"),
      "pts_time:([0-9.]+)");
  const std::vector<double> onsets = Times(
      Shell("ffmpeg -i " + out + " -vn -af silencedetect=n=-30dB:d=0.01 -f null -"), "silence_end: ([0-9.]+)");
  ASSERT_EQ(flashes.size(), 10u);
  EXPECT_GE(onsets.size(), 9u);
  auto near = [&](double t, const std::vector<double>& in) {
    for (double u : in)
      if (std::abs(t - u) <= 1.0 / kRate) return true;
    return false;
  };
  // The first beep opens the file and the last silence ends with it: neither is an onset.
  for (double flash : flashes)
    if (flash > 0.0) EXPECT_TRUE(near(flash, onsets)) << "flash at " << flash;
  for (double onset : onsets)
    if (onset < kSeconds - 0.1) EXPECT_TRUE(near(onset, flashes)) << "beep at " << onset;
}

}  // namespace
