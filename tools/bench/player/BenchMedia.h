#pragma once
// The benchmarks' 1080p30 H.264 clip of ffmpeg's testsrc2, written once beside the binary.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline std::string Testsrc1080p30(const std::string& file, int seconds) {
  if (!std::filesystem::exists(file)) {
    const std::string command = "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30 -t " +
                                std::to_string(seconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + file +
                                ".part.mp4' && mv '" + file + ".part.mp4' '" + file + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", file.c_str());
  }
  return file;
}

}  // namespace bench
