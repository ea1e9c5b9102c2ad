#pragma once
// The SDI frame rings: five frames per SDI output that the readback fills and schedules on the card
// and that come back as the card shows them. Completions pace the render clock by the card's buffer
// level, late frames move the numbering on, and outputs started together are lined up by their
// start latencies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/decklink/DeckLink.h"
#include "zeapi/base/zeCountingEvent.h"

class zeAudioOut;
class zeDecklinkOutput;

// A frame of the ring as the card reads it; it owns its pixels and deletes itself at its last
// release.
class SDIVideoFrame final : public tavplatform::decklink::IDeckLinkVideoFrame {
 public:
  SDIVideoFrame(int32_t width, int32_t height, bool yuv, uint32_t flags);
  uint32_t AddRef() override;
  uint32_t Release() override;
  int32_t GetWidth() override { return m_Width; }
  int32_t GetHeight() override { return m_Height; }
  int32_t GetRowBytes() override { return m_RowBytes; }
  uint32_t GetPixelFormat() override { return m_PixelFormat; }
  uint32_t GetFlags() override { return m_Flags; }
  int GetBytes(void** bytes) override;
  size_t Size() const { return static_cast<size_t>(m_RowBytes) * static_cast<size_t>(m_Height); }
  int32_t frameNumber = 0;

 private:
  ~SDIVideoFrame();
  std::mutex m_Lock;
  uint32_t m_References = 1;
  std::unique_ptr<uint8_t[]> m_Owned;
  int32_t m_Width, m_Height, m_RowBytes;
  uint32_t m_Flags;
  uint32_t m_PixelFormat;
};

class zeSDIFrames {
 public:
  static constexpr int kRows = 32;
  static constexpr int kFrames = 5;

  // `calcFps` counts a frame of statistics row n (n = output row + 1).
  explicit zeSDIFrames(std::function<void(int)> calcFps);
  ~zeSDIFrames();
  zeSDIFrames(const zeSDIFrames&) = delete;
  zeSDIFrames& operator=(const zeSDIFrames&) = delete;

  // Fills the row's ring with five black frames, each shown on the card once, registers the
  // completion callback and connects the output's sound to the mix (when given).
  void SetSDIOutput(int row, zeDecklinkOutput* output, zeAudioOut* audio);
  // Stops the card's playback (flushing what it holds), drops the callbacks and the ring.
  void StopSDI(int row, zeAudioOut* audio);
  SDIVideoFrame* GetSDIFrame(int row);
  void ReturnSDIFrame(int row, SDIVideoFrame* frame);
  int FreeCount(int row) const { return Valid(row) ? m_Rows[row].free.load() : 0; }
  int ScheduledCount(int row) const { return Valid(row) ? m_Rows[row].scheduled.load() : 0; }
  int StartState(int row) const { return Valid(row) ? m_Rows[row].startState.load() : 0; }
  // Frames shown late in a row; every fourth asks the renderer for one more frame and starts over.
  int LateCount(int row) const { return Valid(row) ? m_Rows[row].late.load() : 0; }
  bool HasRow(int row) const { return Valid(row) && m_Rows[row].output.load() != nullptr; }
  zeCountingEvent* CompletedEvent(int row) { return Valid(row) ? &m_Rows[row].completed : nullptr; }

  // The readback's step for an SDI output: the next free frame is scheduled, with the pixels once
  // prerolled (every frame gets its own copy). False when no frame was free.
  bool Schedule(int row, const uint8_t* pixels, size_t size);
  // After a readback pass: outputs prerolled in it start playback (only the group's master when
  // the group starts together); once every output has seen its first frame back, a late starter
  // moves back one frame.
  void StartPlayback();
  void SetGroupSyncIndex(int row) { m_GroupSyncIndex = row; }
  int GroupSyncIndex() const { return m_GroupSyncIndex; }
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

  std::function<void(int)> m_CalcFps;
  std::mutex m_Mutex;
  Row m_Rows[kRows];
  int m_GroupSyncIndex = -1;
};
