#include "zeapi/input/zeDShowInput.h"

#include <pthread.h>

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/input/zeCaptureSource.h"

zeDShowInput::zeDShowInput() : zeBaseAVInput(kInputDirectShowVideo), source_(std::make_unique<zeCaptureSource>()) {}

zeDShowInput::~zeDShowInput() { StopInput(); }

void zeDShowInput::SetUpFromGeneric(zeBaseInput* generic) {
  if (generic == nullptr) return;
  SetUUID(generic->GetUUID());
  SetName(generic->GetName());
  if (generic->GetType() != kInputDirectShowVideo) return;
  deviceId_ = generic->GetUUID();
  RefreshModes();
  SetMode(generic->GetCurrentModeIndex());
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

int zeDShowInput::StartInput() {
  std::lock_guard guard(lock_);
  if (running_.load()) return 0;
  const int index = GetCurrentModeIndex();
  if (deviceId_.empty() || index < 0 || index >= static_cast<int>(captureModes_.size())) return 1;
  if (source_->Open(deviceId_, captureModes_[static_cast<size_t>(index)].format) < 0) {
    zeMessage(kMessageTypeInfo, "Device '%s' failed to start running; it's likely in use by another process",
              GetName().c_str());
    return 1;
  }
  {
    std::lock_guard stop(stopMutex_);
    stopRequested_ = false;
  }
  running_.store(true);
  thread_ = std::thread([this] { CaptureLoop(); });
  return 0;
}

int zeDShowInput::StopInput() {
  std::lock_guard guard(lock_);
  if (!running_.exchange(false)) return 0;
  {
    std::lock_guard stop(stopMutex_);
    stopRequested_ = true;
  }
  stopChanged_.notify_all();
  source_->Interrupt();
  if (thread_.joinable()) thread_.join();
  source_->Close();
  return 0;
}

bool zeDShowInput::WaitUntil(int64_t deadlineNs) {
  std::unique_lock lock(stopMutex_);
  tavplatform::clock::WaitUntil(lock, stopChanged_, deadlineNs, [this] { return stopRequested_; });
  return !stopRequested_;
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

void zeDShowInput::CaptureLoop() {
  const std::string name = GetName().substr(0, 6) + " Capture";
  pthread_setname_np(pthread_self(), name.c_str());
  int64_t startNs = 0;
  bool started = false;
  for (;;) {
    {
      std::lock_guard stop(stopMutex_);
      if (stopRequested_) return;
    }
    const int result = source_->Read();
    if (result < 0) {
      if (zeCaptureSource::IsRetry(result)) continue;
      // Gone (unplugged) or at its end: the finder's removal notice tells the engine.
      return;
    }
    if (source_->IsTestDevice()) {
      if (!started) startNs = tavplatform::clock::NowNs();
      if (!WaitUntil(startNs + source_->TimeNs())) return;
    }
    started = true;
    ReceiveVideo(source_->Data(), source_->Size());
  }
}
