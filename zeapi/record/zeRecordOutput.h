#pragma once
// The output that turns a target's composed picture into encoder input: every rendered frame is
// converted on the GPU into the encoder's planes, read back through pack buffers, and queued with
// the matching slice of the mixer's audio. It renders only when a whole frame of audio has been
// captured, so the recording keeps the audio clock. Bound by the compositor as a target preview.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/record/zeMediaEncoder.h"
#include "zeapi/record/zeRecordTypes.h"

class zeAudioOut;
class zeAudioOutDevice;
class zeFont;
class zePrimitive;
class zeRenderTexture;
class zeRenderTexturePlanar;
struct zeGLContextObj;

class zeRecordOutput : public zeBaseOutput, public zeRecordPlaneSource {
 public:
  static constexpr int kQueueSlots = 16;
  // The facade's stream status function, passed through as the core gave it.
  using StatusCallback = void (*)(void const* user, int32_t streamIndex, _streamStatus* status);

  zeRecordOutput();
  ~zeRecordOutput() override;

  // The stream's properties and the mixer its audio comes from (may be null: no audio pacing).
  int SetupEncoder(const zeOutputStreamProps& props, zeAudioOut* mixer);
  void SetStatusCallback(StatusCallback callback, void* user, int32_t streamIndex);
  void StartStream();
  void StopStream(int32_t streamIndex);
  void StopLocalStreams();
  // Leaves the mixer for good (it is about to go): no later start or stop reaches it.
  void DetachMixer();

  void SetIsInGarbageCollection() override { Stop(); }
  zeRenderTexture* GetInternalBuffer() override;
  void Start() override {}
  void Stop() override;
  bool ShouldRender(long frame, double time) override;
  void FinishRender(int mode, double time) override;
  void DrawStats(double internalFps, double now) override;
  // The overlay's lines as they would be drawn now.
  std::vector<std::string> StatsLines(double internalFps, double now);

  // The encoder thread maps the planes of a committed slot.
  const uint8_t* MapPlane(uint32_t bufferIndex, int plane) override;
  void UnmapPlane(uint32_t bufferIndex, int plane) override;
  void ThreadEnds() override;

  zeMediaEncoder* Encoder() const { return encoder_.get(); }
  zeAudioOutDevice* CaptureDevice() const { return capture_.get(); }
  zeBufferQueue& FrameQueue() { return queue_; }
  // The frames queued that the encoder has yet to take: not the last one it holds, encoded, for
  // the repeats the next frame's time may ask of it.
  int32_t WaitingFrames();
  const zeEncoderFrameLayout& Layout() const { return layout_; }
  int64_t VideoFrames() const { return videoFrames_.load(); }
  int64_t QueueFullFrames() const { return queueFull_.load(); }
  int32_t SkippedNoAudio() const { return skippedNoAudio_.load(); }
  int32_t SamplesPerFrame() const {
    std::lock_guard state(streamStateLock_);
    return samplesPerFrame_;
  }
  int64_t TotalSamples() const {
    std::lock_guard state(streamStateLock_);
    return totalSamples_;
  }

 private:
  void InitBuffers();
  bool Convert(recordOutputFrame* slot);
  bool CaptureAudio(recordOutputFrame* slot);
  // A status for the facade, sent once the state lock is let go (the callback may call back in).
  struct StatusNotice {
    StatusCallback callback = nullptr;
    void* user = nullptr;
    int32_t streamIndex = 0;
    _streamStatus status;
    void Send() {
      if (!callback) return;
      const zeHostCallOutScope callOut;
      callback(user, streamIndex, &status);
    }
  };
  StatusNotice Notice() const;
  StatusNotice Report(double time);
  // Adds the capture device to the mixer unless it is there already.
  void AttachCapture();
  zeTexture* PlaneTexture(uint32_t bufferIndex, int plane) const;
  void ReleaseBuffers();

  int32_t buffersDirty_ = 1;
  recordOutputFrame slots_[kQueueSlots];
  std::unique_ptr<uint8_t[]> audioBuffers_[kQueueSlots];
  zeAudioOut* mixer_ = nullptr;
  bool captureAttached_ = false;
  zeRenderTexturePlanar* firstPlanes_ = nullptr;
  zeRenderTexturePlanar* secondPlanes_ = nullptr;
  int32_t firstTargets_ = 1;  // planes held by the first plane texture
  zeRenderTexture* outputBuffer_ = nullptr;
  zeBufferQueue queue_;
  zePrimitive* passes_[3] = {};
  zeEncoderFrameLayout layout_;
  // The host's start, stop and callback changes against the frame's capture and report: guards the
  // callback, status, report time, sample counts and start time.
  mutable std::mutex streamStateLock_;
  StatusCallback callback_ = nullptr;
  void* callbackUser_ = nullptr;
  _streamStatus status_;
  double lastReport_ = 0.0;
  bool reportPending_ = true;
  zeOutputStreamProps props_;
  std::unique_ptr<zeMediaEncoder> encoder_;
  std::unique_ptr<zeAudioOutDevice> capture_;
  std::atomic<int64_t> videoFrames_{0};
  std::atomic<int64_t> queueFull_{0};
  int64_t totalSamples_ = 0;
  int64_t audioFrames_ = 0;
  double startTime_ = 0.0;
  // Set by a stop: a frame made after it is no part of the recording (cleared by a start).
  bool streamStopped_ = false;
  // Where the stream's last queued frame ends (its time and its sound, or one frame without sound):
  // the time a file stopped now ends at, which the stop's status reports.
  double endTime_ = 0.0;
  int32_t streamIndex_ = 0;
  int32_t samplesPerFrame_ = 0;
  double exactSamplesPerFrame_ = 0.0;
  std::atomic<int32_t> skippedNoAudio_{0};
  int32_t framesCaptured_ = 0;
  std::shared_ptr<zeFont> statsFont_;
  zeGLContextObj* mapContext_ = nullptr;  // the encoder thread's context of the share group
};
