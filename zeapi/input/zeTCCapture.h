#pragma once
// Linear timecode read from one channel of an audio input: the renderer whose sound entry decodes
// LTC (libltc) into a running time in seconds, the speed of the timecode against the audio clock,
// its direction and whether it jumped. The compositor reads them once a frame.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zeapi/input/zeInputRendererGL.h"

struct LTCDecoder;
class zeAudioObj;
class zeAudioOut;

class zeTCCapture : public zeInputRendererGL {
 public:
  zeTCCapture(int channel, float frameRate, double offset);
  ~zeTCCapture() override;

  void ProcessAudioData(zeBaseInput* input, const void* data, int samples, int channels, zeAudioInputFormat format,
                        int stride, int sampleRate) override;
  // The current time; the status (when asked) is 1 without timecode, 2 forward, 4 backward, plus 8
  // while the timecode jumps.
  double GetTime(int* status);
  double Rate();
  // The frame rate reported to callers: 30 whatever the capture decodes.
  double GetFPS() const { return 30.0; }

  // Plays the timecode channel on the output while on; switching on or off twice changes nothing.
  void EnableMonitor(bool on, zeAudioOut* out);
  // The monitor's level; kept for a monitor switched on later.
  void SetMonitorLevel(float level);
  bool IsMonitoring();

 private:
  void ResetDecoder(int sampleRate);
  void Publish(double timecode, double speed);

  std::mutex timeLock_;
  double currentTime_ = 0.0;
  double rate_ = 1.0;
  double frameDuration_;
  double frameRate_;
  int channel_;
  int direction_ = 0;
  bool discontinuity_ = false;
  LTCDecoder* decoder_ = nullptr;
  int64_t written_ = 0;
  double lastTimecode_ = 0.0;
  double lastPosition_ = 0.0;
  double lastSpeed_ = 0.0;
  int framelessCalls_ = 0;
  int deviations_ = 0;
  std::vector<uint8_t> samples_;
  double offset_;

  std::mutex monitorLock_;  // the audio thread feeds the monitor under it
  std::unique_ptr<zeAudioObj> monitor_;
  std::vector<double> monitorSamples_;
  float monitorLevel_ = 1.0f;
};
