// zeapi-cli convert-planes: frames of ffmpeg's smooth gradients source in every upload layout,
// converted by the engine's input shader, against ffmpeg's own conversion to premultiplied RGBA.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

struct Case {
  const char* pixFmt;
  const char* range;   // ffmpeg's in_range
  const char* matrix;  // ffmpeg's in_color_matrix
  const char* extra;   // more arguments of convert-planes
};

TEST(ConvertPlanes, EveryUploadLayoutMatchesFfmpeg) {
  const Case cases[] = {
      {"yuv420p", "tv", "bt709", ""},     {"yuvj420p", "pc", "bt601", ""},     {"yuv422p", "tv", "bt709", ""},
      {"yuv444p", "tv", "bt709", ""},     {"yuv440p", "tv", "bt709", ""},      {"yuv420p10le", "tv", "bt709", ""},
      {"yuv444p12le", "tv", "bt709", ""}, {"nv12", "tv", "bt709", ""},         {"yuyv422", "tv", "bt709", ""},
      {"uyvy422", "tv", "bt709", ""},     {"gray", "pc", "bt601", ""},         {"rgb24", "tv", "bt709", ""},
      {"bgr24", "tv", "bt709", ""},       {"bgra", "tv", "bt709", ""},         {"argb", "tv", "bt709", ""},
      {"rgba", "tv", "bt709", ""},        {"rgb0", "tv", "bt709", ""},         {"yuva444p", "tv", "bt709", ""},
      {"yuv420p", "tv", "bt709", "--stacked"},
  };
  const int count = static_cast<int>(std::size(cases));
  tavtest::ScratchDir dir;
  const std::string size = "160x90";
  auto file = [&](const char* kind, int i) { return (dir / (kind + std::to_string(i))).string(); };
  // One ffmpeg run writes every raw frame and, from that same frame, ffmpeg's own conversion.
  std::string graph = "[0]split=" + std::to_string(count);
  for (int i = 0; i < count; ++i) graph += "[s" + std::to_string(i) + "]";
  std::string outputs;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    graph += ";[s" + n + "]format=" + cases[i].pixFmt + ",split[raw" + n + "][in" + n + "];[in" + n +
             "]scale=in_color_matrix=" + cases[i].matrix + ":in_range=" + cases[i].range +
             ":flags=accurate_rnd+full_chroma_int,format=rgba,premultiply=inplace=1,format=rgba[ref" + n + "]";
    outputs += " -map [raw" + n + "] -f rawvideo " + file("raw", i) + " -map [ref" + n + "] -f rawvideo " +
               file("ref", i);
  }
  const tavtest::CommandResult ffmpeg = tavtest::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i gradients=s=" + size + ":seed=7:r=1:d=1 -filter_complex '" +
      graph + "'" + outputs + " 2>&1");
  ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.output;

  for (int i = 0; i < count; ++i) {
    const tavtest::CommandResult cli = tavtest::RunCommand(
        std::string(ZEAPI_CLI_PATH) + " convert-planes " + file("raw", i) + " --pix-fmt " + cases[i].pixFmt +
        " --size " + size + " --out " + file("png", i) + " " + cases[i].extra + " 2>&1");
    ASSERT_EQ(cli.exit_code, 0) << cases[i].pixFmt << "\n" << cli.output;
  }
  // PIL reads our PNGs (straight colour, as a PNG holds it) and premultiplies them as the shader's
  // target holds them; the PSNR is ffmpeg's formula over all four channels.
  const std::string script =
      "import sys, math\n"
      "from PIL import Image\n"
      "folder, count = sys.argv[1], int(sys.argv[2])\n"
      "for i in range(count):\n"
      "    ours = Image.open(f'{folder}/png{i}').convert('RGBa').tobytes()\n"
      "    ref = open(f'{folder}/ref{i}', 'rb').read()\n"
      "    mse = sum((a - b) ** 2 for a, b in zip(ours, ref)) / len(ref) if len(ref) == len(ours) else 1e9\n"
      "    print(1000.0 if mse == 0 else 10 * math.log10(255 * 255 / mse))\n";
  const std::string scriptPath = dir.Write("psnr.py", script).string();
  const tavtest::CommandResult psnr =
      tavtest::RunCommand("/usr/bin/python3 " + scriptPath + " " + dir.path().string() + " " + std::to_string(count));
  ASSERT_EQ(psnr.exit_code, 0) << psnr.output;
  std::istringstream lines(psnr.output);
  for (int i = 0; i < count; ++i) {
    double value = 0;
    lines >> value;
    EXPECT_GE(value, 45.0) << cases[i].pixFmt << " " << cases[i].extra;
  }
}

TEST(ConvertPlanes, BadArgumentsAreUsageErrors) {
  tavtest::ScratchDir dir;
  const std::string raw = dir.Write("short.raw", "abc").string();
  const std::string cli = std::string(ZEAPI_CLI_PATH) + " convert-planes " + raw + " --out " +
                          (dir / "x.png").string();
  EXPECT_EQ(tavtest::RunCommand(cli + " --pix-fmt yuv420p --size 8 2>&1").exit_code, 2);
  EXPECT_EQ(tavtest::RunCommand(cli + " --pix-fmt p016 --size 8x8 2>&1").exit_code, 2);
  EXPECT_EQ(tavtest::RunCommand(cli + " --pix-fmt nv12 --size 8x8 --stacked 2>&1").exit_code, 2);
  // A file shorter than one frame is an error of the run, not of the usage.
  EXPECT_EQ(tavtest::RunCommand(cli + " --pix-fmt yuv420p --size 8x8 2>&1").exit_code, 1);
}

}  // namespace
