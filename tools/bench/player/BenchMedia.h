#pragma once
// The benchmarks' 1080p30 H.264 clip of ffmpeg's testsrc2, written once beside the binary, and a
// playing player's frames taken as fast as they come.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace bench {

// Seconds on the steady clock, for timing one step of an iteration by hand.
inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::string Testsrc1080p30(const std::string& file, int seconds) {
  if (!std::filesystem::exists(file)) {
    const std::string command = "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30 -t " +
                                std::to_string(seconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + file +
                                ".part.mp4' && mv '" + file + ".part.mp4' '" + file + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", file.c_str());
  }
  return file;
}

// A player of the file that keeps its frames on the CPU; null when the open fails.
inline std::unique_ptr<zeMediaPlayer> OpenPlayer(zeGfxDevice* device, const std::string& file) {
  auto player = std::make_unique<zeMediaPlayer>(device);
  player->handToGPU = false;
  if (player->Open(file) != 0) return nullptr;
  return player;
}

// Takes (and lets go of) up to `count` frames of a player that plays; fewer when its decode failed.
inline int TakeFrames(zeMediaPlayer& player, int count) {
  int frames = 0;
  while (frames < count) {
    void* pointer = nullptr;
    if (player.FrameQueue(0)->Pop(&pointer, 100) != 0) {
      if (player.DecodeFailed()) break;
      continue;
    }
    player.ReleaseFrameHold(static_cast<videoFrameSlot*>(pointer)->buffer);
    ++frames;
  }
  return frames;
}

}  // namespace bench
