#pragma once
// One NDI source received as an audio-video input: connected by name through the engine's source
// search, its frames paced on a clock of the source's own rate (at most two wait), separate fields
// woven into whole frames, the sound of each period handed on with its frame; it puts itself on
// program towards the sender and tells it what it prefers and who it is.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ndi/NdiRuntime.h"
#include "zeapi/input/zeBaseAVInput.h"

namespace zeNDIHelper {
class FindInstance;
}
class zeThread;

class zeNDIInput : public zeBaseAVInput {
 public:
  enum RunState : int32_t { kEnd = 0, kRunning = 1, kStopped = 2 };
  static constexpr int kThreadWaitMs = 20000;
  static const char* const kPreferredFormats;
  static const char* const kProductDescription;

  zeNDIInput(std::string_view sourceName, std::weak_ptr<zeNDIHelper::FindInstance> finder);
  ~zeNDIInput() override;

  int CreateReceiver(std::string_view sourceName, const std::weak_ptr<zeNDIHelper::FindInstance>& finder);
  int StartInput() override;
  int StopInput() override;
  void RefreshSource();
  void SetMaxQueuedFrames(int frames) { maxQueued_ = frames; }
  void SetAudioOnly(bool audioOnly) { audioOnly_ = audioOnly; }
  bool HasReceiver() const { return receiver_ != nullptr; }

  // One received frame with the sound of its period.
  struct Packet {
    NDIlib_video_frame_v2_t video;
    NDIlib_recv_instance_t receiver = nullptr;
    const uint8_t* combined = nullptr;
    // The woven pair of this packet: its own, as queued packets wait for their turn.
    std::vector<uint8_t> combinedBytes;
    std::vector<std::shared_ptr<NDIlib_audio_frame_v3_t>> audio;
    ~Packet();
  };
  // Line i of the first field to line 2i, of the second to line 2i + 1; null (with a message) when
  // their strides or heights differ.
  static uint8_t* CombineFields(std::vector<uint8_t>& destination, const Packet& first, const Packet& second);
  // Hands one packet on; the next period in nanoseconds.
  int64_t Deliver(const Packet& packet);

 private:
  void CaptureLoop();

  NDIlib_recv_instance_t receiver_ = nullptr;
  std::atomic<int32_t> runState_{kRunning};
  int32_t frameCounter_ = 0;
  std::string receiverName_;
  std::weak_ptr<zeNDIHelper::FindInstance> finder_;
  std::unique_ptr<zeThread> thread_;
  std::atomic<int32_t> maxQueued_{2};
  std::atomic<bool> audioOnly_{false};
};
