#include "zeapi/input/zeDShowInput.h"

#include <pthread.h>

#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/input/zeCaptureSource.h"

zeDShowInput::zeDShowInput() : zeBaseAVInput(kInputDirectShowVideo) {
  video_.source = std::make_unique<zeCaptureSource>();
  sound_.source = std::make_unique<zeCaptureSource>();
}

zeDShowInput::~zeDShowInput() { StopInput(); }

void zeDShowInput::SetUpFromGeneric(zeBaseInput* generic) {
  if (generic == nullptr) return;
  SetUUID(generic->GetUUID());
  SetName(generic->GetName());
  if (generic->GetType() == kInputDirectShowAudio) {
    SetAudioSource(generic);
    return;
  }
  if (generic->GetType() != kInputDirectShowVideo) return;
  deviceId_ = generic->GetUUID();
  RefreshModes();
  SetMode(generic->GetCurrentModeIndex());
}

void zeDShowInput::SetAudioSource(zeBaseInput* audioInput) {
  if (audioInput == nullptr) return;
  std::lock_guard guard(lock_);
  const std::string id = audioInput->GetUUID();
  // The source it has already: its capture goes on undisturbed.
  if (!audioSourceId_.empty() && id == audioSourceId_) return;
  if (soundRunning_) StopCapture(sound_);
  soundRunning_ = false;
  audioSourceId_.clear();
  if (DirectShow::IsSoundDevice(id)) {
    audioSourceId_ = id;
    if (running_.load()) {
      if (const int result = sound_.source->OpenSound(audioSourceId_); result < 0) {
        zeMessage(kMessageTypeInfo, "Couldn't connect audio pins: %s",
                  zeCaptureSource::ErrorText(result).c_str());
        audioSourceId_.clear();
      }
    }
  }
  // Before the capture starts: its first block is handed on in this format (without it, dropped).
  TakeSoundFormat(audioSourceId_.empty() ? 0 : DirectShow::kSoundChannels);
  if (running_.load() && !audioSourceId_.empty()) {
    StartCapture(sound_, true);
    soundRunning_ = true;
  }
}

void zeDShowInput::TakeSoundFormat(int channels) {
  audioSampleRate_.store(DirectShow::kSoundRate);
  audioBitsPerSample_.store(DirectShow::kSoundBits);
  audioChannels_.store(channels);
  // Written only when it changes: renderers read it while they run.
  if (GetAudioChannelCount() != channels) {
    SetAudioDescription(channels, zeAudioFormat(DirectShow::kSoundRate, DirectShow::kSoundBits));
  }
}

std::string zeDShowInput::AudioSourceId() {
  std::lock_guard guard(lock_);
  return audioSourceId_;
}

void zeDShowInput::FillDeviceInfo(_audioDeviceInfo* info) {
  if (info == nullptr) return;
  zeBaseAVInput::FillDeviceInfo(info);
  const int bits = audioBitsPerSample_.load();
  info->channelCount = audioChannels_.load();
  info->formatCount = 1;
  info->formats[0] = zeAudioFormat(audioSampleRate_.load(), bits);
  info->formats[0].isFloat = bits == 32 ? 1 : 0;
}

void zeDShowInput::RefreshModes() {
  ClearModes();
  captureModes_ = DirectShow::GetCaptureModes(deviceId_);
  for (DirectShow::CaptureMode& mode : captureModes_) {
    mode.mode.name.clear();
    AddMode(&mode.mode);
  }
}

void zeDShowInput::SetActiveFormat(const DirectShow::CaptureMode& mode) {
  activeFieldDominance_ = kFieldProgressive;
  UpdateActiveMode(mode.mode.width, mode.mode.height, mode.mode.frameRate, kFieldProgressive);
  pixelFormat_.store(mode.mode.pixelFormat);
  bytesPerPixel_.store(DirectShow::BytesPerPixel(mode.mode.pixelFormat));
}

void zeDShowInput::ModeDidChange(int previousModeIndex) {
  const bool wasRunning = running_.load();
  StopInput();
  const int index = GetCurrentModeIndex();
  if (index >= 0 && index < static_cast<int>(captureModes_.size())) {
    SetActiveFormat(captureModes_[static_cast<size_t>(index)]);
  }
  zeBaseAVInput::ModeDidChange(previousModeIndex);
  if (wasRunning) StartInput();
}

bool zeDShowInput::HasVideoDevice() {
  const int index = GetCurrentModeIndex();
  return !deviceId_.empty() && index >= 0 && index < static_cast<int>(captureModes_.size());
}

bool zeDShowInput::OpenSound() { return sound_.source->OpenSound(audioSourceId_) >= 0; }

int zeDShowInput::StartInput() {
  std::lock_guard guard(lock_);
  if (running_.load()) return 0;
  const bool video = HasVideoDevice(), sound = !audioSourceId_.empty();
  if (!video && !sound) return 1;
  bool opened =
      !video ||
      video_.source->Open(deviceId_, captureModes_[static_cast<size_t>(GetCurrentModeIndex())].format) >= 0;
  if (opened && sound && !OpenSound()) {
    video_.source->Close();
    opened = false;
  }
  if (!opened) {
    zeMessage(kMessageTypeInfo, "Device '%s' failed to start running; it's likely in use by another process",
              GetName().c_str());
    return 1;
  }
  running_.store(true);
  if (video) StartCapture(video_, false);
  if (sound) StartCapture(sound_, true);
  soundRunning_ = sound;
  return 0;
}

int zeDShowInput::StopInput() {
  std::lock_guard guard(lock_);
  if (!running_.exchange(false)) return 0;
  StopCapture(video_);
  StopCapture(sound_);
  soundRunning_ = false;
  return 0;
}

void zeDShowInput::StartCapture(Capture& capture, bool sound) {
  {
    std::lock_guard stop(capture.stopMutex);
    capture.stopRequested = false;
  }
  capture.thread = std::thread([this, &capture, sound] { CaptureLoop(capture, sound); });
}

void zeDShowInput::StopCapture(Capture& capture) {
  {
    std::lock_guard stop(capture.stopMutex);
    capture.stopRequested = true;
  }
  capture.stopChanged.notify_all();
  capture.source->Interrupt();
  if (capture.thread.joinable()) capture.thread.join();
  capture.source->Close();
}

bool zeDShowInput::WaitUntil(Capture& capture, int64_t deadlineNs) {
  std::unique_lock lock(capture.stopMutex);
  tavplatform::clock::WaitUntil(lock, capture.stopChanged, deadlineNs,
                                [&capture] { return capture.stopRequested; });
  return !capture.stopRequested;
}

bool zeDShowInput::ReceiveVideo(const uint8_t* data, int length) {
  if (!running_.load()) return false;
  if (data == nullptr) return false;
  const int width = activeWidth_, height = activeHeight_, row = width * bytesPerPixel_.load();
  if (row <= 0 || static_cast<int64_t>(row) * height != length) return false;
  SubmitVideoFrame(data, width, height, row, static_cast<zeIOPixelFormat>(pixelFormat_.load()),
                   frameCounter_.load(), false);
  frameCounter_.fetch_add(1);
  return true;
}

bool zeDShowInput::ReceiveAudio(const uint8_t* data, int length) {
  const int channels = audioChannels_.load(), bytes = audioBitsPerSample_.load() / 8;
  if (data == nullptr || channels <= 0 || bytes <= 0 || length < 0) return false;
  SubmitAudio(data, length / channels / bytes, channels, AUDIO_IN_FORMAT_INT16, 2, DirectShow::kSoundRate);
  return true;
}

void zeDShowInput::CaptureLoop(Capture& capture, bool sound) {
  const std::string name = GetName().substr(0, 6) + (sound ? " Sound" : " Capture");
  pthread_setname_np(pthread_self(), name.c_str());
  int64_t startNs = 0;
  bool started = false;
  for (;;) {
    {
      std::lock_guard stop(capture.stopMutex);
      if (capture.stopRequested) return;
    }
    const int result = capture.source->Read();
    if (result < 0) {
      if (zeCaptureSource::IsRetry(result)) continue;
      // Gone (unplugged) or at its end: the finder's removal notice tells the engine.
      return;
    }
    if (capture.source->IsTestDevice()) {
      if (!started) startNs = tavplatform::clock::NowNs();
      if (!WaitUntil(capture, startNs + capture.source->TimeNs())) return;
    }
    started = true;
    if (sound) {
      ReceiveAudio(capture.source->Data(), capture.source->Size());
    } else {
      ReceiveVideo(capture.source->Data(), capture.source->Size());
    }
  }
}
