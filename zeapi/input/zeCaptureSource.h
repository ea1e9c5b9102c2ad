#pragma once
// One capture device opened through libavdevice: a V4L2 node with the v4l2 input format, a test
// device's lavfi graph with the lavfi one. Either way it yields packets that each hold one raw
// frame of the mode's pixel format, rows packed; a test device's sound, opened on its own, yields
// blocks of 16-bit stereo samples at 48 kHz, interleaved.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/capture/VideoDevices.h"

struct AVFormatContext;
struct AVPacket;

class zeCaptureSource {
 public:
  zeCaptureSource();
  ~zeCaptureSource();
  zeCaptureSource(const zeCaptureSource&) = delete;
  zeCaptureSource& operator=(const zeCaptureSource&) = delete;

  // 0, or a negative FFmpeg error (AVERROR(EBUSY) for a node another process holds).
  int Open(const std::string& deviceId, const tavplatform::capture::CaptureFormat& format);
  // The sound of a test device; AVERROR(ENOENT) for an ID that names none.
  int OpenSound(const std::string& deviceId);
  void Close();
  // Waits for the next frame: 0 with its bytes and its time from the first frame, else an FFmpeg
  // error. The bytes stay valid until the next Read or Close.
  int Read();
  static bool IsRetry(int result);
  // FFmpeg's text for an error result.
  static std::string ErrorText(int result);
  const uint8_t* Data() const;
  int Size() const;
  int64_t TimeNs() const { return timeNs_; }
  // A test device's frames come as fast as they are read: its reader releases them at their times.
  bool IsTestDevice() const { return testDevice_; }
  // Makes a Read that waits return; Open clears it.
  void Interrupt() { interrupted_.store(true); }

 private:
  static int InterruptCallback(void* self);
  // Allocates the context with the interrupt hook; the open then takes it (and frees it on failure).
  int Prepare();
  // The stream of the type and a packet, after a successful open.
  int Finish(int result, int mediaType);

  AVFormatContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  bool testDevice_ = false;
  int64_t firstPts_ = 0;
  bool havePts_ = false;
  int64_t timeNs_ = 0;
  std::atomic<bool> interrupted_{false};
};

// What a test device's graph gives: its size and rate, and its pixel format when it is one a capture
// mode offers (YUYV otherwise, which the graph is then asked for). Nothing when it gives no pictures.
std::optional<tavplatform::capture::CaptureFormat> ProbeTestDevice(const std::string& graph);
// True when a test device's graph gives sound and no pictures.
bool IsSoundOnlyTestDevice(const std::string& graph);
