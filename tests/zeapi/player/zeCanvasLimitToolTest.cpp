// Pictures one row high whose canvas is the device's largest texture, one pixel narrower and one
// wider, in every format a picture cue takes (PNG, APNG, GIF still and animated, animated WebP,
// JPEG), through zeapi-cli's play (the media player), still (the texture loader) and snapshot (the
// thumbnail renderer): up to the limit each opens at the width FFmpeg or libwebp reads; past it each
// is refused before a decoder runs, and the tool says why.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "zeapi/gfx/image/zePNGDecompress.h"

namespace {

using tavtest::RunCommand;

class CanvasLimit : public GLTest {};

void WritePng(const std::string& path, int width) {
  const std::vector<uint8_t> row(static_cast<size_t>(width) * 4, 0x80);
  ASSERT_TRUE(zePNGDecompress::EncodeRGBA(row.data(), width, 1, [&](const std::string& png) {
    std::ofstream(path, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
  }));
}

// The width another program reads: ffprobe's, or for an animated WebP webpmux's canvas.
int TheirWidth(const std::string& file, bool webp) {
  if (webp) {
    const std::string info = RunCommand("webpmux -info '" + file + "'").output;
    const size_t at = info.find("Canvas size: ");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 13));
  }
  const std::string width =
      RunCommand("ffprobe -v error -show_entries stream=width -of default=nw=1:nk=1 '" + file + "'").output;
  return width.empty() ? -1 : std::stoi(width);
}

struct Format {
  const char* name;
  // What makes the file from `in.png` (the row) and `tile-N.webp` (a WebP N pixels wide) in the folder.
  std::string (*make)(int width, int offset);
  bool webp, play, still;
};

std::string FromPng(const char* arguments, const char* file) {
  return std::string("ffmpeg -v error -y -nostdin ") + arguments + " " + file;
}

const Format kFormats[] = {
    {"png", [](int, int) { return std::string("cp in.png out.png"); }, false, true, true},
    {"apng", [](int, int) { return FromPng("-loop 1 -i in.png -frames:v 2 -r 10 -plays 0 -f apng", "out.png"); },
     false, true, true},
    {"gif", [](int, int) { return FromPng("-i in.png -pix_fmt rgb8", "out.gif"); }, false, true, false},
    {"animated gif", [](int, int) { return FromPng("-loop 1 -i in.png -frames:v 2 -r 10 -pix_fmt rgb8", "out.gif"); },
     false, true, false},
    // webpmux makes the canvas as wide as its frames reach: the second starts at an even offset.
    {"animated webp",
     [](int width, int offset) {
       return "webpmux -frame tile-16.webp +100+0+0 -frame tile-" + std::to_string(width - offset) + ".webp +100+" +
              std::to_string(offset) + "+0 -loop 0 -o out.webp >/dev/null";
     },
     true, true, true},
    // The player decodes a JPEG at the size its output needs: only the full-size paths are tried.
    {"jpeg", [](int, int) { return FromPng("-i in.png", "out.jpg"); }, false, false, true},
};

std::string OutputOf(const Format& format) {
  const std::string name = format.name;
  return name == "animated webp" ? "out.webp" : name.find("gif") != std::string::npos ? "out.gif"
                                              : name == "jpeg"                         ? "out.jpg"
                                                                                       : "out.png";
}

TEST_F(CanvasLimit, EveryPathOpensTheLargestTextureAndRefusesOnePixelMore) {
  const int largest = device->GetMaxTextureSize();
  ASSERT_GT(largest, 32);
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const int offset = (largest - 16) / 2 * 2;
  tavtest::RunChecked("cd '" + dir + "' && ffmpeg -v error -y -nostdin -f lavfi -i color=c=teal:s=24x2 -frames:v 1 tile.png");
  for (int tile = largest - 1 - offset; tile <= largest + 1 - offset; ++tile)
    tavtest::RunChecked("cd '" + dir + "' && cwebp -quiet -lossless -crop 0 0 " + std::to_string(tile) +
                        " 1 tile.png -o tile-" + std::to_string(tile) + ".webp");
  const std::string cli = std::string("cd '") + dir + "' && timeout 120 " + ZEAPI_CLI_PATH;
  for (const int width : {largest - 1, largest, largest + 1}) {
    WritePng(dir + "/in.png", width);
    for (const Format& format : kFormats) {
      SCOPED_TRACE(testing::Message() << format.name << " " << width << " x 1");
      tavtest::RunChecked("cd '" + dir + "' && rm -f out.* shot.png && " + format.make(width, offset));
      const std::string file = OutputOf(format);
      ASSERT_EQ(TheirWidth(dir + "/" + file, format.webp), width);
      const std::string reason = "its canvas of " + std::to_string(width) +
                                 " x 1 is larger than the largest texture of the device (" + std::to_string(largest) +
                                 ")";
      std::vector<std::pair<std::string, std::string>> runs;
      if (format.play) runs.emplace_back("play", "play " + file + " --frames 1 --out shot.png");
      if (format.still) runs.emplace_back("still", "still " + file + " --out shot.png");
      runs.emplace_back("snapshot", "snapshot " + file + " --wait-ms 60000 --out shot.png");
      for (const auto& [path, arguments] : runs) {
        SCOPED_TRACE(path);
        RunCommand("rm -f '" + dir + "/shot.png'");
        const auto run = RunCommand(cli + " " + arguments + " 2>&1");
        if (width <= largest) {
          EXPECT_EQ(run.exit_code, 0) << run.output;
          EXPECT_EQ(TheirWidth(dir + "/shot.png", false), width) << run.output;
        } else {
          EXPECT_NE(run.exit_code, 0) << run.output;
          EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
        }
      }
    }
  }
}

}  // namespace
