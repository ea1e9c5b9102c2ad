#pragma once
// The hardware output of one DeckLink card: its names, identifier, capabilities and display
// modes, its keyer, and the "SDI Audio Output" device the card pulls 20 ms of 16-channel sound from
// at a time. Its kind's scheduler (`zeSDIFrames`, one per channel) schedules the frames read back
// from it on the card.
#include <memory>
#include <string>
#include <vector>

#include "platform/decklink/DeckLink.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeDeviceScheduler.h"

class zeAudioOut;
class zeAudioOutDevice;
class zeOutputAudioDevice;

class zeDecklinkOutput : public zeBaseOutput, public tavplatform::decklink::IDeckLinkAudioOutputCallback {
 public:
  static constexpr int kAudioFrames = 960;
  static constexpr int kAudioChannels = 16;

  zeDecklinkOutput();
  ~zeDecklinkOutput() override;

  // Persistent ID, else topological ID, in lower-case hexadecimal; else the display name (or
  // "Unknown DeckLink"), at most 255 characters. Empty for a card without attributes.
  static std::string DeviceIdentifier(tavplatform::decklink::IDeckLink* device);
  // 0, or -1 when the card has no output interface.
  int SetDevice(tavplatform::decklink::IDeckLink* device);
  int StartAudio(zeAudioOut* mixer);
  int StopAudio(zeAudioOut* mixer);
  void ClearModes();

  int SetMode(int index) override;
  void Start() override;
  bool ShouldRender(long frame, double time) override;
  void FinishRender(int target, double time) override;
  bool NeedsReadback(long frame) override;
  bool SetAlphaKeyMode(ScreenAlphaKeyMode mode) override;
  void SetDeviceProps(std::weak_ptr<const IDisplayDeviceProps> props) override;
  int32_t ReadbackPixelFormat() const override;
  int RenderAudioSamples(bool preroll) override;
  // The kind that makes the channel's `zeSDIFrames`.
  static const zeDeviceSchedulerKind kScheduler;
  const zeDeviceSchedulerKind* SchedulerKind() const override { return &kScheduler; }

  tavplatform::decklink::IDeckLink* GetDeckLink() const { return device_; }
  tavplatform::decklink::IDeckLinkOutput* GetDeckLinkOutput() const { return output_; }
  bool IsHighResolution() const { return highResolution_; }
  bool IsPlaybackGroupCapable() const { return playbackGroup_; }
  // The current mode's display mode code; takes its frame duration and time scale.
  uint32_t TakeCurrentMode();
  int64_t FrameDuration() const { return frameDuration_; }
  int64_t TimeScale() const { return timeScale_; }
  zeAudioOutDevice* GetAudioDevice() const;

 private:
  void ApplyKey(ScreenAlphaKeyMode mode);

  tavplatform::decklink::IDeckLink* device_ = nullptr;
  tavplatform::decklink::IDeckLinkOutput* output_ = nullptr;
  std::vector<tavplatform::decklink::DisplayMode> displayModes_;
  tavplatform::decklink::IDeckLinkKeyer* keyer_ = nullptr;
  bool highResolution_ = false;
  bool playbackGroup_ = false;
  int64_t frameDuration_ = 1001;
  int64_t timeScale_ = 60000;
  int32_t lastMode_ = -1;
  int32_t keyExternal_ = 0;
  float keyLevel_ = 0.0f;
  zeAudioOut* mixer_ = nullptr;
  std::unique_ptr<zeOutputAudioDevice> audioDevice_;
  std::unique_ptr<uint8_t[]> audioData_;
};
