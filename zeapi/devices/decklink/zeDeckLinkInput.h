#pragma once
// The capture port of one DeckLink card as an audio-video input: the card's display modes as its
// modes, video and 16-channel sound captured in the mode that matches (the first connection and
// pixel format of a fixed table the card supports), the mode following the signal when the card
// detects a change, frames and sound handed on as they arrive on the card's capture thread, and
// the signal lost after ten frames in a row without a source.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/decklink/DeckLink.h"
#include "zeapi/input/zeBaseAVInput.h"

class zeDeckLinkInput;

// What the card calls: forwarded to its input.
class DeckLinkCaptureDelegate : public tavplatform::decklink::IDeckLinkInputCallback {
 public:
  explicit DeckLinkCaptureDelegate(zeDeckLinkInput* input) : input_(input) {}
  virtual ~DeckLinkCaptureDelegate() = default;
  int VideoInputFormatChanged(uint32_t events, const tavplatform::decklink::DisplayMode* mode,
                              uint32_t detected) override;
  int VideoInputFrameArrived(tavplatform::decklink::IDeckLinkVideoInputFrame* frame,
                             tavplatform::decklink::IDeckLinkAudioInputPacket* packet) override;

 private:
  zeDeckLinkInput* input_;
};

class zeDeckLinkInput : public zeBaseAVInput {
 public:
  static constexpr int kAudioChannels = 16;
  static constexpr int kFramesUntilNoSignal = 10;

  // Opens the card the identifier names (zeDecklinkHelper::GetDeviceID) and selects mode 0's capture.
  explicit zeDeckLinkInput(std::string_view deviceID);
  ~zeDeckLinkInput() override;

  // The mode follows the signal: nothing changes.
  int SetMode(int index) override;
  int StopInput() override;
  int StartInput() override;

  void HandleFormatChange(uint32_t events, const tavplatform::decklink::DisplayMode* mode, uint32_t detected);
  void FrameArrived(tavplatform::decklink::IDeckLinkVideoInputFrame* frame,
                    tavplatform::decklink::IDeckLinkAudioInputPacket* packet);

  uint32_t CurrentDisplayMode() const { return currentDisplayMode_.load(); }
  uint32_t CurrentPixelFormat() const { return currentPixelFormat_.load(); }
  bool IsStopped() const { return stopped_.load() != 0; }

 protected:
  void ModeDidChange(int previousModeIndex) override;

 private:
  int CreateDevice(std::string_view deviceID);
  void UpdateDisplayMode(int index);
  bool MatchMode(const zeIOMode* mode, const tavplatform::decklink::DisplayMode* displayMode, uint32_t& pixelFormat);
  int SetDisplayMode(const tavplatform::decklink::DisplayMode* displayMode, uint32_t pixelFormat);

  tavplatform::decklink::IDeckLink* device_ = nullptr;
  tavplatform::decklink::IDeckLinkInput* deckLinkInput_ = nullptr;
  std::atomic<uint32_t> currentDisplayMode_{tavplatform::decklink::kModeUnknown};
  std::atomic<uint32_t> currentPixelFormat_{0};
  std::unique_ptr<DeckLinkCaptureDelegate> delegate_;
  std::atomic<int32_t> stopped_{1};
  std::vector<tavplatform::decklink::DisplayMode> displayModes_;
  std::recursive_mutex modeLock_;
  int32_t framesWithoutSource_ = 0;
  int32_t videoFrameCounter_ = 0;
};
