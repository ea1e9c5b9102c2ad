#include "zeapi/devices/decklink/zeDeckLinkInput.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "zeapi/base/zeMessage.h"
#include "zeapi/devices/decklink/zeDecklinkHelper.h"

namespace dl = tavplatform::decklink;

namespace {

struct CaptureFormat {
  uint32_t pixelFormat;
  uint32_t connection;
};
// Tried in this order for a display mode: HDMI offers BGRA before YUV.
constexpr CaptureFormat kCaptureFormats[] = {
    {dl::kPixelYUV8, dl::kConnectionSDI},         {dl::kPixelYUV8, dl::kConnectionOpticalSDI},
    {dl::kPixelBGRA, dl::kConnectionHDMI},        {dl::kPixelYUV8, dl::kConnectionHDMI},
    {dl::kPixelYUV8, dl::kConnectionUnspecified}, {dl::kPixelBGRA, dl::kConnectionUnspecified},
};
constexpr const char* kSourcePath = "Sources\\gfx\\zeDecklinkInput";
constexpr float kRateTolerance = 0.01f;

std::string DisplayNameOf(dl::IDeckLink* device) {
  std::string name;
  if (device->GetDisplayName(&name) != 0 || name.empty()) return "Unknown DeckLink";
  return name;
}

}  // namespace

int DeckLinkCaptureDelegate::VideoInputFormatChanged(uint32_t events, const dl::DisplayMode* mode, uint32_t detected) {
  if (input_) input_->HandleFormatChange(events, mode, detected);
  return 0;
}

int DeckLinkCaptureDelegate::VideoInputFrameArrived(dl::IDeckLinkVideoInputFrame* frame,
                                                    dl::IDeckLinkAudioInputPacket* packet) {
  if (input_ && (frame || packet)) input_->FrameArrived(frame, packet);
  return 0;
}

zeDeckLinkInput::zeDeckLinkInput(std::string_view deviceID) : zeBaseAVInput(kInputDeckLink) {
  SetAudioDescription(kAudioChannels, zeAudioFormat(48000, 32));
  SetHasSignal(true);
  zeMessage(kMessageTypeDebug, "[DeckLink Input] Using version %s", "12.9");
  if (const int result = CreateDevice(deviceID); result != 0) {
    zeMessage(kMessageTypeError, "[DeckLink Input] Error (%i) creating decklink input device", result);
  }
  UpdateDisplayMode(0);
  SetCanDriveRenderClock(true);
}

zeDeckLinkInput::~zeDeckLinkInput() {
  if (deckLinkInput_) {
    if (stopped_.load() == 0) {
      deckLinkInput_->StopStreams();
      stopped_.store(1);
    }
    // The card calls nothing once this returned.
    deckLinkInput_->SetCallback(nullptr);
  }
  deckLinkInput_ = nullptr;
  delegate_.reset();
  device_ = nullptr;
}

int zeDeckLinkInput::CreateDevice(std::string_view deviceID) {
  for (dl::IDeckLink* card : dl::Discovery::Instance().Cards()) {
    const std::string id = zeDecklinkHelper::GetDeviceID(card);
    if (!id.empty() && id == deviceID) {
      device_ = card;
      break;
    }
  }
  if (!device_) {
    zeMessage(kMessageTypeError, "[DeckLink Input] Couldn't find requested DeckLink input device");
    return -1;
  }
  deckLinkInput_ = device_->Input();
  bool detects = false;
  if (device_->HasAttributes() && device_->GetFlag(dl::kSupportsInputFormatDetection, &detects) == 0 && detects) {
    SetFormatDetection(true);
  }
  SetName(DisplayNameOf(device_));
  device_->SetInt(dl::kCapturePassThroughMode, dl::kCapturePassthroughDisabled);
  delegate_ = std::make_unique<DeckLinkCaptureDelegate>(this);
  if (!deckLinkInput_) return -1;
  for (const dl::DisplayMode& mode : deckLinkInput_->DisplayModes()) {
    displayModes_.push_back(mode);
    const zeDecklinkModeInfo info = zeDecklinkHelper::GetModeInfo(&mode);
    AddMode(info.width, info.height, info.rate, info.fieldDominance, "", kPixelUYVY);
  }
  if (deckLinkInput_->SetCallback(delegate_.get()) != 0) {
    zeMessage(kMessageTypeError, "[DeckLink Input] Error in m_DeckLinkInput->SetCallback(captureDelegate)");
  }
  return 0;
}

int zeDeckLinkInput::SetMode(int) { return 0; }

int zeDeckLinkInput::StartInput() {
  if (stopped_.load() == 0) return 0;
  if (!deckLinkInput_) return 0;
  deckLinkInput_->StartStreams();
  // The card's streams settle in real time, whatever clock the engine runs on.
  std::this_thread::sleep_for(std::chrono::milliseconds(16));
  stopped_.store(0);
  return 0;
}

int zeDeckLinkInput::StopInput() {
  if (stopped_.load() != 0) return 0;
  if (deckLinkInput_) {
    deckLinkInput_->StopStreams();
    stopped_.store(1);
  }
  return 0;
}

void zeDeckLinkInput::ModeDidChange(int previousModeIndex) {
  UpdateDisplayMode(GetCurrentModeIndex());
  zeBaseAVInput::ModeDidChange(previousModeIndex);
  SetInterlaced(activeFieldDominance_ != kFieldProgressive);
}

void zeDeckLinkInput::UpdateDisplayMode(int index) {
  if (!deckLinkInput_ || !deckLinkInput_->HasModeIterator()) return;
  const zeIOMode* mode = GetMode(index);
  uint32_t pixelFormat = dl::kPixelYUV8;
  for (const dl::DisplayMode& displayMode : deckLinkInput_->DisplayModes()) {
    if (!MatchMode(mode, &displayMode, pixelFormat)) continue;
    if (SetDisplayMode(&displayMode, pixelFormat) != 0) {
      zeMessage(kMessageTypeError, "[DeckLink Input] error updating display mode: %i", -1);
    }
    return;
  }
  zeMessage(kMessageTypeError, "[DeckLink Input] Didn't find mode\u2026");
}

bool zeDeckLinkInput::MatchMode(const zeIOMode* mode, const dl::DisplayMode* displayMode, uint32_t& pixelFormat) {
  if (!mode || !displayMode) {
    zeMessage(kMessageTypeError, "[Decklink Input] unable to match null mode");
    return false;
  }
  const zeDecklinkModeInfo info = zeDecklinkHelper::GetModeInfo(displayMode);
  if (info.width != mode->width || info.height != mode->height || std::fabs(info.rate - mode->frameRate) >= kRateTolerance ||
      info.fieldDominance != mode->fieldDominance) {
    return false;
  }
  for (const CaptureFormat& format : kCaptureFormats) {
    bool supported = false;
    if (deckLinkInput_->DoesSupportVideoMode(format.connection, displayMode->code, format.pixelFormat, &supported) != 0 ||
        !supported) {
      continue;
    }
    pixelFormat = format.pixelFormat;
    zeMessage(kMessageTypeInfo,
              "[DeckLink Input] Found matching video mode supported by device. Connection: %i, Pixel Format: %i",
              static_cast<int>(format.connection), static_cast<int>(format.pixelFormat));
    return true;
  }
  zeMessage(kMessageTypeError, "[DeckLink Input] Video mode not supported by device.");
  return false;
}

int zeDeckLinkInput::SetDisplayMode(const dl::DisplayMode* displayMode, uint32_t pixelFormat) {
  if (!displayMode || !deckLinkInput_) {
    zeMessage(kMessageTypeError, "[DeckLink Input] Attempted to set the mode without a device or mode");
    return -1;
  }
  if (displayMode->code == dl::kModeUnknown) {
    zeMessage(kMessageTypeError, "[DeckLink Input] Attempted to set an unknown mode");
    return -1;
  }
  // A format change on the capture thread and a mode update elsewhere never wait on each other.
  std::unique_lock lock(modeLock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    zeMessage(kMessageTypeError, "[DeckLink Input] Unable to attain lock");
    return -1;
  }
  if (displayMode->code == currentDisplayMode_.load() && pixelFormat == currentPixelFormat_.load()) {
    zeMessage(kMessageTypeDebug, "[DeckLink Input] already set to requested mode");
    return 0;
  }
  const bool running = stopped_.load() == 0;
  if (running) deckLinkInput_->PauseStreams();
  zeMessage(kMessageTypeDebug, "[DeckLink Input] Setting mode\u2026\u00a0isRunning: %i\tNew Mode: %i", running ? 1 : 0,
            static_cast<int>(displayMode->code));
  currentDisplayMode_.store(displayMode->code);
  activeFieldDominance_ = zeDecklinkHelper::To_zeIOFieldDominance(displayMode->fieldDominance);
  currentPixelFormat_.store(pixelFormat);
  const uint32_t flags = DetectsFormat() ? dl::kVideoInputEnableFormatDetection : 0;
  if (const int result = deckLinkInput_->EnableVideoInput(displayMode->code, pixelFormat, flags); result != 0) {
    zeMessage(kMessageTypeError, "[DeckLink Input] %s:%i -- m_DeckLinkInput->EnableVideoInput error: %i", kSourcePath,
              372, result);
  }
  if (const int result = deckLinkInput_->EnableAudioInput(48000, dl::kAudioSampleType16, kAudioChannels); result != 0) {
    zeMessage(kMessageTypeError, "[DeckLink Input] %s:%i -- m_DeckLinkInput->EnableAudioInput error: %i", kSourcePath,
              382, result);
  }
  if (running) {
    deckLinkInput_->FlushStreams();
    deckLinkInput_->StartStreams();
  }
  return 0;
}

void zeDeckLinkInput::HandleFormatChange(uint32_t events, const dl::DisplayMode* mode, uint32_t detected) {
  if ((events & (dl::kDisplayModeChanged | dl::kColorspaceChanged)) == 0 || !deckLinkInput_) return;
  zeMessage(kMessageTypeDebug, "[DeckLink Input] HandleFormatChange from: %i\t to\u2026\u00a0%i\toldMode: %i",
            static_cast<int>(currentDisplayMode_.load()), mode ? static_cast<int>(mode->code) : 0,
            GetCurrentModeIndex());
  for (int index = 0; index < GetNumModes(); ++index) {
    uint32_t pixelFormat = dl::kPixelYUV8;
    if (!MatchMode(GetMode(index), mode, pixelFormat)) continue;
    if ((detected & dl::kDetectedYCbCr422) != 0) {
      pixelFormat = dl::kPixelYUV8;
    } else if ((detected & dl::kDetectedRGB444) != 0) {
      pixelFormat = dl::kPixelBGRA;
    }
    SetDisplayMode(mode, pixelFormat);
    zeBaseInput::SetMode(index);
    return;
  }
  zeMessage(kMessageTypeError, "[DeckLink Input] Did not find mode index in existing list\u2026");
}

void zeDeckLinkInput::FrameArrived(dl::IDeckLinkVideoInputFrame* frame, dl::IDeckLinkAudioInputPacket* packet) {
  if (frame) {
    if ((frame->GetFlags() & dl::kFrameHasNoInputSource) != 0) {
      if (++framesWithoutSource_ == kFramesUntilNoSignal) SetHasSignal(false);
    } else {
      if (framesWithoutSource_ >= kFramesUntilNoSignal) SetHasSignal(true);
      framesWithoutSource_ = 0;
      void* bytes = nullptr;
      frame->GetBytes(&bytes);
      const int width = frame->GetWidth(), height = frame->GetHeight(), rowBytes = frame->GetRowBytes();
      const uint32_t pixelFormat = frame->GetPixelFormat();
      // Only the two formats the capture enables are read; a row shorter than the picture's would
      // be read past its end.
      const bool yuv = pixelFormat == dl::kPixelYUV8;
      const int64_t pictureRow = static_cast<int64_t>(width) * (yuv ? 2 : 4);
      if (bytes && width > 0 && height > 0 && rowBytes >= pictureRow && (yuv || pixelFormat == dl::kPixelBGRA)) {
        SubmitVideoFrame(static_cast<const uint8_t*>(bytes), width, height, rowBytes, yuv ? kPixelUYVY : kPixelRGBA32,
                         videoFrameCounter_++, false);
      }
    }
  }
  if (packet) {
    void* bytes = nullptr;
    packet->GetBytes(&bytes);
    const int64_t frames = packet->GetSampleFrameCount();
    if (bytes && frames > 0) {
      SubmitAudio(bytes, static_cast<int>(frames), kAudioChannels, AUDIO_IN_FORMAT_INT16, 2, 48000);
    }
  }
}
