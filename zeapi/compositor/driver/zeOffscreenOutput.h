#pragma once
// An output that only publishes: the compositor draws into its ring as into any output's, and the
// latest frame is kept instead of waiting for a consumer (tests, zeapi-cli snap, benchmarks).
#include <cstdint>
#include <vector>

#include "zeapi/output/zeBaseOutput.h"

class zeOffscreenOutput : public zeBaseOutput {
 public:
  zeOffscreenOutput(int width, int height, int32_t type = kOutputTypeDisplay, const char* uuid = "offscreen");

  void FinishRender(int target, double time) override;
  int FramesFinished() const { return finished_; }
  // The latest frame as RGBA rows from the top (empty before the first); the device's context
  // must be current.
  std::vector<uint8_t> PictureRGBA(int* width, int* height);

 private:
  int finished_ = 0;
};
