#pragma once
// An output that only publishes: the compositor draws into its ring as into any output's, and the
// latest frame is kept instead of waiting for a consumer (tests, zeapi-cli snap, benchmarks). Any
// output class can be made one (a layer strip's output, say) through zeOffscreenOf.
#include <cstdint>
#include <vector>

#include "zeapi/output/zeBaseOutput.h"

class zeTexture;

// A texture's pixels as RGBA rows from the top (empty for none); the device's context must be current.
std::vector<uint8_t> zeTexturePictureRGBA(zeTexture* texture, int* width, int* height);

template <typename Base>
class zeOffscreenOf : public Base {
 public:
  zeOffscreenOf(int width, int height, int32_t type = kOutputTypeDisplay, const char* uuid = "offscreen") {
    this->outputType_ = type;
    this->SetUUID(uuid);
    this->AddMode(width, height, 60.0f, kFieldProgressive);
  }

  void FinishRender(int target, double time) override {
    Base::FinishRender(target, time);
    if (target != 0) return;
    ++finished_;
    // Nobody takes frames from this ring: drained here, it never fills and the next frame is drawn.
    // The newest frame stays for the readback that follows a frame (it takes it from the ring).
    this->lock_.Lock([&] {
      int index = 0;
      while (this->count_.load() > 1) this->TakeFrame(&index);
    });
  }
  int FramesFinished() const { return finished_; }
  // The latest frame as RGBA rows from the top (empty before the first); the device's context
  // must be current.
  std::vector<uint8_t> PictureRGBA(int* width, int* height) {
    return zeTexturePictureRGBA(this->GetLastFinishedTexture(), width, height);
  }

 private:
  int finished_ = 0;
};

class zeOffscreenOutput : public zeOffscreenOf<zeBaseOutput> {
 public:
  using zeOffscreenOf::zeOffscreenOf;
};
