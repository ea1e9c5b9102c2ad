// Pictures one row high whose canvas is the device's largest texture, one pixel narrower and one
// wider, and the same one column wide (each side of the canvas read from its own bytes), in every
// format a picture cue takes (PNG, APNG, GIF still and animated, animated WebP, JPEG), through
// zeapi-cli's play (the media player), still (the texture loader) and, for the rows, snapshot (the
// thumbnail renderer): up to the limit each opens at the size FFmpeg or libwebp reads; past it each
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

void WritePng(const std::string& path, int width, int height) {
  const std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0x80);
  ASSERT_TRUE(zePNGDecompress::EncodeRGBA(pixels.data(), width, height, [&](const std::string& png) {
    std::ofstream(path, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
  }));
}

// The size another program reads, "W x H": ffprobe's, or for an animated WebP webpmux's canvas.
std::string TheirSize(const std::string& file, bool webp) {
  if (webp) {
    const std::string info = RunCommand("webpmux -info '" + file + "'").output;
    const size_t at = info.find("Canvas size: ");
    return at == std::string::npos ? "" : info.substr(at + 13, info.find('\n', at) - at - 13);
  }
  std::string size =
      RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=s=x:p=0 '" + file + "'").output;
  while (!size.empty() && size.back() == '\n') size.pop_back();
  const size_t x = size.find('x');
  return x == std::string::npos ? "" : size.substr(0, x) + " x " + size.substr(x + 1);
}

struct Format {
  const char* name;
  // What makes the file from `in.png` (the row or column) and `tile-N.webp` (a WebP N pixels long,
  // across or down as `in.png` is) in the folder.
  std::string (*make)(int length, int offset, bool tall);
  bool webp, play, still;
};

std::string FromPng(const char* arguments, const char* file) {
  return std::string("ffmpeg -v error -y -nostdin ") + arguments + " " + file;
}

const Format kFormats[] = {
    {"png", [](int, int, bool) { return std::string("cp in.png out.png"); }, false, true, true},
    {"apng",
     [](int, int, bool) {
       return FromPng("-loop 1 -i in.png -frames:v 2 -r 10 -plays 0 -f apng", "out.png");
     },
     false, true, true},
    {"gif", [](int, int, bool) { return FromPng("-i in.png -pix_fmt rgb8", "out.gif"); }, false, true, false},
    {"animated gif",
     [](int, int, bool) { return FromPng("-loop 1 -i in.png -frames:v 2 -r 10 -pix_fmt rgb8", "out.gif"); },
     false, true, false},
    // webpmux makes the canvas as large as its frames reach: the second starts at an even offset.
    {"animated webp",
     [](int length, int offset, bool tall) {
       const std::string at = tall ? "+0+" + std::to_string(offset) : "+" + std::to_string(offset) + "+0";
       return "webpmux -frame tile-16.webp +100+0+0 -frame tile-" + std::to_string(length - offset) +
              ".webp +100" + at + " -loop 0 -o out.webp >/dev/null";
     },
     true, true, true},
    // The player decodes a JPEG at the size its output needs: only the full-size paths are tried.
    // (Pillow's writer: FFmpeg's encoder evens an odd width, so a column would be two pixels wide.)
    {"jpeg",
     [](int, int, bool) {
       return std::string(
           "/usr/bin/python3 -c \"from PIL import Image; "
           "Image.open('in.png').convert('RGB').save('out.jpg')\"");
     },
     false, false, true},
};

std::string OutputOf(const Format& format) {
  const std::string name = format.name;
  return name == "animated webp"                 ? "out.webp"
         : name.find("gif") != std::string::npos ? "out.gif"
         : name == "jpeg"                        ? "out.jpg"
                                                 : "out.png";
}

TEST_F(CanvasLimit, EveryPathOpensTheLargestTextureAndRefusesOnePixelMore) {
  const int largest = device->GetMaxTextureSize();
  ASSERT_GT(largest, 32);
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const int offset = (largest - 16) / 2 * 2;
  const std::string cli = std::string("cd '") + dir + "' && timeout 120 " + ZEAPI_CLI_PATH;
  for (const bool tall : {false, true}) {
    // The tiles (the first frame's among them, 16 long) run the way the picture does.
    tavtest::RunChecked("cd '" + dir +
                        "' && rm -f tile*.webp && ffmpeg -v error -y -nostdin -f lavfi -i color=c=teal:s=" +
                        (tall ? "2x24" : "24x2") + " -frames:v 1 tile.png");
    for (int tile = largest - 1 - offset; tile <= largest + 1 - offset; ++tile) {
      const std::string crop = tall ? "1 " + std::to_string(tile) : std::to_string(tile) + " 1";
      tavtest::RunChecked("cd '" + dir + "' && cwebp -quiet -lossless -crop 0 0 " + crop +
                          " tile.png -o tile-" + std::to_string(tile) + ".webp");
    }
    for (const int length : {largest - 1, largest, largest + 1}) {
      const int width = tall ? 1 : length, height = tall ? length : 1;
      const std::string size = std::to_string(width) + " x " + std::to_string(height);
      WritePng(dir + "/in.png", width, height);
      for (const Format& format : kFormats) {
        SCOPED_TRACE(testing::Message() << format.name << " " << size);
        tavtest::RunChecked("cd '" + dir + "' && rm -f out.* shot.png && " +
                            format.make(length, offset, tall));
        const std::string file = OutputOf(format);
        ASSERT_EQ(TheirSize(dir + "/" + file, format.webp), size);
        const std::string reason = "its canvas of " + size +
                                   " is larger than the largest texture of the device (" +
                                   std::to_string(largest) + ")";
        std::vector<std::pair<std::string, std::string>> runs;
        if (format.play) runs.emplace_back("play", "play " + file + " --frames 1 --out shot.png");
        if (format.still) runs.emplace_back("still", "still " + file + " --out shot.png");
        if (!tall) runs.emplace_back("snapshot", "snapshot " + file + " --wait-ms 60000 --out shot.png");
        for (const auto& [path, arguments] : runs) {
          SCOPED_TRACE(path);
          RunCommand("rm -f '" + dir + "/shot.png'");
          const auto run = RunCommand(cli + " " + arguments + " 2>&1");
          if (length <= largest) {
            EXPECT_EQ(run.exit_code, 0) << run.output;
            EXPECT_EQ(TheirSize(dir + "/shot.png", false), size) << run.output;
          } else {
            EXPECT_NE(run.exit_code, 0) << run.output;
            EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
          }
        }
      }
    }
  }
}

}  // namespace
