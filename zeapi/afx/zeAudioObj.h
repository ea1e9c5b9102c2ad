#pragma once
// The audio side of a scene object: where its sound goes, how many channels it reports and the
// level multipliers its transitions set. Every texture object is one; it is also a
// garbage-collectable graphics object, released with the object's GPU resources.
#include <atomic>
#include <cstdint>

#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"

class zeAudioOut;

class zeAudioObj : public zeGfxGarbageCollectable {
 public:
  zeAudioObj() = default;
  ~zeAudioObj() override = default;
  zeAudioObj(const zeAudioObj&) = delete;
  zeAudioObj& operator=(const zeAudioObj&) = delete;

  // The level the object's sound plays at this render time: the product of the multipliers.
  virtual double CalculateAudioLevel(double time);
  virtual int GetAudioChannelCount();

  // Once per frame before the object is drawn.
  void RenderSetup(double time);
  // A block of interleaved float samples from a producer on any thread (an external renderer).
  void ProcessAudioData(const float* samples, int count, int channels);
  void SetAudio(zeAudioOut* out) { audioOut = out; }

  zeAudioOut* audioOut = nullptr;
  int32_t audioChannelCount = 0;
  // [0] follows the object's transition, [1] the partner hand-over.
  double audioLevelMultiplier[2] = {1.0, 1.0};
  double lastAudioTime = 0.0;
  // Blocks and samples received through ProcessAudioData.
  std::atomic<int64_t> audioBlocksReceived{0};
  std::atomic<int64_t> audioSamplesReceived{0};
};
