#pragma once
// A capture device as a live input: a V4L2 node (or a test device's lavfi graph) opened through
// libavdevice in the selected mode and read by a capture thread of its own, which hands every whole
// frame to the input's renderers. A test device's frames are released at their time stamps on the
// engine clock, so a manual clock steps them.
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

  // Takes the generic input's UUID and name, reads the device's modes and selects the generic input's
  // current mode. A device that is gone leaves the input without modes.
  void SetUpFromGeneric(zeBaseInput* generic);
  // 0 when capturing (also when it was); 1 when the device cannot be opened (in use, gone).
  int StartInput() override;
  // 0; the capture thread has ended when it returns.
  int StopInput() override;
  void RefreshModes();

  bool IsRunning() const { return running_.load(); }
  int FramesDelivered() const { return frameCounter_.load(); }
  // The frame of a packet: handed on when it is exactly width × bytes a pixel × height long.
  bool ReceiveVideo(const uint8_t* data, int length);

 protected:
  void ModeDidChange(int previousModeIndex) override;

 private:
  void SetActiveFormat(const DirectShow::CaptureMode& mode);
  void CaptureLoop();
  // Until the engine clock reaches the deadline; false when a stop came first.
  bool WaitUntil(int64_t deadlineNs);

  std::string deviceId_;
  std::vector<DirectShow::CaptureMode> captureModes_;
  std::atomic<int> pixelFormat_{-1};
  std::atomic<int> bytesPerPixel_{0};
  std::atomic<int> frameCounter_{0};
  std::recursive_mutex lock_;
  std::atomic<bool> running_{false};
  std::unique_ptr<zeCaptureSource> source_;
  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopChanged_;
  bool stopRequested_ = false;
};
