#pragma once
// The DeckLink cards' scheduler on a channel: five frames per SDI output that the readback fills and
// schedules on the card and that come back as the card shows them. Completions pace the render clock
// by the card's buffer level, late frames move the numbering on; a restart stops the cards, chooses
// those that start together as a playback group (one mode, the master's reference locked), starts
// them with their sound and lines them up by their start latencies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/decklink/DeckLink.h"
#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/output/zeDeviceScheduler.h"

class zeAudioOut;
class zeDecklinkOutput;

// A frame of the ring as the card reads it; it owns its pixels and deletes itself at its last
// release.
class SDIVideoFrame final : public tavplatform::decklink::IDeckLinkVideoFrame {
 public:
  SDIVideoFrame(int32_t width, int32_t height, bool yuv, uint32_t flags);
  uint32_t AddRef() override;
  uint32_t Release() override;
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetRowBytes() override { return rowBytes_; }
  uint32_t GetPixelFormat() override { return pixelFormat_; }
  uint32_t GetFlags() override { return flags_; }
  int GetBytes(void** bytes) override;
  size_t Size() const { return static_cast<size_t>(rowBytes_) * static_cast<size_t>(height_); }
  int32_t frameNumber = 0;

 private:
  ~SDIVideoFrame();
  std::mutex lock_;
  uint32_t references_ = 1;
  std::unique_ptr<uint8_t[]> owned_;
  int32_t width_, height_, rowBytes_;
  uint32_t flags_;
  uint32_t pixelFormat_;
};

class zeSDIFrames final : public zeDeviceScheduler {
 public:
  static constexpr int kRows = 32;
  static constexpr int kFrames = 5;

  // `calcFps` counts a frame of statistics row n (n = output row + 1).
  explicit zeSDIFrames(std::function<void(int)> calcFps);
  ~zeSDIFrames() override;
  zeSDIFrames(const zeSDIFrames&) = delete;
  zeSDIFrames& operator=(const zeSDIFrames&) = delete;

  // Fills the row's ring with five black frames, each shown on the card once, registers the
  // completion callback and connects the output's sound to the mix (when given).
  void SetSDIOutput(int row, zeDecklinkOutput* output, zeAudioOut* audio);
  // Stops the card's playback (flushing what it holds), drops the callbacks and the ring.
  void StopSDI(int row, zeAudioOut* audio);
  SDIVideoFrame* GetSDIFrame(int row);
  void ReturnSDIFrame(int row, SDIVideoFrame* frame);
  int FreeCount(int row) const { return Valid(row) ? rows_[row].free.load() : 0; }
  int ScheduledCount(int row) const { return Valid(row) ? rows_[row].scheduled.load() : 0; }
  int StartState(int row) const { return Valid(row) ? rows_[row].startState.load() : 0; }
  // Frames shown late in a row; every fourth asks the renderer for one more frame and starts over.
  int LateCount(int row) const { return Valid(row) ? rows_[row].late.load() : 0; }
  bool HasRow(int row) const { return Valid(row) && rows_[row].output.load() != nullptr; }
  zeCountingEvent* CompletedEvent(int row) { return Valid(row) ? &rows_[row].completed : nullptr; }

  // The readback's step for an SDI output: the next free frame is scheduled, with the pixels once
  // prerolled (every frame gets its own copy). False when no frame was free.
  bool Schedule(int row, const uint8_t* pixels, size_t size) override;
  // After a readback pass: outputs prerolled in it start playback (only the group's master when
  // the group starts together); once every output has seen its first frame back, a late starter
  // moves back one frame.
  void StartPlayback();
  void AfterReadback() override { StartPlayback(); }

  // The channel's restart and stop of its DeckLink outputs.
  void Stop(int slot, zeBaseOutput* output, zeAudioOut* audio) override;
  // Grouped outputs of one mode start together when asked and there are two or more cards, the
  // master's reference locked.
  void PlanStart(const Slots& slots, bool groupSync) override;
  // Enables the card's video output in its mode (in the playback group when grouped).
  void Start(int slot, zeBaseOutput* output, zeAudioOut* audio) override;
  // Polls the grouped cards' reference lock, at most about two seconds in all.
  void AwaitStart() override;
  // The outputs the last restart started as a playback group.
  const std::vector<zeDecklinkOutput*>& Grouped() const { return grouped_; }

  void SetGroupSyncIndex(int row) { groupSyncIndex_ = row; }
  int GroupSyncIndex() const { return groupSyncIndex_; }
  // The card's completion callback for a row.
  int VideoFrameCompleted(tavplatform::decklink::IDeckLinkVideoFrame* frame, uint32_t result, int row);

 private:
  class VideoDelegate;
  struct Row {
    // Read by the card's callback thread too.
    std::atomic<zeDecklinkOutput*> output{nullptr};
    std::atomic<tavplatform::decklink::IDeckLinkOutput*> card{nullptr};
    std::unique_ptr<VideoDelegate> delegate;
    SDIVideoFrame* slots[kFrames] = {};
    std::vector<SDIVideoFrame*> made;
    int32_t write = 0, read = 0;
    std::atomic<int32_t> free{0};
    std::atomic<int32_t> scheduled{0};
    std::atomic<int32_t> startState{0};
    double startTime = 0.0, latency = 0.0;
    std::atomic<int32_t> late{0};
    int32_t buffered = 0;
    bool prerolled = false;
    zeCountingEvent completed;
  };
  static bool Valid(int row) { return row >= 0 && row < kRows; }

  std::function<void(int)> calcFps_;
  std::mutex mutex_;
  Row rows_[kRows];
  int groupSyncIndex_ = -1;
  // Set by a restart's plan for its starts; the render thread's.
  bool groupStart_ = false;
  std::vector<zeDecklinkOutput*> grouped_;
};
