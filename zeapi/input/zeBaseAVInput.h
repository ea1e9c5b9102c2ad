#pragma once
// Base of the inputs that deliver pictures and sound from capture threads of their own: the mode
// actually arriving (which may differ from the one selected) and the three ways a capture thread
// hands on a frame, a block of sound and a change of the arriving mode.
#include <cstdint>

#include "zeapi/input/zeBaseInput.h"
#include "zeapi/slide/zeInputRenderer.h"

struct _audioDeviceInfo;

class zeBaseAVInput : public zeBaseInput {
 public:
  explicit zeBaseAVInput(inputDeviceType type);
  ~zeBaseAVInput() override;

  // UUID and display name into the description's first two texts (cut to fit, at a character).
  virtual void FillDeviceInfo(_audioDeviceInfo* info);
  virtual void DeviceInfoChanged() {}

  // Wakes a render loop this input drives, then hands the frame to every renderer; the data stays the
  // caller's.
  void SubmitVideoFrame(const uint8_t* data, int width, int height, int stride, zeIOPixelFormat format,
                        int frameNumber, bool bottomUp);
  void SubmitAudio(const void* data, int samples, int channels, zeAudioInputFormat format, int stride,
                   int sampleRate);
  // For every arriving frame: a change of size, of rate by more than 0.01 or of field dominance renames
  // the current mode and raises the status callback. A rate of 0 or less leaves the rate.
  void UpdateActiveMode(int width, int height, float frameRate, zeIOFieldDominance dominance);

  int ActiveWidth() const { return activeWidth_; }
  int ActiveHeight() const { return activeHeight_; }
  float ActiveFrameRate() const { return activeFrameRate_; }
  zeIOFieldDominance ActiveFieldDominance() const { return activeFieldDominance_; }

 protected:
  void ModeDidChange(int previousModeIndex) override;

  int32_t activeWidth_ = 0;
  int32_t activeHeight_ = 0;
  float activeFrameRate_ = 60.0f;
  zeIOFieldDominance activeFieldDominance_ = kFieldProgressive;
};
