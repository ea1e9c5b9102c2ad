#pragma once
// A software output that sends the composed picture, and the engine's mix through its "NDI Audio
// Output" device, as an NDI source. Frames read back are queued for a sender thread; each keeps
// its readback buffer until its send has returned (the send reads the mapped pixels in place).
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/ndi/NdiRuntime.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/output/zeBaseOutput.h"

class zeAudioOut;
class zeAudioOutDevice;
class zeOutputAudioDevice;
class zeThread;

class zeNDIOutput : public zeBaseOutput {
 public:
  static constexpr int kPublishWaitMs = 4;
  static constexpr int kThreadWaitMs = 20000;
  static constexpr int kAudioFrames = 800;

  // The fixed list of modes an NDI output is offered in (progressive, 720p59.94 to 2160p60): the
  // number of them when `count` is 0 or `modes` null, else as many as fit written; a negative count
  // comes back as it is.
  static int AvailableModes(int count, zeIOMode* modes);
  enum SenderState : int32_t { kSenderStopped = 0, kSenderRunning = 1, kSenderNotStarted = 2 };

  explicit zeNDIOutput(zeAudioOut* mixer);
  ~zeNDIOutput() override;

  // 0, or 1 when the runtime gives no sender.
  int CreateSender(const char* name, const char* uuid, const zeIOMode& mode);
  void SetupVideoFrame();
  bool SetPendingMode(const zeIOMode& mode, bool immediate) override;

  bool PublishFrame(void* data, zeTexture* texture, zeReadbackOwner* owner) override;
  void ReturnReadbacks() override;
  int32_t ReadbackPixelFormat() const override;
  zeIOMode* GetMode(int index) override;
  void GetBytes(void** out) override;
  void Start() override;
  void Stop() override;
  bool ShouldRender(long frame, double time) override;
  void FinishRender(int target, double time) override;
  bool NeedsReadback(long frame) override;
  int AddMode(int width, int height, float fps, zeIOFieldDominance dominance) override;
  void DoResize() override;

  int32_t GetSenderState() const { return senderState_.load(); }
  // The description of the frame sent last (a copy, under the frame lock).
  NDIlib_video_frame_v2_t VideoFrame();
  NDIlib_audio_frame_v2_t AudioFrame() const { return audioFrame_; }
  zeAudioOutDevice* GetAudioDevice() const;
  // Frames waiting for the sender thread.
  int32_t QueuedFrames() { return queue_.GetCount(); }

 private:
  struct FrameEntry {
    void* data = nullptr;
    zeTexture* texture = nullptr;
    zeReadbackOwner* owner = nullptr;
  };
  void SenderThread();
  void EndThread();
  void SendAudio();
  bool SendQueuedFrame();

  zeIOMode pendingMode_;
  bool hasPendingMode_ = false;
  zeAudioOut* mixer_ = nullptr;
  std::unique_ptr<zeOutputAudioDevice> audioDevice_;
  std::unique_ptr<zeThread> thread_;
  std::atomic<int32_t> senderState_{kSenderNotStarted};
  zeBufferQueue queue_;
  FrameEntry entries_[3];
  NDIlib_send_instance_t sender_ = nullptr;
  std::mutex senderLock_;
  NDIlib_video_frame_v2_t videoFrame_;
  std::mutex frameLock_;
  NDIlib_audio_frame_v2_t audioFrame_;
  std::unique_ptr<uint8_t[]> audioData_;
  // Held by the sender thread from taking a frame to giving its buffer back, and by whoever takes
  // the queued buffers back: a buffer is never given back while it is being sent.
  std::mutex handOff_;
};
