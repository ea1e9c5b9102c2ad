#pragma once
// A capture device as a live input: a V4L2 node (or a test device's lavfi graph) opened through
// libavdevice in the selected mode and read by a capture thread of its own, which hands every whole
// frame to the input's renderers. Its sound comes from an audio device (a sound-only test device),
// read by a second thread and handed on as 16-bit stereo at 48 kHz. A test device's frames and sound
// are released at their time stamps on the engine clock, so a manual clock steps them.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zeapi/input/zeBaseAVInput.h"
#include "zeapi/input/zeDShowDevices.h"

class zeCaptureSource;

class zeDShowInput : public zeBaseAVInput {
 public:
  zeDShowInput();
  ~zeDShowInput() override;

  // Takes the generic input's UUID and name; a video device's generic gives its modes and selects its
  // current mode, an audio device's (kind 11) becomes the input's sound. A device that is gone leaves
  // the input without modes or sound.
  void SetUpFromGeneric(zeBaseInput* generic);
  // Replaces the input's sound by the audio device whose UUID the generic carries; an ID that names
  // none leaves the input without sound, silently. A running input goes on running.
  void SetAudioSource(zeBaseInput* audioInput);
  // 0 when capturing (also when it was); 1 when a device cannot be opened (in use, gone) or the input
  // has neither pictures nor sound to capture.
  int StartInput() override;
  // 0; the capture threads have ended when it returns.
  int StopInput() override;
  void RefreshModes();

  bool IsRunning() const { return running_.load(); }
  int FramesDelivered() const { return frameCounter_.load(); }
  // The frame of a packet: handed on when it is exactly width × bytes a pixel × height long.
  bool ReceiveVideo(const uint8_t* data, int length);
  // A block of the sound's samples, as many as its length holds whole; false without sound.
  bool ReceiveAudio(const uint8_t* data, int length);
  // The UUID of the audio device the sound comes from; empty without one.
  std::string AudioSourceId();
  // The base's texts, then the sound's channels and its one format.
  void FillDeviceInfo(_audioDeviceInfo* info) override;

 protected:
  void ModeDidChange(int previousModeIndex) override;

 private:
  // One device read by a thread of its own until it is told to stop.
  struct Capture {
    std::unique_ptr<zeCaptureSource> source;
    std::thread thread;
    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopRequested = false;
  };

  void SetActiveFormat(const DirectShow::CaptureMode& mode);
  void StartCapture(Capture& capture, bool sound);
  static void StopCapture(Capture& capture);
  void CaptureLoop(Capture& capture, bool sound);
  // Until the engine clock reaches the deadline; false when a stop came first.
  static bool WaitUntil(Capture& capture, int64_t deadlineNs);
  bool HasVideoDevice();
  // Opens the sound device; false when it cannot be.
  bool OpenSound();
  // The sound's channels (0 without a source), 16 bits at 48 kHz.
  void TakeSoundFormat(int channels);

  std::string deviceId_;
  std::vector<DirectShow::CaptureMode> captureModes_;
  std::atomic<int> pixelFormat_{-1};
  std::atomic<int> bytesPerPixel_{0};
  std::atomic<int> frameCounter_{0};
  std::recursive_mutex lock_;
  std::atomic<bool> running_{false};
  Capture video_;
  Capture sound_;
  // Under lock_.
  std::string audioSourceId_;
  bool soundRunning_ = false;
  // The sound's format, set when a source is taken (0 channels without one).
  std::atomic<int> audioChannels_{0};
  std::atomic<int> audioSampleRate_{0};
  std::atomic<int> audioBitsPerSample_{0};
};
